#include "system/memory/media_listing.h"

#include <cstdlib>
#include <cstring>

namespace kel::memory {
namespace {

/// The driver writes each address as ten characters of hexadecimal ("0x9a000000"), the start right after the
/// marker's parenthesis and the end after ", ".
constexpr size_t kStartAt = 5;
constexpr size_t kEndAt = 17;
constexpr size_t kAddressText = 10;

uint64_t hexAt(std::string_view line, size_t at)
{
    if (at >= line.size())
        return 0;
    char text[kAddressText + 1] = {};
    line.substr(at, kAddressText).copy(text, kAddressText);
    return std::strtoull(text, nullptr, 16);
}

MediaRange rangeAt(std::string_view line, std::string_view marker)
{
    const size_t at = line.find(marker);
    if (at == line.npos)
        return {};
    return {hexAt(line, at + kStartAt), hexAt(line, at + kEndAt)};
}

/// The text between the quotes after `field`, as in NAME="buf"; empty without one.
std::string_view quoted(std::string_view line, std::string_view field)
{
    const size_t at = line.find(field);
    if (at == line.npos)
        return {};
    const std::string_view rest = line.substr(at + field.size());
    return rest.substr(0, rest.find('"'));
}

} // namespace

MediaLine readMediaLine(std::string_view line)
{
    MediaLine read;
    read.text = line;
    if (line.find("|-MMB:") != line.npos) {
        read.kind = MediaLine::Block;
        read.range = rangeAt(line, "phys(");
        read.name = quoted(line, "name=\"");
    } else if (line.find("-ZONE:") != line.npos) {
        read.kind = MediaLine::Zone;
        read.range = rangeAt(line, "PHYS(");
        read.name = quoted(line, "NAME=\"");
    } else if (const size_t at = line.find("total size="); at != line.npos) {
        // A decimal count of KiB that ends at the letter K.
        read.kind = MediaLine::Total;
        char text[24] = {};
        line.substr(at + std::strlen("total size="), sizeof text - 1).copy(text, sizeof text - 1);
        read.totalKiB = std::strtoull(text, nullptr, 10);
    }
    return read;
}

bool MediaListing::next(MediaLine& line)
{
    if (!file_.readLine(buffer_))
        return false;
    line = readMediaLine(std::string_view{buffer_, std::strlen(buffer_)});
    return true;
}

} // namespace kel::memory
