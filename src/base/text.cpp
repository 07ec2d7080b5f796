#include "base/text.h"

#include <algorithm>

namespace kel {

bool copyText(std::span<char> field, std::string_view text)
{
    if (field.empty())
        return false;
    const size_t length = text.copy(field.data(), field.size() - 1);
    field[length] = '\0';
    return length == text.size();
}

bool formatText(std::span<char> field, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool whole = formatTextList(field, format, arguments);
    va_end(arguments);
    return whole;
}

bool formatTextList(std::span<char> field, const char* format, va_list arguments)
{
    const int length = vsnprintf(field.data(), field.size(), format, arguments);
    return length >= 0 && static_cast<size_t>(length) < field.size();
}

std::string_view nextToken(std::string_view& rest, std::string_view separators)
{
    rest.remove_prefix(std::min(rest.find_first_not_of(separators), rest.size()));
    const std::string_view token{rest.data(), std::min(rest.find_first_of(separators), rest.size())};
    rest.remove_prefix(token.size());
    return token;
}

bool TextFile::readWhole(std::span<char> line, bool* cut)
{
    FILE* file = file_.get();
    if (!file || line.size() < 2 || !fgets(line.data(), static_cast<int>(line.size()), file))
        return false;
    size_t length = strlen(line.data());
    const bool whole = length > 0 && line[length - 1] == '\n';
    if (whole)
        line[--length] = '\0';
    bool dropped = false;
    // The rest of a long line belongs to it, not to the next one.
    char rest[128];
    while (!whole && !feof(file) && fgets(rest, sizeof rest, file)) {
        dropped = true;
        if (strchr(rest, '\n'))
            break;
    }
    if (cut)
        *cut = dropped;
    return true;
}

} // namespace kel
