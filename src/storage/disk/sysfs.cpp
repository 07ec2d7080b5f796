#include "storage/disk/sysfs.h"

#include "base/descriptor.h"
#include "base/text.h"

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

} // namespace kel::sysfs
