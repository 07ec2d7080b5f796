// The boot loader's memory setting and the boot parameters, as the system object offers them.
#include "base/descriptor.h"
#include "base/log.h"
#include "base/replacement.h"
#include "base/text.h"
#include "system/object/object.h"

#include <cstdio>
#include <cstring>
#include <kel/boot_env.h>
#include <string_view>

using namespace kel;

namespace {

constexpr char kBootConfig[] = "/mnt/mtd/bootConfig";
constexpr char kCommandLine[] = "/proc/cmdline";
constexpr size_t kLineMax = 1024;

struct Parameter {
    const char* name;
    const char* value; ///< Null for a name alone.
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

/// Takes the next word of a command line in place, the way the kernel splits its own: words at blanks, a name alone or
/// name=value, double quotes keeping blanks inside and then dropped. Null at the end of the line.
char* nextParameter(char* at, Parameter& parameter)
{
    while (isBlank(*at))
        ++at;
    if (*at == '\0')
        return nullptr;
    bool quoted = false;
    if (*at == '"') {
        quoted = true;
        ++at;
    }
    char* const word = at;
    char* equals = nullptr;
    for (; *at != '\0' && (quoted || !isBlank(*at)); ++at) {
        if (*at == '"')
            quoted = !quoted;
        else if (*at == '=' && !equals)
            equals = at;
    }
    if (*at != '\0')
        *at++ = '\0';
    parameter = {word, nullptr};
    if (equals) {
        *equals = '\0';
        char* value = equals + 1;
        if (*value == '"')
            ++value;
        const size_t length = strlen(value);
        if (length > 0 && value[length - 1] == '"')
            value[length - 1] = '\0';
        parameter.value = value;
    } else if (const size_t length = strlen(word); length > 0 && word[length - 1] == '"') {
        word[length - 1] = '\0';
    }
    return at;
}

/// The memory of a "mem" parameter: its value without the unit letter.
uint32_t megabytesIn(const char* line)
{
    char copy[kLineMax + 2];
    copyText(copy, line);
    uint32_t megabytes = 0;
    Parameter parameter{};
    for (char* at = copy; (at = nextParameter(at, parameter));) {
        if (parameter.name[0] == '\0') {
            print("param len is 0");
            continue;
        }
        if (strcmp(parameter.name, "mem") == 0 && parameter.value) {
            char digits[kLineMax + 2];
            copyText(digits, parameter.value);
            if (const size_t length = strlen(digits); length > 0)
                digits[length - 1] = '\0';
            megabytes = static_cast<uint32_t>(strtoul(digits, nullptr, 10));
        }
    }
    return megabytes;
}

int refuseNullParameter(Caller caller = {})
{
    // The separator is the GB2312 ideographic comma, which tools on the device match.
    return fail(caller, "para: thiz or param\xa1\xa2value is NULL\n");
}

} // namespace

int System_getBootParameter(SystemWrapper* thiz, const char* name, char* value, int length)
{
    if (!thiz || !name || !value)
        return refuseNullParameter();
    return getBootParameter(name, value, length);
}

int System_setBootParameter(SystemWrapper* thiz, const char* name, const char* value)
{
    if (!thiz || !name || !value)
        return refuseNullParameter();
    return setBootParameter(name, value);
}

int System_setBootConfig(SystemWrapper* thiz, const SystemBootConfig* config)
{
    if (!thiz || !config)
        return KEL_FAIL("para err\n");
    Descriptor file = Descriptor::open(kBootConfig, O_RDWR);
    if (!file) {
        KEL_WARN("fopen %s is not exist now creat\n", kBootConfig);
        file = Descriptor::open(kBootConfig, O_RDWR | O_CREAT);
        if (!file)
            return KEL_FAIL("fopen create the %s failed\n", kBootConfig);
    }
    if (config->type != SYSTEM_BOOT_CONFIG_LINUX_MEM)
        return KEL_FAIL("unknown cfgType, System_setBootConfig failed!\n");
    const int megabytes = static_cast<int>(config->value);
    if (megabytes == 0)
        KEL_WARN("bootConfig LinuxMem using default! \n");
    else
        KEL_WARN("bootConfig LinuxMem = %dMB! \n", megabytes);
    char line[32];
    const int length = snprintf(line, sizeof line, "mem=%dM\n", megabytes);
    KEL_WARN("line = %s!\n", line);
    // The file holds this one line, which the boot loader hands to the kernel: a power cut in a rewrite in place could
    // leave a line that mixes the old value and the new, so the new line takes the file's place whole.
    if (!replaceWith(kBootConfig, bytesOf(line).first(static_cast<size_t>(length))))
        return KEL_FAIL("write %s failed\n", kBootConfig);
    return 0;
}

int System_getBootConfig(SystemWrapper* thiz, SystemBootConfig* config)
{
    if (!thiz || !config)
        return KEL_FAIL("para err\n");
    TextFile file{kCommandLine};
    if (!file) {
        print("open %s failed\n", kCommandLine);
        return -1;
    }
    // A line of the longest command line the kernel takes, with its line feed.
    char line[kLineMax + 2];
    while (file.readLine(line)) {
        print("open line = %s \n", line);
        if (config->type != SYSTEM_BOOT_CONFIG_LINUX_MEM)
            return KEL_FAIL("unknown cfgType, System_getBootConfig failed!\n");
        config->value = megabytesIn(line);
    }
    return 0;
}
