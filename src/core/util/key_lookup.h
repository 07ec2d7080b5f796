// Look-ups in key/value text files for the library's own callers, who may need a key that stands as a whole name.
#pragma once

#include <cstdint>
#include <span>

namespace kel {

enum class KeyMatch : uint8_t {
    Anywhere,     ///< As the exported readers: the key may be the start of a longer name.
    NoDigitAfter, ///< "Denoise1" does not match in "Denoise10=".
};

/// As string_get_value(), without the rest of the line.
int findValue(const char* path, const char* key, char* word, KeyMatch match);
/// As KEL_strGetValCheckSum().
int findCheckedValue(const char* path, const char* key, char* word, KeyMatch match);
/// As KEL_getGropKeyVal(): all of `values`, or none.
int findGroupValues(const char* path, const char* group, const char* key, std::span<int> values, KeyMatch match);

} // namespace kel
