#include "storage/lens/export.h"

#include "base/descriptor.h"
#include "base/text.h"

#include <cstring>

namespace kel::lens {

int exportFile(const char* folder, std::span<const char> storedName, ConstBytes data, size_t pathSize, Caller caller)
{
    const void* end = memchr(storedName.data(), '\0', storedName.size());
    if (!end)
        return fail(caller, "Stored file name has no end!\n");
    const std::string_view name{storedName.data(), static_cast<const char*>(end)};
    if (name == ".." || name.find('/') != std::string_view::npos)
        return fail(caller, "Stored file name[%s] leaves the folder!\n", name.data());

    const std::string_view base = folder;
    if (base.size() + name.size() + 1 >= pathSize)
        return fail(caller, "File destination Exceeds buf length!\n");
    FixedText<256> path{base.ends_with('/') ? "%s%s" : "%s/%s", folder, name.data()};
    constexpr mode_t kEveryone = 0777;
    const Descriptor file = Descriptor::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kEveryone);
    if (!file)
        return fail(caller, "Open file failed!\n");
    if (const ssize_t written = file.write(data); written != std::ssize(data))
        return fail(caller, "Write file failed(rd=%d)!\n", static_cast<int>(written));
    return 0;
}

} // namespace kel::lens
