// Sparse images, written to the coprocessor's eMMC straight from the caller's memory.
#include "storage/slave/medium.h"

#include <kel/slave_storage.h>

#include <cstdio>

using namespace kel;
using namespace kel::slave;

namespace {

constexpr uint32_t kMagic = 0xed26ff3a;
constexpr uint16_t kRaw = 0xcac1;
constexpr uint16_t kDontCare = 0xcac3;

struct FileHeader {
    uint32_t magic;
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint16_t fileHeaderSize;
    uint16_t chunkHeaderSize;
    uint32_t blockSize;
    uint32_t totalBlocks;
    uint32_t totalChunks;
    uint32_t checksum;
};

struct ChunkHeader {
    uint16_t type;
    uint16_t reserved;
    uint32_t blocks;
    uint32_t totalSize; ///< In the image, this header included.
};
static_assert(sizeof(FileHeader) == 28 && sizeof(ChunkHeader) == 12);

/// Takes a record off the front of the image. False when the image ends first.
template <class Record>
bool take(ConstBytes& rest, Record& record)
{
    if (rest.size() < sizeof record)
        return false;
    record = load<Record>(rest.data());
    rest = rest.subspan(sizeof record);
    return true;
}

bool isKnown(const FileHeader& header)
{
    return header.magic == kMagic && header.majorVersion == 1 && header.minorVersion == 0 &&
           header.fileHeaderSize == sizeof(FileHeader) && header.chunkHeaderSize == sizeof(ChunkHeader);
}

int mebibytes(uint64_t bytes)
{
    return static_cast<int>(bytes >> 20);
}

int refuse(const ChunkHeader& chunk)
{
    KEL_INFO("chunk header info:\n");
    KEL_INFO("chunk_type: 0x%x\n", chunk.type);
    KEL_INFO("chunk_sz: 0x%x\n", chunk.blocks);
    KEL_INFO("total_sz: 0x%x\n", chunk.totalSize);
    return OSA_EFAIL;
}

int writeZeros(uint64_t position, uint64_t size)
{
    const uint8_t zeros[kSectorSize]{};
    for (uint64_t done = 0; done < size; done += sizeof zeros) {
        if (KEL_slvEmmcRawWrite(zeros, sizeof zeros, position + done) != 0)
            return OSA_EFAIL;
    }
    return 0;
}

} // namespace

int KEL_slvEmmcSparseWrite(const void* image, int length, uint32_t offset)
{
    ConstBytes rest = bytesAt(image, image && length > 0 ? length : 0);
    FileHeader header;
    if (!take(rest, header) || !isKnown(header))
        return KEL_FAIL("Invalid sparse format.\n");
    if (header.blockSize % kSectorSize != 0)
        return KEL_FAIL("image blk size %d is not aligned to %dByte.\n", header.blockSize, kSectorSize);
    const uint64_t expected = uint64_t{header.blockSize} * header.totalBlocks;
    // An offset that wraps would land on the partition table.
    if (expected > kUnsignedReach - offset)
        return KEL_FAIL("sparse image at %#x ends beyond 4 GiB.\n", offset);

    uint64_t total = 0;
    uint64_t rawTotal = 0;
    for (uint32_t index = 0; index < header.totalChunks; ++index) {
        ChunkHeader chunk;
        if (!take(rest, chunk))
            return KEL_FAIL("No.%d chunk size error.\n", index);
        const bool isRaw = chunk.type == kRaw;
        if (!isRaw && chunk.type != kDontCare)
            return KEL_FAIL("sparse: unknow chunk type %04x.\n", chunk.type);
        const uint64_t size = uint64_t{header.blockSize} * chunk.blocks;
        if (isRaw && (size > rest.size() || chunk.totalSize != sizeof chunk + size)) {
            KEL_ERROR("No.%d chunk size error.\n", index);
            return refuse(chunk);
        }
        if (size > expected - total) {
            KEL_ERROR("sparse size %d MB is larger than partiton size %d MB.\n", mebibytes(total + size),
                      mebibytes(expected));
            return refuse(chunk);
        }

        const uint64_t position = offset + total;
        if ((isRaw ? KEL_slvEmmcRawWrite(rest.data(), size, position) : writeZeros(position, size)) != 0)
            return KEL_FAIL("Raw data: No.%llu blocks written ERROR\n", position / kSectorSize);
        if (isRaw) {
            rest = rest.subspan(size);
            rawTotal += size;
        }
        total += size;
        printf("\rWriting at %llu blk# complete.", (offset + total) / kSectorSize);
    }
    putchar('\n');

    if (total != expected)
        return KEL_FAIL("error: partition size %d MB != ext4 image size %d MB\n", mebibytes(expected),
                        mebibytes(total));
    KEL_INFO("sparse: %d MB / %d MB.\n", mebibytes(rawTotal), mebibytes(total));
    return 0;
}
