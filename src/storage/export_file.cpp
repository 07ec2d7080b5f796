#include "storage/export_file.h"

#include "base/text.h"

namespace kel {

ExportFile openExportFile(std::span<char> path, const char* folder, std::span<const char> storedName, mode_t mode)
{
    const size_t length = strnlen(storedName.data(), storedName.size());
    const std::string_view name{storedName.data(), length};
    if (length == storedName.size() || name.empty() || name == "." || name == ".." || contains(name, "/"))
        return {ExportOpen::BadName, {}};

    const std::string_view base{folder};
    const char* separator = !base.empty() && base.back() == '/' ? "" : "/";
    if (!formatText(path, "%s%s%.*s", folder, separator, static_cast<int>(length), name.data()))
        return {ExportOpen::TooLong, {}};
    Descriptor file = Descriptor::open(path.data(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    return {file ? ExportOpen::Opened : ExportOpen::Failed, std::move(file)};
}

} // namespace kel
