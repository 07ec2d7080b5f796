// The partition text file: records of comma-separated fields, one a line or continued with '\'.
#include "storage/flash/part_text.h"

#include "base/buffer.h"
#include "base/text.h"
#include "storage/flash/cramfs.h"

#include <kel/part_file.h>

#include <cstdlib>
#include <optional>

namespace kel::flash {
namespace {

constexpr size_t kRecordRoom = 4096;
constexpr size_t kShortestRecord = 32;
constexpr size_t kLongestName = 15;
constexpr size_t kLongestMountCommand = 1023;
constexpr uint32_t kReadOnly = 0x400;
constexpr uint64_t kNoBackup = UINT64_MAX;

constexpr std::string_view kBlanks = " \t";

constexpr struct {
    const char* name;
    uint32_t version;
} kFiles[] = {{"partitionV3.txt", 3}, {"partitionV2.txt", 2}, {"partition.txt", 1}};

/// Takes fields off the front of a record.
class Fields {
public:
    explicit Fields(std::string_view record) : rest_{record} {}

    /// The next field, without its quotes; none after the last.
    std::optional<std::string_view> next()
    {
        if (!more_)
            return std::nullopt;
        rest_.remove_prefix(std::min(rest_.find_first_not_of(kBlanks), rest_.size()));
        std::string_view field;
        if (rest_.starts_with('"')) {
            const size_t close = rest_.find('"', 1);
            field = rest_.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        } else {
            field = rest_.substr(0, rest_.find(','));
            field = field.substr(0, field.find_first_of(kBlanks));
        }
        const size_t comma = rest_.find(',', field.data() + field.size() - rest_.data());
        more_ = comma != std::string_view::npos;
        rest_.remove_prefix(more_ ? comma + 1 : rest_.size());
        return field;
    }

private:
    std::string_view rest_;
    bool more_ = true;
};

std::optional<uint64_t> hexAfterPrefix(std::optional<std::string_view> field)
{
    // The two characters of the "0x" are skipped, whatever they are.
    constexpr size_t kPrefixSize = 2;
    constexpr size_t kMostDigits = 2 * sizeof(uint64_t);
    if (!field || field->size() <= kPrefixSize || field->size() > kPrefixSize + kMostDigits)
        return std::nullopt;
    uint64_t value = 0;
    for (const char digit : field->substr(kPrefixSize)) {
        const int nibble = digit >= '0' && digit <= '9'   ? digit - '0'
                           : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                           : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                          : -1;
        if (nibble < 0)
            return std::nullopt;
        value = value << 4 | static_cast<unsigned>(nibble);
    }
    return value;
}

std::optional<uint32_t> decimal(std::optional<std::string_view> field)
{
    if (!field || field->empty() || field->size() > 9 ||
        field->find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return static_cast<uint32_t>(strtoul(std::string{*field}.c_str(), nullptr, 10));
}

template <size_t count>
std::optional<uint32_t> codeOf(std::optional<std::string_view> field, const std::string_view (&names)[count],
                               const uint32_t (&codes)[count])
{
    for (size_t index = 0; field && index < count; ++index) {
        if (*field == names[index])
            return codes[index];
    }
    return std::nullopt;
}

int parseRecord(std::string_view record, uint32_t version, PartInfo& info, Caller caller = {"PART_parsePartinfoLine"})
{
    Fields fields{record};
    const auto name = fields.next();
    if (!name || name->size() > kLongestName)
        return fail(caller, "fail to parse name\n");
    info = {};
    copyText(info.name, *name);
    const auto cs = decimal(fields.next());
    if (!cs)
        return fail(caller, "fail to parse cs\n");
    info.cs = *cs;
    const auto offset = hexAfterPrefix(fields.next());
    if (!offset)
        return fail(caller, "fail to parse offset\n");
    info.offset = *offset;
    const auto size = hexAfterPrefix(fields.next());
    if (!size)
        return fail(caller, "fail to parse size\n");
    info.size = *size;
    const auto mask = codeOf(fields.next(), {"R", "RW"}, {kReadOnly, 0});
    if (!mask)
        return fail(caller, "fail to parse mask_flags\n");
    info.maskFlags = *mask;
    info.backupOffset = kNoBackup;
    if (version == 1)
        return 0;

    const auto fsFlags = codeOf(fields.next(), {"", "R", "RW"}, {0, 1, 3});
    if (!fsFlags)
        return fail(caller, "fs_flags isn't exist\n");
    info.fsFlags = *fsFlags;
    const auto fsType = codeOf(fields.next(), {"", "cramfs", "squashfs", "ubi", "jffs2", "ext4"}, {0, 1, 2, 3, 4, 5});
    if (!fsType)
        return fail(caller, "fail to parse fs_type\n");
    info.fsType = *fsType;
    if (const auto command = fields.next(); !command || command->size() > kLongestMountCommand)
        return fail(caller, "fail to parse fs_mountcmd\n");
    const auto backupOffset = hexAfterPrefix(fields.next());
    if (!backupOffset)
        return fail(caller, "fail to parse backup_offset \n");
    info.backupOffset = *backupOffset;
    return 0;
}

std::string_view withoutTrailingBlanks(std::string_view line)
{
    const size_t last = line.find_last_not_of(kBlanks);
    return line.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

} // namespace

int parsePartitionText(char* text, uint32_t version, std::span<PartInfo, kMostRecords> records)
{
    constexpr Caller caller{"PART_parsePartinfo"};
    const Buffer<char> record{kRecordRoom};
    if (!record) {
        logError(caller, "fail to malloc new line buffer\n");
        return OSA_EFAIL;
    }

    size_t count = 0;
    size_t length = 0;
    bool continued = false;
    char* cursor = text;
    while (count < records.size()) {
        const char* line = PART_getLine(&cursor);
        if (!line)
            break;
        const std::string_view whole = line;
        if (whole.empty() || whole.front() == '#')
            continue;
        if (contains(whole, "END"))
            break;
        std::string_view kept = withoutTrailingBlanks(whole);
        const bool continues = kept.ends_with('\\');
        if (continues)
            kept.remove_suffix(1);
        if (kept.empty() && (continues || !continued))
            continue;
        // A record that would not fit ends the table, as one too long does.
        if (length + kept.size() >= kRecordRoom)
            break;
        std::ranges::copy(kept, record.data() + length);
        length += kept.size();
        continued = continues;
        if (continued)
            continue;

        const std::string_view complete{record.data(), length};
        length = 0;
        if (complete.size() < kShortestRecord)
            break;
        if (parseRecord(complete, version, records[count]) != 0)
            return fail(caller, "fail to parse pBuf line\n");
        ++count;
    }
    return static_cast<int>(count);
}

int readPartFile(const void* image, uint32_t length, char* buffer, uint32_t* version)
{
    if (!image || !buffer || !version)
        return OSA_EFAIL;
    int status = OSA_EFAIL;
    for (const auto& file : kFiles) {
        size_t size = 0;
        status = cramfs::extract(image, length, file.name, buffer, PART_FILE_MAX, &size);
        if (status == 0) {
            buffer[size] = '\0';
            *version = file.version;
            return 0;
        }
    }
    return status;
}

} // namespace kel::flash

int Flash_getPartFile(const void* image, char* buffer, uint32_t* version)
{
    return kel::flash::readPartFile(image, 0, buffer, version);
}

char* PART_getLine(char** cursor)
{
    if (!cursor || !*cursor || **cursor == '\0')
        return nullptr;
    char* const line = *cursor;
    char* at = line;
    for (; *at != '\0'; ++at) {
        if (*at == '\n') {
            *at = '\0';
            *cursor = at + 1;
            return line;
        }
        if (at[0] == '\r' && at[1] == '\n') {
            *at = '\0';
            *cursor = at + 1;
            return line;
        }
    }
    *cursor = at;
    return line;
}
