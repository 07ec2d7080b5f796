// What the files of the analog channels share: the nodes, and the module's set-up.
#pragma once

#include "base/descriptor.h"
#include "base/log.h"

#include <kel/adc.h>

namespace kel::adc {

inline FileRef adcDevice()
{
    return FileRef{gAdcModObj.adcFd};
}

inline FileRef ldrDevice()
{
    return FileRef{gAdcModObj.ldrFd};
}

// setup.cpp

/// Opens the nodes and reads the channels' records, once. With the module's lock held.
int setUp(Caller caller = {});
/// Leaves the module as before its set-up. The value slots and the subscriptions stay.
void tearDown();

} // namespace kel::adc
