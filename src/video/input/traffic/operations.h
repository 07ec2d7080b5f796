// The traffic camera's operations that fill the object's slots, and what they share.
#pragma once

#include "video/input/traffic/context.h"

#include <kel/video_config.h>
#include <kel/video_input.h>

namespace kel::video::traffic {

/// The context of an object of logical channel 0 or 1 that an operation with a record gets, which it logs; null,
/// logged, for a null object or another channel, and null for a null record.
VideoInputCtl* optionsContextOf(VideoInput* thiz, const void* record, Caller caller = {});

/// The capabilities of the channel's configuration; a block that failed to build reads as all zero.
const VideoInCaps& capsOf(const VideoInputCtl& context);
const VideoInCapsEx& capsExOf(const VideoInputCtl& context);

int VIDEOIN_setOptions(VideoInput* thiz, const VideoInOptions* options);
int VIDEOIN_setPreviewOptions(VideoInput* thiz, const VideoInPreviewOptions* options);

} // namespace kel::video::traffic
