// Rewriting a stored file so that a power cut leaves its old content or its new, never a part of either.
#pragma once

#include "base/descriptor.h"

namespace kel {

/// The new content of the file `path`, written beside it into `path` + ".new". commit() syncs it, renames it over the
/// file and syncs the folder, so that until the rename the file stands as it was, and after it holds the new content
/// whole. A rewrite in place with O_TRUNC would leave an empty or half-written file at a cut in between.
///
/// The file keeps its mode and owner; a file that did not exist gets `mode`, as open() gives it. A replacement that is
/// not committed removes its new file.
class Replacement {
public:
    explicit Replacement(const char* path, mode_t mode = 0644);
    Replacement(const Replacement&) = delete;
    ~Replacement();

    /// False when the new file could not be made.
    explicit operator bool() const { return static_cast<bool>(file_); }
    /// Open for reading and writing, at offset 0.
    FileRef file() const { return file_; }
    /// False when the sync or the rename failed; the file then stays as it was.
    [[nodiscard]] bool commit();
    /// The new file, which stands in the file's place after commit().
    Descriptor release() { return std::move(file_); }

    /// The longest path, with its terminator, that a replacement takes: the stored files' paths are far shorter.
    static constexpr size_t kPathSize = 256;

private:
    char path_[kPathSize]{};
    char newPath_[kPathSize]{};
    Descriptor file_;
    bool committed_ = false;
};

} // namespace kel
