#include "storage/boot_env/image.h"

#include <kel/crc.h>

#include <algorithm>
#include <cstring>

namespace kel::env {
namespace {

constexpr size_t kEntriesAt = 4;

/// The length of the entry's name and its '=', when the name matches.
std::optional<size_t> matchOf(std::string_view name, std::string_view entry)
{
    for (size_t at = 0; at < entry.size(); ++at) {
        if (at == name.size())
            return entry[at] == '=' ? std::optional{at + 1} : std::nullopt;
        if (name[at] != entry[at])
            return std::nullopt;
        if (name[at] == '=')
            return at + 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> Image::entryAt(size_t at) const
{
    if (at >= bytes_.size() || bytes_[at] == '\0')
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(bytes_.data() + at);
    const auto* nul = static_cast<const char*>(memchr(text, '\0', bytes_.size() - at));
    if (!nul)
        return std::nullopt;
    return std::string_view{text, static_cast<size_t>(nul - text)};
}

std::optional<Image::Entry> Image::entryOf(std::string_view name) const
{
    size_t at = kEntriesAt;
    while (const auto entry = entryAt(at)) {
        if (const auto match = matchOf(name, *entry))
            return Entry{at, entry->size(), at + *match};
        at += entry->size() + 1;
    }
    return std::nullopt;
}

size_t Image::end() const
{
    size_t at = kEntriesAt;
    while (const auto entry = entryAt(at))
        at += entry->size() + 1;
    return at;
}

std::optional<std::string_view> Image::find(std::string_view name) const
{
    const auto entry = entryOf(name);
    if (!entry)
        return std::nullopt;
    return std::string_view{reinterpret_cast<const char*>(bytes_.data() + entry->valueAt),
                            entry->at + entry->length - entry->valueAt};
}

bool Image::remove(std::string_view name)
{
    const auto entry = entryOf(name);
    if (!entry)
        return false;
    const size_t next = entry->at + entry->length + 1;
    const size_t last = end();
    std::copy(bytes_.begin() + next, bytes_.begin() + last, bytes_.begin() + entry->at);
    bytes_[last - (next - entry->at)] = '\0';
    return true;
}

bool Image::append(std::string_view name, std::string_view value)
{
    const size_t at = end();
    // The '=', the entry's NUL and the NUL that ends the list.
    if (at > bytes_.size() || name.size() + value.size() + 3 > bytes_.size() - at)
        return false;
    auto to = bytes_.begin() + at;
    to = std::ranges::copy(name, to).out;
    *to++ = '=';
    to = std::ranges::copy(value, to).out;
    *to++ = '\0';
    *to = '\0';
    return true;
}

void Image::seal()
{
    uint32_t crc = 0;
    KEL_calCrc32(&crc, bytes_.data() + kEntriesAt, static_cast<int>(bytes_.size() - kEntriesAt));
    // The boot loader reads it in its own byte order, which is little-endian on every supported chip.
    memcpy(bytes_.data(), &crc, sizeof crc);
}

} // namespace kel::env
