// What the kinds of graphics layer share.
#pragma once

#include "base/log.h"

#include <kel/graphics_layer.h>
#include <kel/object.h>

#include <atomic>

namespace kel::video {

/// The function that logs a failed send to the video daemon.
inline constexpr Caller kGrpxSend{"Grpx_vGrpxSendMsg"};
/// The daemon's put and each get wait this long.
inline constexpr int kGrpxTimeout = 10000;

/// Copies a surface that has a buffer; -1 while it has none.
int copySurface(const GraphicsSurface& surface, GraphicsSurface* into);

/// The slots that the display's kinds leave without an operation of their own.
int doNothing(GraphicsLayer*, uint32_t, uint32_t);
int doNothingAt(GraphicsLayer*, int, int);

inline std::atomic_ref<uint32_t> registryWord(ObjectFamily family)
{
    return std::atomic_ref<uint32_t>{g_obj_created_libkel[family]};
}

inline bool registered(ObjectFamily family, uint32_t channel)
{
    return (registryWord(family).load() >> channel) & 1;
}

inline void markRegistered(ObjectFamily family, uint32_t channel, bool present)
{
    if (present)
        registryWord(family).fetch_or(1U << channel);
    else
        registryWord(family).fetch_and(~(1U << channel));
}

} // namespace kel::video
