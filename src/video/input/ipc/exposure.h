// The fields of the ISP's exposure and iris messages, which the general and preview options fill too.
#pragma once

#include "video/input/ipc/isp.h"

namespace kel::video::ipc {

/// Exposure, for each parameter set. Times are in milliseconds.
struct ExposureFields {
    uint32_t mode;
    float maxTime;
    float minTime;
    uint32_t gainMax;
    uint32_t gainMin;
    uint32_t antiFlicker;
    uint16_t slowAutoExposure; ///< Domes with their own ISP.
    uint16_t ispWord;
    uint16_t compensation; ///< The exposure value that the ISP aims at.
    uint16_t steps;        ///< Always kExposureSteps.
    uint8_t reserved40[13];
    uint8_t ispBytes[3];
    uint32_t options; ///< Traffic and snapshot fields of the general options.
    uint32_t setWord;
    uint32_t setByte;
    uint32_t recoveryTime; ///< Domes with their own ISP.
};
inline constexpr uint16_t kExposureSteps = 50;

/// Of VideoInCaps::exposureCaps: the exposure sets the iris too.
inline constexpr uint32_t kExposureWithIris = 0x20;

struct IrisFields {
    uint8_t autoIris;
    uint8_t sensitivity;
    uint16_t upper; ///< 0 to kIrisRange.
    uint16_t lower;
    uint16_t precision;
};
inline constexpr uint16_t kIrisRange = 10000;

/// A limit from a percentage, as the ISP takes it: the low 16 bits of a hundred times it.
constexpr uint16_t irisLimit(unsigned percent)
{
    return uint16_t(percent * 100);
}

struct DoubleExposureFields {
    uint32_t mode;
};

/// The double-exposure mode is kept in the product's settings files where it has its capability file.
void storeDoubleExposure(uint8_t mode);

} // namespace kel::video::ipc
