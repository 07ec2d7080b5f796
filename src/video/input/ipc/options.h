// The steps of the general options that stand in files of their own.
#pragma once

#include "video/input/ipc/isp.h"

namespace kel::video::ipc {

/// The white balance of each parameter set. @return 0, or -1 when the first set's failed, which the options log.
int setOptionsWhiteBalance(IspCall& call, VideoInputCtl& context, const VideoInOptions& options,
                           const VideoInOptions& applied);

/// The general options' exposure of each set and the iris. @return 0, or -1 when the first set's or the iris failed.
int setOptionsExposure(IspCall& call, VideoInputCtl& context, const VideoInOptions& options);

} // namespace kel::video::ipc
