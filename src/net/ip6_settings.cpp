// The IPv6 settings files: one per interface in each of three copies, a few "key = value" lines each.
#include "base/replacement.h"
#include "base/text.h"
#include "net/net.h"

#include <kel/net_ip6.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

using namespace kel;
using namespace kel::net;

const char* DefaultRefixlen = "64";

namespace {

constexpr size_t kLineSize = 128;
/// The callers give at least this much room for a path.
constexpr size_t kIp6PathSize = 128;
constexpr size_t kKeptLines = 5;
/// The longest key and the longest value of a line.
constexpr size_t kLongestText = 63;
constexpr int kCopies = 3;
constexpr char kNetFolder[] = "/mnt/mtd/net/";
constexpr char kNetCopy[] = "/mnt/mtd/net/networkip6";
constexpr const char* kCopyBases[kCopies] = {"/mnt/mtd/Config/networkip6", "/mnt/backup/Config/networkip6", kNetCopy};
constexpr const char* kKeys[] = {"HOSTIP", "SUBPREFIX", "GATEWAYIP", "PRIO", "WORKMODE"};

struct Ip6Interface {
    const char* name;
    const char* suffix;
};

constexpr Ip6Interface kInterfaces[] = {{"eth0", ""},       {"eth1", "1"},    {"eth2", "2"},    {"wlan0", "wlan0"},
                                        {"wlan1", "wlan1"}, {"ppp0", "ppp0"}, {"ppp1", "ppp1"}, {"lo", nullptr}};

const Ip6Interface* interfaceOf(const char* name)
{
    for (const Ip6Interface& known : kInterfaces) {
        if (strcmp(known.name, name) == 0)
            return &known;
    }
    return nullptr;
}

bool isKnownKeyLine(std::string_view line)
{
    for (const char* key : kKeys) {
        if (contains(line, key))
            return true;
    }
    return false;
}

/// A key or value that reads back as it was written: one word of a line. A line feed would add a line of its own
/// that the readers take for another key, a blank would end the word, and a longer text than a line holds would be
/// read back cut short.
bool fitsALine(std::string_view text)
{
    return text.size() <= kLongestText &&
           std::none_of(text.begin(), text.end(), [](char c) { return isspace(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

int NetWorkValidEthName(const char* name)
{
    if (!name)
        return KEL_FAIL("para:pEthName is NULL\n");
    if (!interfaceOf(name))
        return KEL_FAIL("Not supported device %s\n", name);
    return 0;
}

int NetWorkGetConfigFileName6(const char* name, char* path, int copy)
{
    if (!name || !path)
        return KEL_FAIL("Invalid parameter\n");
    if (copy < 0 || copy >= kCopies)
        return KEL_FAIL("Invalid Parameter for saving!\n");
    const Ip6Interface* known = interfaceOf(name);
    if (!known || !known->suffix)
        return KEL_FAIL("Unsupport %s\n", name);
    if (!formatText({path, kIp6PathSize}, "%s%s", kCopyBases[copy], known->suffix))
        return KEL_FAIL("NameLength too short\n");
    return 0;
}

int NetWorkGetKeyNameFromType(int type, char* key)
{
    if (type < 0 || type >= static_cast<int>(std::size(kKeys)) || !key)
        return KEL_FAIL("Invalid parameter\n");
    strcpy(key, kKeys[type]);
    return 0;
}

int NetWorkGetConfig(const char* path, const char* key, char* value, int size)
{
    if (!path || !key || !value || size < 1)
        return KEL_FAIL("Invalid parameter\n");
    TextFile file{path};
    if (!file)
        return errno == ENOENT ? -2 : -1;
    char line[kLineSize];
    while (file.readWhole(line)) {
        if (!contains(line, key))
            continue;
        const std::string_view found = valueOf(line);
        if (found.size() + 1 > static_cast<size_t>(size))
            return KEL_FAIL("Buffer length too short, must longer than %u\n", static_cast<unsigned>(found.size()));
        copyText({value, static_cast<size_t>(size)}, found);
        return 0;
    }
    return -1;
}

int NetWorkSetConfig6(const char* path, const char* key, const char* value)
{
    if (!path || !key || !value)
        return KEL_FAIL("Invalid parameter\n");
    if (!fitsALine(key) || !fitsALine(value))
        return KEL_FAIL("Invalid parameter\n");
    if (strncmp(path, kNetCopy, strlen(kNetCopy)) == 0) {
        struct stat folder;
        if (stat(kNetFolder, &folder) != 0 && mkdir(kNetFolder, 0777) != 0)
            return KEL_FAIL("mkdir %s error\n", kNetFolder);
    }

    char kept[kKeptLines][kLineSize + 2];
    size_t keptCount = 0;
    bool found = false;
    {
        TextFile file{path};
        if (!file) {
            FILE* created = fopen(path, "we");
            if (!created)
                return KEL_FAIL("Open and create failed\n");
            const bool written = fprintf(created, "%s = %s\n", key, value) > 0;
            return fclose(created) == 0 && written ? 0 : KEL_FAIL("Open and create failed\n");
        }
        char line[kLineSize];
        while (keptCount < kKeptLines && file.readWhole(line)) {
            if (contains(line, key)) {
                // A line with a key and a value that do not fit a line is not a line of this file.
                if (!formatText(kept[keptCount], "%s = %s", key, value))
                    return KEL_FAIL("Invalid parameter\n");
                ++keptCount;
                found = true;
            } else if (isKnownKeyLine(line)) {
                copyText(kept[keptCount++], line);
            }
        }
    }
    // The other keys must survive a power cut in the middle, so the new content takes the file's place whole.
    Replacement next{path, kFopenMode};
    FILE* file = next.stream();
    if (!file)
        return KEL_FAIL("fopen error:%s\n", strerror(errno));
    bool written = true;
    if (!found)
        written = fprintf(file, "%s = %s\n", key, value) > 0;
    // Each line gets its own line feed, so the last one never joins what follows it.
    for (size_t i = 0; i < keptCount && written; ++i)
        written = fprintf(file, "%s\n", kept[i]) > 0;
    if (!next.commit() || !written)
        return KEL_FAIL("fopen error:%s\n", strerror(errno));
    return 0;
}

int NetWorkSaveAttributes(const char* name, int type, const char* value)
{
    char key[16];
    if (!name || !value || NetWorkValidEthName(name) != 0 || NetWorkGetKeyNameFromType(type, key) != 0)
        return KEL_FAIL("Invalid parameter\n");
    static constexpr const char* kFailures[kCopies] = {"Cann't save Attributes into Config\n",
                                                       "Cann't save Attributes into Backup\n",
                                                       "Cann't save Attributes into Net\n"};
    int result = 0;
    for (int copy = 0; copy < kCopies; ++copy) {
        char path[128];
        if (NetWorkGetConfigFileName6(name, path, copy) != 0 || NetWorkSetConfig6(path, key, value) != 0) {
            KEL_ERROR("%s", kFailures[copy]);
            result = -1;
        }
    }
    return result;
}
