// The XCC channels between the master chip and one slave.
#pragma once

#include "base/log.h"

#include <kel/product.h>

#include <xcc.h>

namespace kel::adapter {

/// The channels of one service. Both chips make the names of their ends from `name`.
struct ChannelKind {
    const char* name;
    uint32_t bufferSize;
    uint32_t rebindMs = 0; ///< The pause after a failed bind.
};

/// Tells the channel library who this is. It comes before each connect().
bool startChannels(ChipInfo own);

/// Makes this chip's end of a channel between the master and `slave`, and waits until the other end is there.
/// Gives 0, or the status of the failed creation.
int connect(const ChannelKind& kind, ChipInfo own, uint8_t slave, XCC_Handle& channel);

/// Opens this chip's end of the adapter's channel between the master and `slave`, and waits until the other end is
/// there. Null on failure.
XCC_Handle openChannel(ChipInfo own, uint8_t slave, Caller caller = {});

void closeChannel(XCC_Handle channel, Caller caller = {});

} // namespace kel::adapter
