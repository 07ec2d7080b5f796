// Hand-made EEPROM images, and short ways to read and write the files of the board's one chip.
#pragma once

#include "sim/storage/eeprom.h"
#include "tests/test.h"

#include <kel/eeprom.h>

namespace eeprom {

inline constexpr uint32_t kMagic = 0xdeef5123;
inline constexpr uint32_t kCapacity = 2048;

/// The library's state, which the library exports.
inline const InodeTable& single()
{
    return *static_cast<const InodeTable*>(exportedData("gEEFS"));
}

inline const InodeTable* chips()
{
    return static_cast<const InodeTable*>(exportedData("gMEEFS"));
}

struct StoredFile {
    uint32_t inode;
    uint32_t area;
};

/// A head as the chip holds it, with pointers relative to it.
inline Bytes head(uint32_t freePointer, uint32_t freeSize, const std::vector<StoredFile>& files)
{
    Record record{120};
    record.u32(4, kMagic).u32(8, 1).u32(12, freePointer).u32(16, freeSize).u32(20, files.size());
    for (size_t index = 0; index < files.size(); ++index)
        record.u32(28 + 12 * index, files[index].inode).u32(32 + 12 * index, files[index].area);
    return record;
}

inline Bytes inode(size_t size, uint32_t fileSize, uint32_t date, std::string_view name, uint32_t inUse = 1)
{
    Record record{size};
    record.u32(4, inUse).u32(8, fileSize).u32(12, date).text(16, name);
    return record;
}

inline Bytes newInode(uint32_t fileSize, uint32_t date, std::string_view name)
{
    return inode(56, fileSize, date, name);
}

inline Bytes blank(size_t size)
{
    return Bytes(size, 0xff);
}

/// Lays pieces into a chip's image at their addresses.
inline Bytes imageOf(std::initializer_list<std::pair<uint32_t, Bytes>> pieces, Bytes image = blank(kCapacity))
{
    for (const auto& [address, bytes] : pieces)
        std::ranges::copy(bytes, image.begin() + address);
    return image;
}

/// Two files in the newer layout: "lens.cal" with 5 bytes, and an empty "axis".
inline Bytes twoFiles(uint32_t lensDate = 1000, uint32_t axisDate = 2000)
{
    return imageOf({{0, head(272, kCapacity - 272, {{120, 24}, {200, 16}})},
                    {120, newInode(5, lensDate, "lens.cal")},
                    {176, text("hello")},
                    {200, newInode(0, axisDate, "axis")}});
}

enum class Layout { Older, Newer };

inline std::string fileName(uint32_t n, Layout layout, uint32_t* size = nullptr)
{
    char name[41]{};
    const int found =
        layout == Layout::Older ? EEFS_LibGetFileInfo(n, name, size) : EEFS_LibGetFileInfo_new(n, name, size);
    return found == 0 ? std::string{name} : std::string{"(none)"};
}

inline Bytes readFile(const char* name)
{
    const int fd = EEFS_LibOpen_new(name);
    Bytes bytes(256);
    uint32_t count = 0;
    if (fd < 0 || EEFS_LibRead_new(fd, bytes.data(), bytes.size(), &count) != 0)
        count = 0;
    bytes.resize(count);
    EEFS_LibClose_new(fd);
    return bytes;
}

inline int writeFile(const char* name, const Bytes& bytes)
{
    const int fd = EEFS_LibOpen_new(name);
    uint32_t count = 0;
    const int written = bytes.empty() ? 0 : EEFS_LibWrite_new(fd, bytes.data(), bytes.size(), &count);
    const int closed = EEFS_LibClose_new(fd);
    return fd >= 0 && written == 0 && count == bytes.size() && closed == 0 ? 0 : -1;
}

} // namespace eeprom
