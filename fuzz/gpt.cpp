// The GUID partition table on a coprocessor's eMMC. The input is the header and the entry array; the target mends
// both CRCs of most inputs, so that the fuzzer reaches the entries.
#include "fuzz/harness.h"
#include "sim/storage/slave_storage.h"

#include <kel/crc.h>
#include <kel/slave_storage.h>

#include <cstring>

namespace {

constexpr size_t kSector = 512;
constexpr size_t kHeaderSizeAt = 12;
constexpr size_t kHeaderCrcAt = 16;
constexpr size_t kEntriesLbaAt = 72;
constexpr size_t kEntryCountAt = 80;
constexpr size_t kEntrySizeAt = 84;
constexpr size_t kEntriesCrcAt = 88;

sim::Board board()
{
    const sim::Board camera = sim::Board::ipCamera();
    camera.part<sim::SlaveEmmc>();
    return camera;
}

uint32_t crcOf(const uint8_t* bytes, size_t size)
{
    uint32_t crc = 0;
    KEL_calCrc32(&crc, bytes, size);
    return crc;
}

template <class Word>
Word wordAt(const std::vector<uint8_t>& bytes, size_t at)
{
    Word word{};
    memcpy(&word, bytes.data() + at, sizeof word);
    return word;
}

void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t word)
{
    memcpy(bytes.data() + at, &word, sizeof word);
}

void feed(const sim::Board& board, fuzz::Input input)
{
    static const bool opened = KEL_slvEmmcOpen() == 0;
    if (!opened)
        sim::fatal("the coprocessor's eMMC does not open");
    FuzzedDataProvider data{input.data(), input.size()};
    const bool mended = data.ConsumeProbability<float>() < 0.9f;
    const std::string name = data.ConsumeRandomLengthString(40);
    const int number = data.ConsumeIntegralInRange(-1, 200);
    std::vector<uint8_t> header = data.ConsumeBytes<uint8_t>(kSector);
    header.resize(kSector);
    std::vector<uint8_t> entries = data.ConsumeRemainingBytes<uint8_t>();

    sim::BlockMedium& medium = board.part<sim::SlaveEmmc>().medium;
    const uint64_t entriesLba = wordAt<uint64_t>(header, kEntriesLbaAt);
    const uint64_t entriesAt = entriesLba < 64 && entriesLba > 1 ? entriesLba * kSector : 2 * kSector;
    if (mended) {
        const uint64_t arraySize =
            uint64_t{wordAt<uint32_t>(header, kEntryCountAt)} * wordAt<uint32_t>(header, kEntrySizeAt);
        if (arraySize <= (1 << 20)) {
            entries.resize(arraySize);
            putWord(header, kEntriesCrcAt, crcOf(entries.data(), entries.size()));
        }
        const uint32_t headerSize = wordAt<uint32_t>(header, kHeaderSizeAt);
        putWord(header, kHeaderCrcAt, 0);
        putWord(header, kHeaderCrcAt, crcOf(header.data(), std::min<size_t>(headerSize, kSector)));
    }
    medium.put(kSector, header);
    if (!entries.empty())
        medium.put(entriesAt, entries);

    GptPartitionInfo info;
    get_partition_info_efi(number, &info);
    get_partition_info_efi_by_name(name.c_str(), &info);
    int fd = -1;
    int found = -1;
    if (KEL_slvEmmcOpenPartion(name.c_str(), &fd, &found) == 0)
        close(fd);
}

} // namespace

const fuzz::Target fuzz::kTarget{.board = board, .feed = feed};
