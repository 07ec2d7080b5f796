// Finding the speed dome among a product's channels.
#pragma once

#include "base/log.h"

#include <optional>

namespace kel {

/// Channel 0 on a product with one chip, otherwise the first speed-dome channel. Logs a warning when there is none.
std::optional<unsigned> findDomeChannel(Caller caller = {});

} // namespace kel
