#include "storage/lens/export.h"

#include "storage/export_file.h"

#include <array>
#include <cstring>

namespace kel::lens {

int exportFile(const char* folder, std::span<const char> storedName, ConstBytes data, size_t pathSize, Caller caller)
{
    // The stored file system counts the separator even where the folder brings its own.
    if (strlen(folder) + strnlen(storedName.data(), storedName.size()) + 1 >= pathSize)
        return fail(caller, "File destination Exceeds buf length!\n");

    std::array<char, 256> path{};
    constexpr mode_t kEveryone = 0777;
    const ExportFile target =
        openExportFile(std::span{path}.first(std::min(pathSize, path.size())), folder, storedName, kEveryone);
    switch (target.result) {
    case ExportOpen::BadName:
        return fail(caller, "Stored file name leaves the folder or has no end!\n");
    case ExportOpen::TooLong:
        return fail(caller, "File destination Exceeds buf length!\n");
    case ExportOpen::Failed:
        return fail(caller, "Open file failed!\n");
    case ExportOpen::Opened:
        break;
    }
    if (const ssize_t written = target.file.write(data); written != std::ssize(data))
        return fail(caller, "Write file failed(rd=%d)!\n", static_cast<int>(written));
    return 0;
}

} // namespace kel::lens
