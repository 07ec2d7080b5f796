// Writing a file that a chip or a flash partition stores into a folder of the host.
#pragma once

#include "base/descriptor.h"

#include <span>

namespace kel {

/// The stored file systems keep the destination path in 40 bytes, the terminator included.
constexpr size_t kExportPathSize = 40;

enum class ExportOpen { Opened, BadName, TooLong, Failed };

struct ExportFile {
    ExportOpen result;
    Descriptor file; ///< Open for writing when the result is Opened.
};

/// Creates or truncates `folder` + "/" + the stored name (no separator when the folder ends with one), write-only.
///
/// The name comes from the medium, and a damaged or hostile one must not lead out of the folder: a name that is
/// empty, "." or "..", holds "/", or has no terminator within its field gives BadName. A path that does not fit
/// `path` gives TooLong. `path` receives the path in every case but BadName.
ExportFile openExportFile(std::span<char> path, const char* folder, std::span<const char> storedName, mode_t mode);

} // namespace kel
