// The look-ups that the video input makes in the files of the video system's settings, and their saving.
#include "video/input/sys_files.h"

#include <kel/video_sys_config.h>

#include <cstdlib>

using namespace kel;
using namespace kel::video;

namespace {

using Word = char[KEY_VALUE_TEXT_SIZE];

} // namespace

std::optional<int32_t> kel::video::readNumber(const char* path, const char* key, KeyMatch match)
{
    Word word{};
    if (findValue(path, key, word, match) != 0)
        return std::nullopt;
    return static_cast<int32_t>(strtol(word, nullptr, 10));
}

std::optional<uint32_t> kel::video::readUnsigned(const char* path, const char* key)
{
    Word word{};
    if (findValue(path, key, word, KeyMatch::Anywhere) != 0)
        return std::nullopt;
    return static_cast<uint32_t>(strtoul(word, nullptr, 0));
}

std::optional<int32_t> kel::video::readTagNumber(const char* path, const char* tag, const char* key)
{
    int value = 0;
    if (KEL_getTagKeyVal(path, tag, key, &value) != 0)
        return std::nullopt;
    return value;
}

std::optional<int32_t> kel::video::readSetting(const char* key)
{
    for (const char* file : {kSysConfigPrimary, kSysConfigBackup}) {
        Word word{};
        if (KEL_strGetValCheckSum(file, key, '=', word, nullptr) == 0)
            return static_cast<int32_t>(strtol(word, nullptr, 10));
    }
    return std::nullopt;
}

bool kel::video::saveSysConfig(std::span<const KeyValueEntry> entries)
{
    const bool primary = KEL_saveKeysValue(kSysConfigPrimary, entries.data(), entries.size()) == 0;
    const bool backup = KEL_saveKeysValue(kSysConfigBackup, entries.data(), entries.size()) == 0;
    return primary || backup;
}

void kel::video::readDenoiseLevels(const ProductLineKeys& keys, uint32_t (&levels)[4])
{
    for (size_t index = 0; index < std::size(keys.denoise); ++index) {
        const auto level = readUnsigned(kSysCaps, keys.denoise[index]);
        if (!level)
            continue;
        levels[index] = *level;
        if (index == std::size(keys.denoise) - 1)
            levels[index + 1] = *level;
    }
}
