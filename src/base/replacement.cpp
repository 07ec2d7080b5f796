#include "base/replacement.h"

#include "base/text.h"

#include <sys/stat.h>

namespace kel {

Replacement::Replacement(const char* path, mode_t mode)
{
    if (!path || !copyText(path_, path) || !formatText(newPath_, "%s.new", path))
        return;
    file_ = Descriptor::open(newPath_, O_RDWR | O_CREAT | O_TRUNC, mode);
    struct stat old {};
    if (!file_ || stat(path_, &old) != 0)
        return;
    // As a rewrite in place would, the file keeps who may read it; the destructor removes a new file that cannot.
    // Its owner is kept where this process may give it away; the library runs as the owner of the stored files anyway.
    if (fchmod(file_.fd(), old.st_mode & 07777) != 0) {
        file_.close();
        return;
    }
    [[maybe_unused]] const int owned = fchown(file_.fd(), old.st_uid, old.st_gid);
}

Replacement::~Replacement()
{
    if (stream_)
        fclose(stream_);
    if (!committed_ && newPath_[0])
        unlink(newPath_);
}

FILE* Replacement::stream()
{
    if (stream_ || !file_)
        return stream_;
    Descriptor own{fcntl(file_.fd(), F_DUPFD_CLOEXEC, 0)};
    stream_ = own ? fdopen(own.fd(), "we") : nullptr;
    if (stream_)
        own.release();
    return stream_;
}

bool Replacement::commit()
{
    if (stream_) {
        const bool printed = !ferror(stream_);
        if (fclose(std::exchange(stream_, nullptr)) != 0 || !printed)
            return false;
    }
    if (!file_ || !file_.sync() || rename(newPath_, path_) != 0)
        return false;
    committed_ = true;
    // The rename lasts over a cut only once the folder that holds the name is on the disk.
    const char* slash = strrchr(path_, '/');
    const std::string_view folder = slash ? std::string_view{path_, static_cast<size_t>(slash - path_ + 1)} : "./";
    char folderPath[kPathSize];
    if (copyText(folderPath, folder))
        Descriptor::open(folderPath, O_RDONLY | O_DIRECTORY).sync();
    return true;
}

bool replaceWith(const char* path, ConstBytes content, mode_t mode)
{
    Replacement file{path, mode};
    return file && file.file().writeAll(content) && file.commit();
}

} // namespace kel
