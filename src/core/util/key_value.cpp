// The readers of key/value text files.
#include "core/util/key_lookup.h"

#include "base/text.h"

#include <kel/key_value.h>

#include <osa.h>

#include <algorithm>
#include <array>
#include <cstdlib>

using namespace kel;

namespace {

constexpr int kCannotOpen = -2;
constexpr int kKeyTooLong = -22;

using Line = char[KEY_VALUE_TEXT_SIZE];

bool keyFits(const char* key, Caller caller = {})
{
    const size_t length = strlen(key);
    if (length >= sizeof(Line))
        logError(caller, "OSA_strlen=%u\n", length);
    return length < sizeof(Line);
}

/// The text after the key and its one separator; null when the line lacks the key.
const char* valueAfter(const char* line, const char* key, KeyMatch match)
{
    const size_t length = strlen(key);
    for (const char* found = strstr(line, key); found; found = strstr(found + 1, key)) {
        const char* separator = found + length;
        if (match == KeyMatch::NoDigitAfter && *separator >= '0' && *separator <= '9')
            continue;
        return *separator ? separator + 1 : separator;
    }
    return nullptr;
}

/// Hands out the value when the line, without its comment, holds the key.
bool takeValue(char* line, const char* key, char* word, char* text, KeyMatch match)
{
    if (char* comment = strstr(line, "//"))
        *comment = '\0';
    const char* value = valueAfter(line, key, match);
    if (!value)
        return false;
    if (word)
        sscanf(value, "%127s", word);
    if (text)
        std::ranges::copy(std::string_view{value}, text);
    return true;
}

/// Reads up to the key's line in the named block, and gives its value. Null when there is none.
const char* findInBlock(const char* path, const char* block, const char* key, KeyMatch match, Line& line,
                        Caller caller = {})
{
    if (!path || !block || !key || !keyFits(key, caller))
        return nullptr;
    TextFile file{path};
    if (!file) {
        logError(caller, "open %s failed\n", path);
        return nullptr;
    }

    bool inBlock = false;
    while (file.readLine(line)) {
        const std::string_view text = line;
        if (!inBlock) {
            inBlock = text.starts_with(block) && line[strlen(block)] == ':';
        } else if (contains(text, "//")) {
            continue;
        } else if (contains(text, "END")) {
            KEL_INFO("%s is not found in %s\n", key, block);
            break;
        } else if (const char* value = valueAfter(line, key, match)) {
            return value;
        }
    }
    return nullptr;
}

/// Reads "1,2,3," into all of `values`, or into none.
int parseNumbers(const char* text, std::span<int> values)
{
    std::array<int, INT8_MAX> numbers{};
    for (int& number : std::span{numbers}.first(values.size())) {
        char* end = nullptr;
        number = strtol(text, &end, 10);
        if (end == text)
            return OSA_EFAIL;
        text = *end ? end + 1 : end;
    }
    std::copy_n(numbers.begin(), values.size(), values.begin());
    return 0;
}

int readValue(const char* path, const char* key, char* word, char* text, KeyMatch match, Caller caller = {})
{
    if (!path || !key)
        return OSA_EFAIL;
    if (!keyFits(key, caller))
        return kKeyTooLong;
    TextFile file{path};
    if (!file) {
        KEL_INFO("open %s failed\n", path);
        return kCannotOpen;
    }
    for (Line line; file.readLine(line);) {
        if (takeValue(line, key, word, text, match))
            return 0;
    }
    return OSA_EFAIL;
}

int readGroup(const char* path, const char* group, const char* key, int* values, int8_t count, KeyMatch match,
              Caller caller = {})
{
    Line line;
    const char* text = findInBlock(path, group, key, match, line, caller);
    if (text && count < 1)
        return 0;
    return text && values ? parseNumbers(text, {values, static_cast<size_t>(count)}) : OSA_EFAIL;
}

} // namespace

int kel::findValue(const char* path, const char* key, char* word, KeyMatch match)
{
    return readValue(path, key, word, nullptr, match);
}

int kel::findGroupValues(const char* path, const char* group, const char* key, std::span<int> values, KeyMatch match)
{
    if (values.size() > INT8_MAX)
        return OSA_EFAIL;
    return readGroup(path, group, key, values.data(), static_cast<int8_t>(values.size()), match);
}

int string_get_value(const char* path, const char* key, char /*separator*/, char* word, char* text)
{
    return readValue(path, key, word, text, KeyMatch::Anywhere);
}

int KEL_strGetValIdx(const char* path, unsigned section, const char* key, char /*separator*/, char* word, char* text)
{
    if (!path || !key || !keyFits(key))
        return OSA_EFAIL;
    TextFile file{path};
    if (!file)
        return KEL_FAIL("open %s failed\n", path);

    const FixedText<16> marker{"[cfg%u]", section};
    const FixedText<16> nextMarker{"[cfg%u]", section + 1};
    bool inSection = false;
    for (Line line; file.readLine(line);) {
        if (!inSection)
            inSection = contains(line, marker.view());
        else if (contains(line, nextMarker.view()))
            break;
        else if (takeValue(line, key, word, text, KeyMatch::Anywhere))
            return 0;
    }
    KEL_INFO("%s is not found in [cfg%d]\n", key, section);
    return OSA_EFAIL;
}

int KEL_getTagKeyVal(const char* path, const char* tag, const char* key, int* value)
{
    Line line;
    const char* text = findInBlock(path, tag, key, KeyMatch::Anywhere, line);
    return text && value ? parseNumbers(text, {value, 1}) : OSA_EFAIL;
}

int KEL_getGropKeyVal(const char* path, const char* group, const char* key, int* values, int8_t count)
{
    return readGroup(path, group, key, values, count, KeyMatch::Anywhere);
}
