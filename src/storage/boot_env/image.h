// The entries of the boot environment, in its image: a CRC-32, then "name=value" texts, each ended by a NUL, and an
// empty text after the last. The bytes after that are not the boot loader's concern and keep what they held.
#pragma once

#include "base/bytes.h"

#include <optional>
#include <string_view>

namespace kel::env {

class Image {
public:
    /// The smallest image that holds an entry.
    static constexpr size_t kMinimumSize = 8;

    explicit Image(Bytes bytes) : bytes_{bytes} {}

    /// The value of the first entry that the name matches. A name matches "ethaddr=..." when it is "ethaddr" or
    /// "ethaddr=", and not "ethaddr1=...".
    std::optional<std::string_view> find(std::string_view name) const;
    /// Removes the first entry that the name matches, if any. False when there was none.
    bool remove(std::string_view name);
    /// Adds the entry after the last. False, and nothing changed, when it does not fit.
    bool append(std::string_view name, std::string_view value);
    /// Stores the CRC-32 of the entries.
    void seal();

private:
    struct Entry {
        size_t at;
        size_t length; ///< Without the NUL.
        size_t valueAt;
    };

    std::optional<Entry> entryOf(std::string_view name) const;
    /// Where the next entry goes.
    size_t end() const;
    /// The entry that begins there. None at the empty text that ends the list, nor where a NUL is missing, as in an
    /// erased or damaged image: the list ends there, and the next entry is written over it.
    std::optional<std::string_view> entryAt(size_t at) const;

    Bytes bytes_;
};

} // namespace kel::env
