// Copies a stored file out into a folder of the caller's.
#pragma once

#include "base/bytes.h"
#include "base/log.h"

#include <span>

namespace kel::lens {

/// Writes `data` to `folder` + "/" + the stored name, or `folder` + name when the folder ends with "/". The name must
/// end within its field, and must be neither ".." nor hold "/": a stored name is outside input and must not lead the
/// file out of the folder. The path, its end included, must fit `pathSize` bytes. Gives 0 or -1.
int exportFile(const char* folder, std::span<const char> storedName, ConstBytes data, size_t pathSize,
               Caller caller = {});

} // namespace kel::lens
