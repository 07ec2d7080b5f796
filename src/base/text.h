// Text in fixed buffers, and text files.
#pragma once

#include "base/bytes.h"
#include "base/log.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string_view>

namespace kel {

/// The text in a field that need not hold its terminator.
inline std::string_view textIn(std::span<const char> field)
{
    return {field.data(), strnlen(field.data(), field.size())};
}

inline bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

inline ConstBytes bytesOfText(std::string_view text)
{
    return bytesAt(text.data(), text.size());
}

/// Copies as much as fits, and a terminator. False when the text was cut.
bool copyText(std::span<char> field, std::string_view text);

/// snprintf() into a field. False when the text was cut.
bool formatText(std::span<char> field, const char* format, ...) KEL_PRINTF(2);
bool formatTextList(std::span<char> field, const char* format, va_list arguments);

/// Takes the next field off the front of `rest`, as strtok() does: empty fields are skipped. Empty at the end.
std::string_view nextToken(std::string_view& rest, std::string_view separators);

/// Formatted text in `Size` bytes, the terminator included: `const FixedText<32> name{"eth%d", index};`
template <size_t Size>
class FixedText {
public:
    constexpr FixedText() = default;
    explicit FixedText(const char* format, ...) KEL_PRINTF(2)
    {
        va_list arguments;
        va_start(arguments, format);
        formatTextList(text_, format, arguments);
        va_end(arguments);
    }

    const char* c_str() const { return text_; }
    std::string_view view() const { return text_; }

private:
    char text_[Size]{};
};

/// A text file that is read line by line. Readers differ in what a line too long for their buffer becomes, so each
/// chooses: readLine() hands it over in pieces, readWhole() drops the rest of it.
class TextFile {
public:
    /// Opens the file for reading. The kernel builds a /proc table when it is opened, so open one for each pass.
    explicit TextFile(const char* path) : file_{path ? fopen(path, "re") : nullptr, Close{true}} {}
    /// Reads a stream that somebody else owns, from where it stands.
    static TextFile borrowing(FILE* stream) { return TextFile{stream, false}; }

    explicit operator bool() const { return file_ != nullptr; }
    /// Reads the next line with its line feed; a line too long for `line` comes in pieces. False at the end.
    bool readLine(std::span<char> line) { return file_ && fgets(line.data(), line.size(), file_.get()); }
    /// Reads the next line whole, without its line feed; the part that does not fit `line` is dropped, so it never
    /// comes as a line of its own. False at the end. `cut` tells whether the line was longer than the buffer.
    bool readWhole(std::span<char> line, bool* cut = nullptr);

private:
    TextFile(FILE* stream, bool owned) : file_{stream, Close{owned}} {}

    struct Close {
        bool owned;
        void operator()(FILE* file) const
        {
            if (owned)
                fclose(file);
        }
    };
    std::unique_ptr<FILE, Close> file_;
};

} // namespace kel
