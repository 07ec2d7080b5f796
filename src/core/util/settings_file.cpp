// Settings files: a line "\tkey=value" for each setting, and a last line with the sum of the others' bytes.
#include "core/util/settings_file.h"

#include "core/util/key_lookup.h"

#include "base/buffer.h"
#include "base/descriptor.h"
#include "base/replacement.h"
#include "base/sync.h"
#include "base/text.h"

#include <kel/key_value.h>

#include <algorithm>
#include <cstdlib>

using namespace kel;

static_assert(sizeof(KeyValueEntry) == 36);

namespace {

constexpr char kSumKey[] = "crcSum";
constexpr size_t kMaxLines = 128;
constexpr size_t kPieceSize = 64; // A longer line is read, and counts, as several.

/// Keeps this process's readers away from a file that it is rewriting.
constinit Mutex fileMutex;

uint16_t sumOf(std::string_view line)
{
    uint16_t sum = 0;
    for (const char byte : line) {
        if (byte == '\n' || byte == '\r')
            break;
        sum += byte;
    }
    return sum;
}

FixedText<kPieceSize> lineOf(const KeyValueEntry& entry)
{
    return FixedText<kPieceSize>{"\t%.*s=%d\n", static_cast<int>(sizeof entry.key), entry.key, entry.value};
}

/// The next content of a settings file, without its checksum line.
class Draft {
public:
    explicit operator bool() const { return static_cast<bool>(lines_); }
    bool overflowed() const { return count_ > kMaxLines; }

    void add(std::string_view piece)
    {
        if (count_ < kMaxLines)
            copyText(lines_[count_].text, piece);
        ++count_;
    }

    /// Whatever is added next must begin a line of its own.
    void endLine()
    {
        if (count_ == 0 || overflowed())
            return;
        char* last = lines_[count_ - 1].text;
        if (!std::string_view{last}.ends_with('\n'))
            strcat(last, "\n");
    }

    bool writeTo(FileRef file) const
    {
        uint16_t sum = 0;
        for (const Piece& piece : lines()) {
            sum += sumOf(piece.text);
            if (!file.writeAll(bytesOfText(piece.text)))
                return false;
        }
        return file.writeAll(bytesOfText(FixedText<kPieceSize>{"\t%s=%d\n", kSumKey, sum}.view()));
    }

private:
    struct Piece {
        char text[kPieceSize + 1]; // With room for a line feed that the file lacked.
    };

    std::span<const Piece> lines() const { return {lines_.data(), std::min(count_, kMaxLines)}; }

    Buffer<Piece> lines_{kMaxLines};
    size_t count_ = 0;
};

/// Puts the file's lines into the draft with the entries' new values, and marks the entries that it found. True when
/// the file holds each of them once, with that value.
bool merge(TextFile& file, std::span<const KeyValueEntry> entries, std::span<bool> found, Draft& draft)
{
    size_t matches = 0;
    bool changed = false;
    for (char piece[kPieceSize]; file.readLine(piece);) {
        for (size_t index = 0; index < entries.size(); ++index) {
            if (!contains(piece, textIn(entries[index].key)))
                continue;
            const auto line = lineOf(entries[index]);
            found[index] = true;
            ++matches;
            changed |= !textIn(piece).starts_with(line.view());
            copyText(piece, line.view());
        }
        if (!contains(piece, kSumKey))
            draft.add(piece);
    }
    return !changed && matches == entries.size() && std::ranges::find(found, false) == found.end();
}

/// As checksumHolds(), for a caller that holds the file's lock.
bool sumMatches(const char* path, Caller caller)
{
    TextFile file{path};
    long stored = 0;
    uint16_t sum = 0;
    char piece[kPieceSize];
    // The writer fills the table and then adds the checksum line.
    for (size_t count = 0; count <= kMaxLines && file.readLine(piece); ++count) {
        if (const char* key = strstr(piece, kSumKey))
            stored = strlen(key) >= sizeof kSumKey ? strtol(key + sizeof kSumKey, nullptr, 10) : 0;
        else
            sum += sumOf(piece);
    }
    if (stored != sum)
        logError(caller, "fileCrcSum = %ld,calCrcSum = %d\n", stored, sum);
    return stored == sum;
}

} // namespace

bool kel::checksumHolds(const char* path, Caller caller)
{
    const Lock lock{fileMutex};
    return sumMatches(path, caller);
}

int kel::findCheckedValue(const char* path, const char* key, char* word, KeyMatch match)
{
    const Lock lock{fileMutex};
    if (!sumMatches(path, Caller{"KEL_strGetValCheckSum"}))
        return OSA_EFAIL;
    return findValue(path, key, word, match);
}

bool kel::restoreSettingsFile(const char* source, const char* target, Caller caller)
{
    // The writer makes no more than this: its lines and the checksum line.
    constexpr size_t kLongest = (kMaxLines + 1) * (kPieceSize + 1);
    const Buffer<uint8_t> content{kLongest};
    if (!content)
        return false;
    const Lock lock{fileMutex};
    if (!sumMatches(source, caller))
        return false;
    const Descriptor from = Descriptor::open(source, O_RDONLY);
    const int64_t size = from.size();
    if (size < 0 || size_t(size) > kLongest || !from.readAll({content.data(), size_t(size)})) {
        logError(caller, "read %s failed\n", source);
        return false;
    }
    if (!replaceWith(target, {content.data(), size_t(size)})) {
        logError(caller, "write %s failed\n", target);
        return false;
    }
    return true;
}

int KEL_strGetValCheckSum(const char* path, const char* key, char separator, char* word, char* text)
{
    // One lock over both reads, so that this process cannot rewrite the file between them.
    const Lock lock{fileMutex};
    if (!sumMatches(path, Caller{}))
        return OSA_EFAIL;
    return string_get_value(path, key, separator, word, text);
}

int KEL_saveKeysValue(const char* path, const KeyValueEntry* entries, unsigned count)
{
    if (count == 0)
        return 0;
    Draft draft;
    const Buffer<bool> found{count};
    if (!path || !entries || !draft || !found)
        return OSA_EFAIL;

    const Lock lock{fileMutex};
    const std::span settings{entries, count};
    if (TextFile old{path}; !old)
        KEL_INFO("open file falied\n");
    else if (merge(old, settings, found, draft))
        return 0;
    draft.endLine();
    for (size_t index = 0; index < count; ++index) {
        if (!found[index])
            draft.add(lineOf(settings[index]).view());
    }
    if (draft.overflowed())
        return KEL_FAIL("line num out of limit\n");

    // Every other value in the file must survive a power cut in the middle, so the new content takes its place whole.
    Replacement file{path};
    if (!file)
        return KEL_FAIL("Open and create failed\n");
    return draft.writeTo(file.file()) && file.commit() ? 0 : KEL_FAIL("write %s failed\n", path);
}
