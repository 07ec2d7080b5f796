// The XCC channel between the master chip and one slave.
#pragma once

#include "base/log.h"

#include <kel/product.h>

#include <xcc.h>

namespace kel::adapter {

/// Opens this chip's end of the adapter's channel between the master and `slave`, and waits until the other end is
/// there. Null on failure.
XCC_Handle openChannel(ChipInfo own, uint8_t slave, Caller caller = {});

void closeChannel(XCC_Handle channel, Caller caller = {});

} // namespace kel::adapter
