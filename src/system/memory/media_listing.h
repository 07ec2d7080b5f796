// The media driver's listing of its memory, /proc/media-mem: zones, the blocks taken from each, and the total.
#pragma once

#include "base/text.h"

#include <cstdint>
#include <string_view>

namespace kel::memory {

inline constexpr char kMediaListing[] = "/proc/media-mem";

/// A range of physical memory; the end is its last byte, as the listing gives it.
struct MediaRange {
    uint64_t start = 0;
    uint64_t end = 0;

    uint64_t size() const { return end + 1 - start; }
};

/// One line of the listing.
struct MediaLine {
    enum Kind { Other, Zone, Block, Total } kind = Other;
    MediaRange range;      ///< Of a zone or a block.
    std::string_view name; ///< A zone's NAME or a block's name, without quotes; empty when the line has none.
    uint64_t totalKiB = 0; ///< Of a "total size=" line.
    std::string_view text; ///< The whole line, for the markers that a family searches.
};

/// Reads what one line says. The line is the reader's, up to its 256 bytes.
MediaLine readMediaLine(std::string_view line);

/// The listing, line by line, as the media driver writes it for each reader.
class MediaListing {
public:
    MediaListing() : file_{kMediaListing} {}
    explicit operator bool() const { return bool(file_); }
    /// The next line; false at the end. The line lasts until the next call.
    bool next(MediaLine& line);

private:
    TextFile file_;
    char buffer_[256];
};

} // namespace kel::memory
