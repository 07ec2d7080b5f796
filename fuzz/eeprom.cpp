// An EEPROM chip that holds any bytes: the library mounts it, in either inode layout, and reads every file, and the
// raw object copies the files out under their stored names.
#include "sim/storage/eeprom.h"
#include "fuzz/harness.h"

#include <kel/eeprom.h>

#include <filesystem>

namespace {

constexpr uint32_t kCapacity = 8192;

struct Chip {
    explicit Chip(const sim::Board& board) : eeprom{board, 0, {.pageSize = 64, .capacity = kCapacity}} {}

    sim::Eeprom eeprom;
};

sim::Board board()
{
    const sim::Board camera = sim::Board::ipCamera();
    camera.part<Chip>();
    return camera;
}

/// The calls of one inode layout. The library's functions are bound at their first call, so these are calls, not
/// their addresses.
struct Layout {
    int (*fileCount)(uint32_t*);
    int (*fileInfo)(uint32_t, char*, uint32_t*);
    int (*stat)(const char*, uint32_t*, uint32_t*);
    int (*space)(const char*, uint32_t*);
    int (*open)(const char*);
    int (*read)(int, void*, uint32_t, uint32_t*);
    int (*close)(int);
    uint32_t (*freeSpace)();
};

constexpr Layout kOlder{
    [](uint32_t* count) { return EEFS_LibGetFileCount(count); },
    [](uint32_t n, char* name, uint32_t* size) { return EEFS_LibGetFileInfo(n, name, size); },
    [](const char* name, uint32_t* size, uint32_t* date) { return EEFS_LibStat(name, size, date); },
    [](const char* name, uint32_t* area) { return EEFS_LibFileSpace(name, area); },
    [](const char* name) { return EEFS_LibOpen(name); },
    [](int fd, void* buffer, uint32_t length, uint32_t* count) { return EEFS_LibRead(fd, buffer, length, count); },
    [](int fd) { return EEFS_LibClose(fd); },
    [] { return EEFS_LibFreeChip(); },
};

constexpr Layout kNewer{
    [](uint32_t* count) { return EEFS_LibGetFileCount_new(count); },
    [](uint32_t n, char* name, uint32_t* size) { return EEFS_LibGetFileInfo_new(n, name, size); },
    [](const char* name, uint32_t* size, uint32_t* date) { return EEFS_LibStat_new(name, size, date); },
    [](const char* name, uint32_t* area) { return EEFS_LibFileSpace_new(name, area); },
    [](const char* name) { return EEFS_LibOpen_new(name); },
    [](int fd, void* buffer, uint32_t length, uint32_t* count) { return EEFS_LibRead_new(fd, buffer, length, count); },
    [](int fd) { return EEFS_LibClose_new(fd); },
    [] { return EEFS_LibFreeChip_new(); },
};

void readFiles(const Layout& layout)
{
    EepromChipAttr attr{};
    if (EEFS_LibInit(&attr) != 0)
        return;
    uint32_t count = 0;
    layout.fileCount(&count);
    for (uint32_t index = 0; index < EEFS_MAX_FILES + 1; ++index) {
        std::vector<char> name(EEFS_NAME_SIZE);
        uint32_t size = 0;
        if (layout.fileInfo(index, name.data(), &size) != 0)
            continue;
        uint32_t date = 0;
        uint32_t area = 0;
        layout.stat(name.data(), &size, &date);
        layout.space(name.data(), &area);
        const int fd = layout.open(name.data());
        if (fd < 0)
            continue;
        std::vector<uint8_t> content(kCapacity);
        uint32_t read = 0;
        layout.read(fd, content.data(), kCapacity, &read);
        layout.close(fd);
    }
    layout.freeSpace();
    EEFS_LibExit();
}

void copyFilesOut()
{
    std::filesystem::remove_all("/tmp/eeprom");
    std::filesystem::create_directories("/tmp/eeprom");
    RawEeprom* object = nullptr;
    const int desc = 0;
    if (createRawEeprom(&desc, &object) != 0)
        return;
    object->read(object, "/tmp/eeprom");
    object->release(object);
}

void feed(const sim::Board& board, fuzz::Input input)
{
    FuzzedDataProvider data{input.data(), input.size()};
    const int use = data.ConsumeIntegralInRange(0, 2);
    std::vector<uint8_t> image = data.ConsumeRemainingBytes<uint8_t>();
    image.resize(kCapacity, 0xff);
    board.part<Chip>().eeprom.write(0, image);
    if (use == 2)
        copyFilesOut();
    else
        readFiles(use == 1 ? kNewer : kOlder);
}

} // namespace

const fuzz::Target fuzz::kTarget{.board = board, .feed = feed};
