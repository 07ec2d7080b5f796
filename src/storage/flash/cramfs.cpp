// cramfs images: a superblock, 12-byte inodes with their names, and each file's blocks of up to 4 KiB, each one zlib
// stream, behind a table of where each block ends. All little-endian.
#include "storage/flash/cramfs.h"

#include "base/bytes.h"
#include "base/counted.h"
#include "base/log.h"

#include <osa.h>

#include <kel/part_file.h>

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <zlib.h>

namespace kel::cramfs {
namespace {

constexpr uint32_t kMagic = 0x28CD3D45;
constexpr uint32_t kLeadIn = 512;
constexpr uint32_t kSuperblockSize = 76;
constexpr uint32_t kRootAt = 64;
constexpr uint32_t kKnownFlags = 0x7FF;
constexpr uint32_t kShiftedRootOffset = 0x400;
constexpr uint32_t kInodeSize = 12;
constexpr uint32_t kBlockSize = 4096;

struct Inode {
    uint32_t mode;
    uint32_t size;
    uint32_t nameLength; ///< In bytes, with its padding.
    uint32_t offset;     ///< In bytes.
};

Inode inodeAt(const uint8_t* at)
{
    const auto modeWord = load<uint32_t>(at);
    const auto sizeWord = load<uint32_t>(at + 4);
    const auto nameWord = load<uint32_t>(at + 8);
    return {modeWord & 0xffff, sizeWord & 0xffffff, (nameWord & 0x3f) * 4, (nameWord >> 6) * 4};
}

/// The image, bounded: nothing in it is read outside the first `size_` bytes.
class Image {
public:
    Image(const uint8_t* bytes, uint64_t size) : bytes_{bytes}, size_{size} {}

    bool holds(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    const uint8_t* at(uint64_t offset) const { return bytes_ + offset; }

    std::optional<Inode> inode(uint64_t offset) const
    {
        return holds(offset, kInodeSize) ? std::optional{inodeAt(at(offset))} : std::nullopt;
    }

private:
    const uint8_t* bytes_;
    uint64_t size_;
};

/// The superblock's offset and the image's bounds, or none when it is not cramfs.
std::optional<Image> imageOf(const uint8_t* bytes, uint32_t length, uint32_t& superblock)
{
    for (const uint32_t at : {0U, kLeadIn}) {
        if (length != 0 && length < at + kSuperblockSize)
            break;
        if (load<uint32_t>(bytes + at) != kMagic)
            continue;
        superblock = at;
        const uint64_t size = length != 0 ? length : load<uint32_t>(bytes + at + 4);
        if (size < at + kSuperblockSize)
            return std::nullopt;
        return Image{bytes, size};
    }
    print("cramfs: wrong magic\n");
    return std::nullopt;
}

/// Inflates the file's blocks one after the other, and gives the number of bytes that they make.
int readFile(const Image& image, const Inode& file, uint8_t* into, uint32_t& made, Caller caller = {})
{
    const uint32_t blocks = (file.size + kBlockSize - 1) / kBlockSize;
    if (cramfs_uncompress_init() != 0)
        return OSA_EFAIL;
    uint64_t end = uint64_t{file.offset} + uint64_t{blocks} * 4;
    made = 0;
    bool failed = file.size == 0 || !image.holds(file.offset, uint64_t{blocks} * 4);
    for (uint32_t block = 0; block < blocks && !failed; ++block) {
        const uint64_t begin = end;
        end = load<uint32_t>(image.at(file.offset + uint64_t{block} * 4));
        // The last block holds only what is left of the file, and none may go past the image.
        const uint32_t room = std::min(kBlockSize, file.size - made);
        const int result = end >= begin && image.holds(begin, end - begin)
                               ? cramfs_uncompress_block(into + made, static_cast<int>(room), image.at(begin),
                                                         static_cast<int>(end - begin))
                               : -1;
        failed = result < 0;
        made += failed ? 0 : result;
    }
    cramfs_uncompress_exit();
    if (failed || made == 0)
        return fail(caller, "fail to uncompress\n");
    return 0;
}

struct Stream {
    z_stream zlib;
    /// The callers between an init and its exit: the first sets the decompressor up, the last ends it.
    uint32_t users;
};

constinit Stream stream{};

References<CountPolicy{}> usersOfStream()
{
    return References<CountPolicy{}>{stream.users};
}

} // namespace

int extract(const void* bytes, uint32_t length, std::string_view path, void* buffer, size_t refusedFrom, size_t* size)
{
    if (!bytes || !buffer)
        return OSA_EFAIL;
    uint32_t superblock = 0;
    const auto found = imageOf(static_cast<const uint8_t*>(bytes), length, superblock);
    if (!found)
        return OSA_EFAIL;
    const Image& image = *found;

    const auto flags = load<uint32_t>(image.at(superblock + 8));
    const Inode root = inodeAt(image.at(superblock + kRootAt));
    if ((flags & ~kKnownFlags) != 0) {
        print("cramfs: unsupported filesystem features\n");
        return OSA_EFAIL;
    }
    if (!S_ISDIR(root.mode)) {
        print("cramfs: root is not a directory\n");
        return OSA_EFAIL;
    }
    if (root.offset == 0) {
        print("cramfs: empty filesystem");
    } else if ((flags & kShiftedRootOffset) == 0 && (root.offset & ~kLeadIn) != kSuperblockSize) {
        print("cramfs: bad root offset %lu\n", static_cast<unsigned long>(root.offset));
        return OSA_EFAIL;
    }

    Inode directory = root;
    std::string_view rest = path;
    for (;;) {
        while (rest.starts_with('/'))
            rest.remove_prefix(1);
        if (rest.empty())
            return OSA_EFAIL;
        const std::string_view component = rest.substr(0, rest.find('/'));
        rest.remove_prefix(component.size());

        std::optional<Inode> match;
        for (uint64_t at = directory.offset; !match && at < uint64_t{directory.offset} + directory.size;) {
            const auto entry = image.inode(at);
            if (!entry || entry->nameLength == 0 || !image.holds(at + kInodeSize, entry->nameLength))
                return OSA_EFAIL;
            const auto* name = reinterpret_cast<const char*>(image.at(at + kInodeSize));
            const size_t nameLength = strnlen(name, entry->nameLength);
            if (nameLength == 0)
                return OSA_EFAIL;
            // The whole component: a file "partition" is not "partition.txt".
            if (component == std::string_view{name, nameLength})
                match = entry;
            else
                at += kInodeSize + entry->nameLength;
        }
        if (!match)
            return OSA_EFAIL;

        const bool isLast = rest.find_first_not_of('/') == std::string_view::npos;
        if (S_ISDIR(match->mode)) {
            if (isLast)
                return OSA_EFAIL;
            directory = *match;
            continue;
        }
        if (!S_ISREG(match->mode)) {
            print("%*.*s: unsupported file type (%x)\n", static_cast<int>(component.size()),
                  static_cast<int>(component.size()), component.data(), match->mode);
            return OSA_EFAIL;
        }
        if (match->size >= refusedFrom)
            return KEL_FAIL("file is too large: %u\n", match->size);
        uint32_t made = 0;
        const int status =
            readFile(image, *match, static_cast<uint8_t*>(buffer), made, Caller{"cramfs_load_with_name"});
        if (size)
            *size = made;
        return status;
    }
}

} // namespace kel::cramfs

using kel::cramfs::stream;
using kel::cramfs::usersOfStream;

int cramfs_load_with_name(const void* image, void* buffer, char* path)
{
    return path ? kel::cramfs::extract(image, 0, path, buffer) : OSA_EFAIL;
}

int cramfs_uncompress_init()
{
    return usersOfStream().take([] {
        stream.zlib = {};
        return inflateInit2(&stream.zlib, MAX_WBITS) == Z_OK ? 0 : -ENOMEM;
    });
}

int cramfs_uncompress_block(void* dst, int dstRoom, const void* src, int srcLength)
{
    if (usersOfStream().held() == 0 || !dst || !src || dstRoom < 0 || srcLength < 0)
        return -EIO;
    z_stream& zlib = stream.zlib;
    if (const int status = inflateReset(&zlib); status != Z_OK) {
        kel::print("zlib_inflateReset error %d\n", status);
        inflateEnd(&zlib);
        zlib = {};
        inflateInit2(&zlib, MAX_WBITS);
    }
    zlib.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    zlib.avail_in = static_cast<uInt>(srcLength);
    zlib.next_out = static_cast<Bytef*>(dst);
    zlib.avail_out = static_cast<uInt>(dstRoom);
    if (const int status = inflate(&zlib, Z_FINISH); status != Z_STREAM_END) {
        kel::print("Error %d while decompressing!\n", status);
        kel::print("%p(%d)->%p(%d)\n", src, srcLength, dst, dstRoom);
        return -EIO;
    }
    return static_cast<int>(zlib.total_out);
}

void cramfs_uncompress_exit()
{
    usersOfStream().release([] { inflateEnd(&stream.zlib); });
}
