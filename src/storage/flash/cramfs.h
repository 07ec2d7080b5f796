// The reader of cramfs images, as the partition text file needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kel::cramfs {

/// Inflates the file at `path` into `buffer`, and gives the number of bytes that its data made through `size`: no more
/// than the file's size, and less in a damaged image. The image ends at `length`, or where its superblock says when
/// `length` is 0. A file of `refusedFrom` bytes or more is not read. 0 or -1.
int extract(const void* image, uint32_t length, std::string_view path, void* buffer, size_t refusedFrom = SIZE_MAX,
            size_t* size = nullptr);

} // namespace kel::cramfs
