// The driver's EEPROM node: the chip's attributes, and a read or a write of any byte range in one request.
#include "storage/eeprom/chip.h"
#include "base/descriptor.h"
#include "base/text.h"

#include <cstdarg>
#include <cstdio>

namespace kel::eefs {
namespace {

struct EepromIoRequest {
    uint32_t address;
    uint32_t buffer;
    uint32_t length;
    uint8_t reserved[12];
};
static_assert(sizeof(EepromIoRequest) == 24 && sizeof(EepromChipAttr) == 28);

constexpr Request<EepromChipAttr> KEM_EEPROM_IOSGET{0xc01c5102};
constexpr Request<EepromIoRequest> KEM_EEPROM_IOCRD{0xc0185101};
constexpr Request<EepromIoRequest> KEM_EEPROM_IOCWR{0xc0185100};

/// The first chip's node; the others add their number.
constexpr const char* kNode = "/dev/kemEEPROM";
using NodePath = FixedText<32>;

/// A line of the file system's log, before its tag; longer text is cut.
constexpr size_t kLineSize = 512;
/// A line of PrintHex: the offset, then this many bytes.
constexpr uint32_t kBytesPerRow = 16;

// The file system has a tag of its own in front of every line.
void eefsLine(Level level, const char* prefix, const Caller* caller, const char* format, va_list arguments)
{
    char text[kLineSize];
    vsnprintf(text, sizeof text, format, arguments);
    if (caller)
        logUntagged(level, "[libkel-EEFS] %s(%s|%d): %s", prefix, caller->function, caller->line, text);
    else
        logUntagged(level, "[libkel-EEFS] %s", text);
}

/// Every stored address and length comes through here, so a damaged head cannot make the library touch anything
/// beyond the chip.
bool transfer(const InodeTable& table, Request<EepromIoRequest> what, uint64_t address, void* bytes, size_t length,
              const char* name)
{
    EepromIoRequest request{.address = static_cast<uint32_t>(address),
                            .buffer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes)),
                            .length = static_cast<uint32_t>(length),
                            .reserved = {}};
    const bool onChip = table.fd >= 0 && address + length <= table.chip.capacity;
    if (onChip && FileRef{table.fd}.request(what, request) >= 0)
        return true;
    return refuse(Caller{name}, "KEM_EEPROM_IOCWR error\n") == 0;
}

int openNode(const char* path, EepromChipAttr* attr, int* fd, Caller caller)
{
    *fd = -1;
    Descriptor node = Descriptor::open(path);
    if (!node)
        return refuse(caller, "Can NOT open %s!\n", path);
    if (node.request(KEM_EEPROM_IOSGET, *attr) < 0)
        return refuse(caller, "KEM_EEPROM_IOSGET Failed!\n");
    *fd = node.release();
    return 0;
}

} // namespace

void note(Level level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    eefsLine(level, "", nullptr, format, arguments);
    va_end(arguments);
}

void warn(Caller caller, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    eefsLine(Level::Warning, "WARN  ", &caller, format, arguments);
    va_end(arguments);
}

int refuse(Caller caller, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    eefsLine(Level::Error, "ERROR  ", &caller, format, arguments);
    va_end(arguments);
    return -1;
}

bool e2Read(const InodeTable& table, uint64_t address, void* into, size_t length)
{
    return transfer(table, KEM_EEPROM_IOCRD, address, into, length, "E2_read");
}

bool e2Write(const InodeTable& table, uint64_t address, const void* from, size_t length)
{
    return transfer(table, KEM_EEPROM_IOCWR, address, const_cast<void*>(from), length, "E2_write");
}

} // namespace kel::eefs

using namespace kel;

int Eeprom_openDev(EepromChipAttr* attr, int* fd)
{
    if (!attr || !fd)
        return -1;
    return eefs::openNode(eefs::kNode, attr, fd, {});
}

int Eeprom_MultopenDev(EepromChipAttr* attr, int* fd, uint32_t chip)
{
    if (!attr || !fd || chip >= EEFS_MAX_CHIPS)
        return -1;
    eefs::note(Level::Info, "Eeprom_MultopenDev: eepromfd = %d\n", chip);
    const eefs::NodePath path = chip == 0 ? eefs::NodePath{eefs::kNode} : eefs::NodePath{"%s%u", eefs::kNode, chip};
    eefs::note(Level::Info, chip == 0 ? "path0 = %s\n" : "path1 = %s\n", path.c_str());
    return eefs::openNode(path.c_str(), attr, fd, {});
}

void PrintHex(const uint8_t* bytes, uint32_t base, uint32_t length)
{
    if (!bytes || length == 0)
        return;
    printf("     ");
    for (uint32_t column = 0; column < eefs::kBytesPerRow; ++column)
        printf("%2X ", column);
    printf("\n");
    for (uint32_t offset = 0; offset < length; ++offset) {
        if (offset % eefs::kBytesPerRow == 0)
            printf("%08Xh ", base + offset);
        printf("%02X ", bytes[offset]);
        if (offset % eefs::kBytesPerRow == eefs::kBytesPerRow - 1)
            printf("\n");
    }
    if (length % eefs::kBytesPerRow != 0)
        printf("\n");
}
