// The install-file parser: commands and supported devices out of an upgrade package's install description.
#include "base/counted.h"
#include "base/text.h"

#include <kel/install.h>
#include <kel/object.h>

#include <array>
#include <cstdio>
#include <utility>

using namespace kel;

static_assert(sizeof(InstallCommand) == 128 && offsetof(InstallCommand, third) == 64);
static_assert(sizeof(InstallDevice) == 128 && offsetof(InstallDevice, version) == 32);
static_assert(sizeof(InstallParser) == 6 * 4);

namespace {

constexpr size_t kCommandSlots = 25;
constexpr size_t kDeviceSlots = 10;
constexpr size_t kLineSize = 128; ///< A plain command line, or a Lua method name.
constexpr size_t kFieldSize = 32; ///< A device text, or a Lua argument.

using Text = std::array<char, kLineSize>;

/// What the object's first word points to: the count, a descriptor that stays -1, the texts that the last load
/// stored (a slot list ends at its first null slot) and the kind of file it was.
struct InstallRecord {
    uint32_t refCount;
    int32_t fd;
    std::array<const char*, kCommandSlots> commands;
    std::array<const char*, kDeviceSlots> devices;
    int32_t fileType;
};
static_assert(sizeof(InstallRecord) == 152 && offsetof(InstallRecord, fileType) == 148);

/// A slot list: the record's pointers, and the texts they point to.
struct Slots {
    std::span<const char*> pointers;
    std::span<Text> texts;
};

/// The object: the table, the private record, and the texts behind its slots.
struct InstallPriv : Counted<InstallPriv, InstallParser, CountPolicy{.signedCount = true}, InstallRecord> {
    InstallPriv();

    Slots commands() { return {common.commands, commandTexts}; }
    Slots devices() { return {common.devices, deviceTexts}; }

    std::array<Text, kCommandSlots> commandTexts{};
    std::array<Text, kDeviceSlots> deviceTexts{};
};

/// The text between the next double quote and its partner. False when there is no pair: the line ends there.
bool nextQuoted(std::string_view& rest, std::string_view& quoted, size_t* opening = nullptr)
{
    const size_t open = rest.find('"');
    if (open == std::string_view::npos)
        return false;
    const size_t close = rest.find('"', open + 1);
    if (close == std::string_view::npos)
        return false;
    if (opening)
        *opening = open;
    quoted = rest.substr(open + 1, close - open - 1);
    rest.remove_prefix(close + 1);
    return true;
}

std::string_view cutAt(std::string_view line, std::string_view marker)
{
    return line.substr(0, line.find(marker));
}

/// Stores a text in a slot of the list, cut to `size` bytes with the terminator.
void store(Slots slots, size_t index, std::string_view text, size_t size, const char* list)
{
    if (index >= slots.pointers.size())
        return;
    Text& kept = slots.texts[index];
    kept = {};
    copyText(std::span{kept}.first(size), text);
    slots.pointers[index] = kept.data();
    printf("%s[%zu] = %s\n", list, index, kept.data());
}

/// Calls `parse` for each line after the first; empty lines do not count.
template <class Parse>
bool forEachLine(std::string_view text, Parse parse)
{
    bool first = true;
    for (std::string_view line = nextToken(text, "\n"); !line.empty(); line = nextToken(text, "\n")) {
        if (!std::exchange(first, false) && !parse(line))
            return false;
    }
    return true;
}

void parsePlain(InstallPriv& priv, std::string_view text)
{
    enum class Section { None, Commands, Devices } section = Section::None;
    size_t index = 0;
    forEachLine(text, [&](std::string_view line) {
        line = cutAt(line, "//");
        std::string_view rest = line;
        if (const size_t devices = line.find("Devices"); devices != std::string_view::npos) {
            section = Section::Devices;
            index = 0;
            rest = line.substr(std::min(devices + 8, line.size()));
        } else if (const size_t commands = line.find("Commands"); commands != std::string_view::npos) {
            section = Section::Commands;
            rest = line.substr(std::min(commands + 9, line.size()));
        } else if (section == Section::None) {
            return true;
        }
        std::string_view quoted;
        size_t opening = 0;
        while (section != Section::None && nextQuoted(rest, quoted, &opening)) {
            if (section == Section::Commands)
                store(priv.commands(), index, quoted, kLineSize, "cmd");
            else
                store(priv.devices(), index, quoted, kFieldSize, "dev");
            ++index;
            // The opening quote is gone from `rest`; what followed it is the string and the rest of the line.
            if (!contains(quoted, ",") && !contains(rest, ","))
                section = Section::None;
        }
        return true;
    });
}

/// The method calls on self: the name, then two quoted arguments, three slots each.
bool parseLuaCommands(InstallPriv& priv, std::string_view text)
{
    size_t slot = 0;
    return forEachLine(text, [&](std::string_view line) {
        line = cutAt(line, "--");
        if (!contains(line, "self:") || !contains(line, "\""))
            return true;
        std::string_view rest = line;
        for (size_t self = rest.find("self:"); self != std::string_view::npos; self = rest.find("self:")) {
            rest.remove_prefix(self + 5);
            const size_t open = rest.find('(');
            if (open == std::string_view::npos)
                return false;
            store(priv.commands(), slot, rest.substr(0, open), kLineSize, "cmd");
            size_t used = slot;
            std::string_view argument;
            for (size_t n = 1; n <= 2 && nextQuoted(rest, argument); ++n)
                store(priv.commands(), used = slot + n, argument, kFieldSize, "cmd");
            slot = used + 1;
        }
        return true;
    });
}

void parseLuaDevice(InstallPriv& priv, std::string_view text)
{
    for (std::string_view line = nextToken(text, "\n"); !line.empty(); line = nextToken(text, "\n")) {
        line = cutAt(line, "--");
        std::string_view rest = line;
        std::string_view quoted;
        if (contains(line, "name")) {
            if (!nextQuoted(rest, quoted))
                continue;
            store(priv.devices(), 0, quoted, kFieldSize, "dev");
            if (contains(line, "version") && nextQuoted(rest, quoted))
                store(priv.devices(), 1, quoted, kFieldSize, "dev");
        } else if (contains(line, "version") && nextQuoted(rest, quoted)) {
            store(priv.devices(), 1, quoted, kFieldSize, "dev");
        }
    }
}

InstallPriv* privOf(InstallParser* thiz, const char* operation)
{
    return verify_para_comm(thiz, VERIFY_PRIVATE_DATA, operation) == 0 ? InstallPriv::of(thiz) : nullptr;
}

/// A slot's text, or null when the slot list ends before it.
const char* slotText(std::span<const char* const> slots, size_t index)
{
    for (size_t at = 0; at <= index; ++at) {
        if (at >= slots.size() || !slots[at])
            return nullptr;
    }
    return slots[index];
}

int Install_addref(InstallParser* thiz)
{
    InstallPriv* priv = privOf(thiz, __func__);
    return priv ? priv->addRef() : -1;
}

int Install_release(InstallParser* thiz)
{
    InstallPriv* priv = privOf(thiz, __func__);
    if (!priv)
        return -1;
    if (priv->release() != 0) {
        fprintf(stderr, "err: FILE -> %s, LINE -> %d: \nrelease error\n", "install", __LINE__);
        return -1;
    }
    return 0;
}

int LoadInstallFile(InstallParser* thiz, char* text, char* deviceText)
{
    InstallPriv* priv = privOf(thiz, __func__);
    if (!priv || !text)
        return -1;
    const std::string_view content{text};
    InstallRecord& record = priv->common;
    record.commands = {};
    record.devices = {};
    record.fileType =
        contains(content, "function") && contains(content, "local") ? INSTALL_FILE_LUA : INSTALL_FILE_PLAIN;
    printf("file_type=%d\n", record.fileType);
    if (record.fileType == INSTALL_FILE_PLAIN) {
        parsePlain(*priv, content);
        return 0;
    }
    if (!parseLuaCommands(*priv, content) || !deviceText)
        return -1;
    parseLuaDevice(*priv, deviceText);
    return 0;
}

int GetSupportedDevice(InstallParser* thiz, int index, InstallDevice* device)
{
    const InstallPriv* priv = privOf(thiz, __func__);
    if (!priv || !device || index < 0)
        return -1;
    *device = {};
    if (priv->common.fileType == INSTALL_FILE_LUA) {
        if (index > 1)
            return -1;
        // A script may name a version and no device.
        if (const char* name = priv->common.devices[0])
            copyText(device->name, name);
        if (const char* version = priv->common.devices[1])
            copyText(device->version, version);
        return 0;
    }
    const char* name = slotText(priv->common.devices, 2 * index);
    const char* version = slotText(priv->common.devices, 2 * index + 1);
    if (priv->common.fileType != INSTALL_FILE_PLAIN || !name || !version)
        return -1;
    copyText(device->name, name);
    copyText(device->version, version);
    return 0;
}

int GetCommand(InstallParser* thiz, int index, InstallCommand* command)
{
    const InstallPriv* priv = privOf(thiz, __func__);
    if (!priv || !command || index < 0)
        return -1;
    *command = {};
    if (priv->common.fileType == INSTALL_FILE_LUA) {
        const char* name = slotText(priv->common.commands, 3 * index);
        const char* first = slotText(priv->common.commands, 3 * index + 1);
        const char* second = slotText(priv->common.commands, 3 * index + 2);
        if (!second)
            return -1;
        copyText(command->command, name);
        copyText(command->second, second);
        copyText(command->third, first);
        return 0;
    }
    const char* line = priv->common.fileType == INSTALL_FILE_PLAIN ? slotText(priv->common.commands, index) : nullptr;
    if (!line)
        return -1;
    const std::string_view text{line};
    const size_t space = text.find(' ');
    const size_t next = space == std::string_view::npos ? space : text.find(' ', space + 1);
    if (next == std::string_view::npos)
        return -1;
    copyText(command->command, text.substr(0, space));
    copyText(command->second, text.substr(space + 1, next - space - 1));
    copyText(command->third, text.substr(next + 1));
    return 0;
}

InstallPriv::InstallPriv()
{
    table = {.priv = &common,
             .addRef = Install_addref,
             .release = Install_release,
             .LoadInstallFile = LoadInstallFile,
             .GetSupportedDevice = GetSupportedDevice,
             .GetCommand = GetCommand};
}

} // namespace

int createInstallParser(const void* desc, InstallParser** object)
{
    if (!desc || !object)
        return -1;
    *object = nullptr;
    InstallPriv* parser = InstallPriv::make().release();
    if (!parser) {
        fprintf(stderr, "err: FILE -> %s, LINE -> %d: \nmalloc(InstallParser) failed \n", "install", __LINE__);
        return -1;
    }
    *object = &parser->table;
    return 0;
}
