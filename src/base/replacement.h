// Rewriting a stored file so that a power cut leaves its old content or its new, never a part of either.
#pragma once

#include "base/descriptor.h"

#include <cstdio>

namespace kel {

/// The mode that fopen() gives a file that it makes, before the umask: for the files once written through a stream.
inline constexpr mode_t kFopenMode = 0666;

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
    /// For a writer that prints: a stream onto the new file, which commit() flushes and closes. Null when it failed.
    FILE* stream();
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
    FILE* stream_ = nullptr;
    bool committed_ = false;
};

/// Replaces the file with the content, as above. False when a step failed; the file then stays as it was.
bool replaceWith(const char* path, ConstBytes content, mode_t mode = 0644);

} // namespace kel
