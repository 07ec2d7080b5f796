// What the files of the analog channels share: the nodes and their requests, and the module's set-up.
#pragma once

#include "base/descriptor.h"
#include "base/log.h"

#include <kel/adc.h>

#include <atomic>

namespace kel::adc {

struct LdrRequest {
    uint32_t channel;
    uint32_t state;
    uint32_t value;
    uint32_t reserved[29];
};
static_assert(sizeof(LdrRequest) == 128);

inline constexpr Request<AdcParam> KEM_ADC_IOCGET_STATE{0xc0045200};
inline constexpr Request<AdcParam> KEM_ADC_IOCGET_KEY_STATE{0xc0045201};
inline constexpr Request<AdcChnCfg[]> KEM_ADC_IOCGET_CFGS{0xc0045203};
inline constexpr Request<AdcParam> KEM_ADC_IOCGET_VALUE{0xc0045204};
inline constexpr Request<uint32_t> KEM_ADC_IOCGET_CHN_NUM{0xc0045205};
inline constexpr Request<LdrRequest> KEM_LDR_IOCGET_STATE{0xc0044c00};
inline constexpr Request<LdrRequest> KEM_LDR_IOCGET_VALUE{0xc0044c01};
inline constexpr Request<LdrCfgs> KEM_LDR_IOCGET_CFGS{0xc0044c02};

inline constexpr uint32_t kLastKeyChannel = 0xff; // A notify key holds its channel in its low byte.

inline FileRef adcDevice()
{
    return FileRef{gAdcModObj.adcFd};
}

inline FileRef ldrDevice()
{
    return FileRef{gAdcModObj.ldrFd};
}

inline std::atomic_ref<uint32_t> valueSlot(uint32_t slot)
{
    return std::atomic_ref{gAdcModObj.values[slot]};
}

// setup.cpp

/// Opens the nodes and reads the channels' records, once. With the module's lock held.
int setUp(Caller caller = {});
/// Leaves the module as before its set-up. The value slots and the subscriptions stay.
void tearDown();

} // namespace kel::adc
