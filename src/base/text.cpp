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

} // namespace kel
