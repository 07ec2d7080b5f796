#include "storage/disk/sysfs.h"

#include "base/descriptor.h"
#include "base/text.h"

#include <cstdio>

namespace kel::sysfs {

bool cardTypeIs(const char* path, const char* type, Caller caller)
{
    if (!exists(path)) {
        logError(caller, "access %s faild\n", path);
        return false;
    }
    TextFile file{path};
    if (!file) {
        logError(caller, "open %s faild\n", path);
        return false;
    }
    char line[32]{};
    file.readLine(line);
    std::string_view rest = line;
    const std::string_view word = nextToken(rest, " \t\r\n");
    KEL_INFO("type:%.*s\n", static_cast<int>(word.size()), word.empty() ? "" : word.data());
    return word == type;
}

Size readSectors(const char* path, uint64_t& sectors)
{
    sectors = 0;
    TextFile size{path};
    if (!size)
        return Size::Missing;
    char line[32]{};
    long long value = 0;
    if (!size.readLine(line) || sscanf(line, "%lld", &value) != 1 || value < 0)
        return Size::NoNumber;
    sectors = static_cast<uint64_t>(value);
    return Size::Read;
}

} // namespace kel::sysfs
