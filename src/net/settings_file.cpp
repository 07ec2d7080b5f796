// The IPv4 settings files: a primary copy in /mnt/mtd/Config, a backup in /mnt/backup/Config, and for eth0 a third
// copy of address, netmask and gateway in RTC SRAM.
#include "base/buffer.h"
#include "base/replacement.h"
#include "base/sync.h"
#include "base/text.h"
#include "net/net.h"

#include <kel/rtc.h>
#include <kel/two_board.h>

#include <arpa/inet.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

using namespace kel;
using namespace kel::net;

namespace {

constexpr char kPrimaryFolder[] = "/mnt/mtd/Config/";
constexpr char kBackupFolder[] = "/mnt/backup/Config/";
constexpr int kShortestPath = 25;
constexpr int kShortestKey = 10;
constexpr int kShortestValue = 16;
constexpr char kNewFileEnd[] = " = = \n";

/// Saves within this process; the lock on the file serialises them with other processes.
constinit Mutex savingMutex;

bool holdsLineFeed(const char* text)
{
    return strchr(text, '\n') != nullptr;
}

/// The value of the first line that holds the key, and the number of lines that hold it.
struct KeyLines {
    std::string_view value;
    size_t count = 0;
};

KeyLines findKey(std::string_view content, std::string_view key)
{
    KeyLines found;
    while (!content.empty()) {
        const size_t end = std::min(content.find('\n'), content.size());
        const std::string_view line = content.substr(0, end);
        if (contains(line, key) && found.count++ == 0)
            found.value = valueOf(line);
        content.remove_prefix(std::min(end + 1, content.size()));
    }
    return found;
}

/// Every line that holds the key becomes "key = value"; without one, that line is added at the end. Every line ends
/// in a line feed, so the added line never joins the last one.
size_t rebuild(std::string_view content, std::string_view key, std::string_view value, char* out)
{
    size_t used = 0;
    const auto put = [&](std::string_view text) {
        memcpy(out + used, text.data(), text.size());
        used += text.size();
    };
    const auto putSetting = [&] {
        put(key);
        put(" = ");
        put(value);
        put("\n");
    };
    bool replaced = false;
    while (!content.empty()) {
        const size_t end = std::min(content.find('\n'), content.size());
        const std::string_view line = content.substr(0, end);
        if (contains(line, key)) {
            putSetting();
            replaced = true;
        } else {
            put(line);
            put("\n");
        }
        content.remove_prefix(std::min(end + 1, content.size()));
    }
    if (!replaced)
        putSetting();
    return used;
}

int rewrite(const Descriptor& file, const char* path, const char* key, const char* value, Caller caller = {})
{
    const int64_t size = file.size();
    if (size < 0)
        return fail(caller, "open failed for %s\n", key);
    Buffer<char> content{static_cast<size_t>(size)};
    if (!content)
        return fail(caller, "Fail to malloc");
    if (!file.seek(0) || !file.readAll(bytesAt(content.data(), content.size())))
        return fail(caller, "open failed for %s\n", key);
    const std::string_view old{content.data(), content.size()};
    const KeyLines found = findKey(old, key);
    if (found.value == value)
        return 0;

    // Each line that holds the key grows by at most the value, the blanks, "=" and a line feed.
    const size_t keyLength = strlen(key);
    const size_t valueLength = strlen(value);
    const size_t lines = static_cast<size_t>(std::count(old.begin(), old.end(), '\n')) + 1;
    Buffer<char> contents{content.size() + lines + (found.count + 1) * (keyLength + valueLength + 4)};
    if (!contents)
        return fail(caller, "Fail to malloc");
    const size_t length = rebuild(old, key, value, contents.data());
    // The other keys must survive a power cut in the middle, so the new content takes the file's place whole.
    const bool written = replaceWith(path, bytesAt(contents.data(), length));
    sync();
    return written ? 0 : fail(caller, "open failed for %s\n", key);
}

int create(const Descriptor& file, const char* key, const char* value, Caller caller = {})
{
    const bool written = file.writeAll(bytesOfText(key)) && file.writeAll(bytesOfText(" = ")) &&
                         file.writeAll(bytesOfText(value)) && file.writeAll(bytesOfText("\n")) &&
                         file.writeAll(bytesOfText(kNewFileEnd));
    if (!file.sync())
        logWarning(caller, "Fileno to fd fail!\n");
    sync();
    return written ? 0 : fail(caller, "open failed for %s\n", key);
}

enum class Locked { Yes, Failed, Replaced };

/// A save replaces the file, so the lock of a file that another process replaced while this one waited for it guards
/// nothing: the path must be opened again.
Locked lock(const Descriptor& file, const char* path)
{
    while (flock(file.fd(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return Locked::Failed;
    }
    struct stat locked {};
    struct stat named {};
    if (fstat(file.fd(), &locked) != 0)
        return Locked::Failed;
    const bool current = stat(path, &named) == 0 && named.st_ino == locked.st_ino && named.st_dev == locked.st_dev;
    return current ? Locked::Yes : Locked::Replaced;
}

int copyDefault(int ethIndex, int type, std::span<char> buffer)
{
    const SettingsFile* file = settingsFileOf(ethIndex);
    const bool hasDefault = type >= ETH_ATTR_HOSTIP && type <= ETH_ATTR_PRIO;
    copyText(buffer, hasDefault ? file->defaults[type] : "");
    return 0;
}

/// eth0's address, netmask or gateway from RTC SRAM, when its copy is sound; a damaged copy is set back to the
/// built-in values and marked as reset.
int readSramCopy(int type, std::span<char> buffer, Caller caller = {})
{
    const uint32_t cell = RTC_SRAM_IPADDR + 4 * static_cast<uint32_t>(type);
    if (NET_checkIpCrc() == 0) {
        uint32_t address = 0;
        if (KEL_rtcReadSram(cell, &address, sizeof address) != 0)
            return fail(caller, "Fail to read ip paramenters from sram!\n");
        if (address != 0) {
            char text[16];
            copyText(buffer, IP2Str(address, text));
        }
        return 0;
    }
    const uint8_t marker = 'f';
    const SettingsFile* eth0 = settingsFileOf(ETH_INDEX_ETH0);
    uint32_t defaults[3];
    for (size_t index = 0; index < 3; ++index)
        defaults[index] = inet_addr(eth0->defaults[index]);
    const bool written = KEL_rtcWriteSram(RTC_SRAM_NETRESET, &marker, 1) == 0 &&
                         KEL_rtcWriteSram(RTC_SRAM_IPADDR, defaults, sizeof defaults) == 0 && NET_writeIpCrc() == 0;
    return written ? 0 : fail(caller, "Fail to write ip paramenters to sram!\n");
}

} // namespace

int GetFileName(int ethIndex, char* buffer, int length)
{
    if (!buffer)
        return KEL_FAIL("para: is NULL!\n");
    if (length < 0)
        return KEL_FAIL("NameLen < 0\n");
    if (length < kShortestPath)
        return KEL_FAIL("FileName[%d] is too short,least is %u", length, kShortestPath);
    const std::span<char> path{buffer, static_cast<size_t>(length)};
    std::ranges::fill(path, '\0');
    if (!settingsFileOf(ethIndex)) {
        KEL_WARN_BARE("EthIndex=%d!\n", ethIndex);
        return -1;
    }
    if (!settingsPath(ethIndex, kPrimaryFolder, path)) {
        path[0] = '\0';
        return KEL_FAIL("FileName[%d] is too short,least is %u", length,
                        static_cast<unsigned>(strlen(kPrimaryFolder) + strlen(settingsFileOf(ethIndex)->name) + 1));
    }
    return ethIndex;
}

int FormParamName(int type, char* buffer, int length)
{
    if (!buffer || length < kShortestKey)
        return KEL_FAIL("Len:%d is too short\n", length);
    const char* key = keyOf(type);
    if (!key)
        return KEL_FAIL("Type:%d error\n", type);
    if (!copyText({buffer, static_cast<size_t>(length)}, key)) {
        buffer[0] = '\0';
        return KEL_FAIL("Len:%d is too short\n", length);
    }
    return 0;
}

int save_Attr_file(const char* path, const char* key, const char* value)
{
    if (!path || !key || !value)
        return KEL_FAIL("para: is NULL!\n");
    // A line feed would add a key of its own or shift the lines that other programs read.
    if (holdsLineFeed(key) || holdsLineFeed(value))
        return KEL_FAIL("para: %s has a line feed\n", key);
    const Lock saving{savingMutex};
    for (;;) {
        Descriptor file = Descriptor::open(path, O_RDWR);
        if (file) {
            const Locked locked = lock(file, path);
            if (locked == Locked::Replaced)
                continue;
            return locked == Locked::Yes ? rewrite(file, path, key, value) : KEL_FAIL("open failed for %s\n", key);
        }
        if (errno != ENOENT)
            return KEL_FAIL("open failed for %s\n", key);
        // A missing file holds no value, so an empty one is stored already; making the file would mark a settings
        // copy as present where there is none.
        if (!*value)
            return 0;
        file = Descriptor::open(path, O_RDWR | O_CREAT | O_EXCL, 0644);
        if (!file && errno != EEXIST)
            return KEL_FAIL("open failed for %s\n", key);
        if (file) {
            const Locked locked = lock(file, path);
            if (locked == Locked::Replaced)
                continue;
            if (locked == Locked::Failed)
                return KEL_FAIL("open failed for %s\n", key);
            // Another process may have opened the new file and saved into it before this one got the lock.
            return file.size() == 0 ? create(file, key, value) : rewrite(file, path, key, value);
        }
        // Another process made it in the meantime: update that one.
    }
}

int SaveEthAttrInFile(int ethIndex, const char* path, int type, const char* value)
{
    char key[16];
    if (FormParamName(type, key, sizeof key) != 0)
        return KEL_FAIL("Fail to form name!\n");
    // Refused before any copy: RTC SRAM would take the address in front of the line feed that the files refuse.
    if (!value || holdsLineFeed(value))
        return KEL_FAIL("para: value of %s is NULL or has a line feed\n", key);
    bool stored = save_Attr_file(path, key, value) == 0;
    char backup[kPathSize];
    if (!settingsPath(ethIndex, kBackupFolder, backup))
        return -1;
    stored = (save_Attr_file(backup, key, value) == 0) || stored;
    if (ethIndex != ETH_INDEX_ETH0 || type > ETH_ATTR_GATEWAYIP)
        return stored ? 0 : -1;

    int result = 0;
    const uint32_t address = inet_addr(value);
    if (KEL_rtcWriteSram(RTC_SRAM_IPADDR + 4 * static_cast<uint32_t>(type), &address, sizeof address) != 0) {
        KEL_ERROR("Fail to write ip paramenters\n");
        result = -1;
    } else if (NET_writeIpCrc() != 0) {
        KEL_ERROR("Fail to write crc value\n");
        result = -1;
    }
    KEL_WriteMSNet(type, value);
    return result;
}

int SaveEthAttr(const char* name, int type, const char* value)
{
    const int ethIndex = EthNameValid(name, __func__);
    if (ethIndex < 0)
        return ethIndex;
    if (!value)
        return 0;
    char path[128];
    if (GetFileName(ethIndex, path, sizeof path) < 0)
        return -1;
    return SaveEthAttrInFile(ethIndex, path, type, value) < 0 ? -1 : 0;
}

int GetEthAttr(const char* name, int type, char* buffer, int length)
{
    const int ethIndex = EthNameValid(name, __func__);
    if (ethIndex < 0)
        return ethIndex;
    if (!buffer || length < kShortestValue)
        return KEL_FAIL("str_length too short\n");
    const std::span<char> value{buffer, static_cast<size_t>(length)};
    char path[kPathSize];
    const int found = GetFileName(ethIndex, path, sizeof path);
    if (found < 0)
        return found;
    if ((ethIndex == ETH_INDEX_ETH0 || ethIndex == ETH_INDEX_ETH2) && GetIPFromDhcp(path, type, buffer, length) == 0)
        return 0;
    char key[16];
    if (FormParamName(type, key, sizeof key) != 0)
        return -1;
    char backup[kPathSize];
    if (readValue(path, key, value) || (settingsPath(ethIndex, kBackupFolder, backup) && readValue(backup, key, value)))
        return 0;
    copyDefault(ethIndex, type, value);
    if (ethIndex != ETH_INDEX_ETH0)
        return 0;
    if (type > ETH_ATTR_GATEWAYIP)
        return -1;
    return readSramCopy(type, value);
}

int GetIPFromDhcp(const char* path, int type, char* buffer, int length)
{
    if (!buffer || length < kShortestValue)
        return KEL_FAIL("str_length is too short\n");
    TextFile file{path};
    if (!file)
        return -1;
    int useDhcp = 0;
    int haveAddress = 0;
    bool leased = false;
    char line[256];
    while (!leased && file.readWhole(line)) {
        if (contains(line, "USEDHCP"))
            sscanf(line, "USEDHCP = %d", &useDhcp);
        if (contains(line, "DHCPHAVEIP"))
            sscanf(line, "DHCPHAVEIP = %d", &haveAddress);
        if (haveAddress != 0) {
            if (useDhcp < 0)
                return -1;
            leased = useDhcp > 0;
        }
    }
    if (!leased) {
        if (useDhcp < 1)
            return -1;
        return KEL_FAIL("can not get IP by DHCP, use IP save in NETWORK\n");
    }
    static constexpr const char* kLeaseKeys[] = {"DHCPIP", "DHCPNETMASK", "DHCPGATEWAY"};
    if (type < ETH_ATTR_HOSTIP || type > ETH_ATTR_GATEWAYIP)
        return KEL_FAIL("unkonw type\n");
    return readValue(path, kLeaseKeys[type], {buffer, static_cast<size_t>(length)}) ? 0 : -1;
}

char* IP2Str(uint32_t address, char* buffer)
{
    if (!buffer)
        return nullptr;
    const auto* octet = reinterpret_cast<const uint8_t*>(&address);
    snprintf(buffer, 16, "%d.%d.%d.%d", octet[0], octet[1], octet[2], octet[3]);
    return buffer;
}

uint32_t string_to_ip(const char* text)
{
    if (!text)
        return 0;
    uint32_t address = 0;
    auto* octet = reinterpret_cast<uint8_t*>(&address);
    const char* at = text;
    for (int index = 0; index < 4; ++index) {
        char* end = nullptr;
        octet[index] = static_cast<uint8_t>(simple_strtoul(at, &end, 10));
        at = end;
        if (*at)
            ++at;
    }
    return address;
}

unsigned long simple_strtoul(const char* text, char** end, unsigned base)
{
    if (!text) {
        if (end)
            *end = nullptr;
        return 0;
    }
    const auto hexPrefix = [](const char* at) {
        return at[0] == '0' && toupper(static_cast<unsigned char>(at[1])) == 'X';
    };
    if (base == 0) {
        base = 10;
        if (*text == '0') {
            base = 8;
            ++text;
            if (hexPrefix(text - 1) && isxdigit(static_cast<unsigned char>(text[1]))) {
                base = 16;
                ++text;
            }
        }
    } else if (base == 16 && hexPrefix(text)) {
        text += 2;
    }
    unsigned long value = 0;
    for (;; ++text) {
        const unsigned char character = static_cast<unsigned char>(*text);
        unsigned digit = 0;
        if (isdigit(character))
            digit = character - '0';
        else if (isalpha(character))
            digit = static_cast<unsigned>(toupper(character) - 'A' + 10);
        else
            break;
        if (digit >= base)
            break;
        value = value * base + digit;
    }
    if (end)
        *end = const_cast<char*>(text);
    return value;
}
