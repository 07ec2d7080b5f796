#include "core/config/wire.h"

#include <cstring>
#include <span>

namespace kel::config {
namespace {

#define AT(Record, field, offset) static_assert(offsetof(Record, field) == (offset), #Record "." #field)

static_assert(sizeof(VideoInCaps) == 128);
AT(VideoInCaps, maxHeight, 4);
AT(VideoInCaps, throughput, 8);
AT(VideoInCaps, exposure, 16);
AT(VideoInCaps, backlight, 20);
AT(VideoInCaps, dayNight, 21);
AT(VideoInCaps, rotation, 22);
AT(VideoInCaps, whiteBalance, 24);
AT(VideoInCaps, gain, 25);
AT(VideoInCaps, whiteBalanceRegions, 26);
AT(VideoInCaps, referenceLevel, 27);
AT(VideoInCaps, irPlate, 28);
AT(VideoInCaps, iris, 30);
AT(VideoInCaps, autoIris, 31);
AT(VideoInCaps, infrared, 32);
AT(VideoInCaps, formatCount, 34);
AT(VideoInCaps, rotateMode, 35);
AT(VideoInCaps, fixedLow, 50);
AT(VideoInCaps, fixedHigh, 52);
AT(VideoInCaps, wideDynamicRange, 54);
AT(VideoInCaps, doubleExposure, 55);
AT(VideoInCaps, maxExposureTime, 56);
AT(VideoInCaps, maxExposureFraction, 68);
AT(VideoInCaps, glare, 71);
AT(VideoInCaps, exposureCaps, 72);
AT(VideoInCaps, focusByVideoDaemon, 77);
AT(VideoInCaps, eeModeRange, 82);
AT(VideoInCaps, tridimDenoise, 83);
AT(VideoInCaps, fishEye, 84);
AT(VideoInCaps, tridimDenoiseMode, 85);
AT(VideoInCaps, tridimDenoiseMask, 86);
AT(VideoInCaps, exposureRatio, 88);
AT(VideoInCaps, killHaloRegions, 93);
AT(VideoInCaps, syncFocus, 95);
AT(VideoInCaps, maxRotatableWidth, 108);
AT(VideoInCaps, maxRotatableHeight, 110);
AT(VideoInCaps, gammaModeRange, 112);
AT(VideoInCaps, gammaMode, 113);
AT(VideoInCaps, imageStabilization, 119);
AT(VideoInCaps, smartIrExposure, 121);
AT(VideoInCaps, flashDelay, 124);

static_assert(sizeof(VideoInCapsEx) == 1024);
AT(VideoInCapsEx, killShutLine, 4);
AT(VideoInCapsEx, killShutLineStep, 5);
AT(VideoInCapsEx, killShutLineMin, 8);
AT(VideoInCapsEx, killShutLineMax, 12);
AT(VideoInCapsEx, faceAutoExposure, 128);
AT(VideoInCapsEx, imageByVideoDaemon, 129);
AT(VideoInCapsEx, trafficBacklight, 130);
AT(VideoInCapsEx, autoWideDynamic, 131);
AT(VideoInCapsEx, maxNFMode, 132);
AT(VideoInCapsEx, maxRAWLevel, 133);
AT(VideoInCapsEx, maxGammaLevel, 134);
AT(VideoInCapsEx, coordinateType, 135);
AT(VideoInCapsEx, denoiseCaps, 136);
AT(VideoInCapsEx, denoiseList, 152);
AT(VideoInCapsEx, denoiseModes, 216);
AT(VideoInCapsEx, exposureMode, 220);
AT(VideoInCapsEx, sysCapsPresent, 221);
AT(VideoInCapsEx, qrcodeAutoExposure, 227);
AT(VideoInCapsEx, fpgaDenoise, 228);
AT(VideoInCapsEx, fpgaDenoiseMask, 229);
AT(VideoInCapsEx, supportCompensation, 252);
AT(VideoInCapsEx, supportBrightnessDetect, 253);

static_assert(sizeof(VideoInFormat) == 128 && sizeof(VideoInSplice) == 128);
AT(VideoInFormat, frameRate, 24);
AT(VideoInFormat, driverRate28, 28);
AT(VideoInFormat, sensorMask, 32);
AT(VideoInFormat, freeSpliceArrayNum, 35);
AT(VideoInFormat, driver40, 40);
AT(VideoInFormat, driver48, 48);
AT(VideoInFormat, stitchOutputSize, 52);
AT(VideoInFormat, splices, 60);

static_assert(sizeof(DynamicCapsRule) == 64 && offsetof(DynamicCapsRule, rates) == 12);
static_assert(sizeof(LightingControlCaps) == 64);
AT(LightingControlCaps, modeWords, 4);
AT(LightingControlCaps, middleLightNumber, 32);
AT(LightingControlCaps, extension16, 44);
AT(LightingControlCaps, extension32, 52);
static_assert(kWireLightingSize == offsetof(LightingControlCaps, extension16), "the pointers stay behind");
static_assert(sizeof(FishEyeCaps) == 128 && sizeof(ConflictCfg) == 32);

static_assert(sizeof(VinCfg) == 128);
AT(VinCfg, capsEx, 12);
AT(VinCfg, functions, 16);
AT(VinCfg, bndFlag, 32);
AT(VinCfg, fishEye, 36);
AT(VinCfg, conflicts, 44);
AT(VinCfg, dynamicCaps, 48);
AT(VinCfg, lighting, 52);
AT(VinCfg, bnd, 56);
AT(VinCfg, fullWidth, 64);
AT(VinCfg, pixelWidth, 72);

static_assert(sizeof(VoutModeTable) == 2052 && sizeof(VoutCfg) == 128);
AT(VoutCfg, modes, 8);
AT(VoutCfg, functions, 12);

static_assert(sizeof(FaceboardCaps) == 32 && sizeof(FaceboardCfg) == 128);
AT(FaceboardCaps, temperatureSensors, 7);
AT(FaceboardCaps, leds, 17);
AT(FaceboardCaps, voltageModule, 24);
AT(FaceboardCaps, humiditySensors, 26);
AT(FaceboardCaps, airQualitySensors, 27);
AT(FaceboardCaps, iBeacon, 29);

static_assert(sizeof(VideoInPayload) == 92368);
AT(VideoInPayload, caps, 8);
AT(VideoInPayload, formats, 160);
AT(VideoInPayload, capsEx, 8096);
AT(VideoInPayload, functions, 9120);
AT(VideoInPayload, bndFlag, 9136);
AT(VideoInPayload, fishEye, 9140);
AT(VideoInPayload, driver10, 9268);
AT(VideoInPayload, conflicts, 9272);
AT(VideoInPayload, dynamicCaps, 9304);
AT(VideoInPayload, lighting, 10328);
AT(VideoInPayload, bnd, 10372);
AT(VideoInPayload, bndLen, 10376);
AT(VideoInPayload, splices, 10380);
AT(VideoInPayload, spliceCounts, 92300);

static_assert(sizeof(VideoOutPayload) == 2204);
AT(VideoOutPayload, caps, 8);
AT(VideoOutPayload, modes, 136);
AT(VideoOutPayload, functions, 2188);

#undef AT

/// Where a field stands in the record and in the message. The fields keep their width; the gaps in the message stay 0.
struct Field {
    uint8_t record;
    uint8_t wire;
    uint8_t size;
};

constexpr Field kCapsFields[] = {
    {0, 0, 12},   {12, 16, 4},  {16, 20, 4},   {20, 24, 16},   {36, 40, 4},   {40, 48, 10}, {50, 58, 4},
    {54, 62, 2},  {56, 64, 4},  {60, 72, 4},   {64, 80, 4},    {68, 88, 4},   {72, 92, 4},  {76, 96, 12},
    {88, 108, 4}, {92, 112, 4}, {96, 116, 16}, {112, 132, 12}, {124, 144, 4},
};

// The splice count and pointer travel apart.
constexpr Field kFormatFields[] = {
    {0, 0, 8}, {8, 8, 16}, {24, 24, 8}, {32, 32, 2}, {34, 34, 1}, {40, 36, 8}, {48, 44, 2}, {52, 48, 8},
};

constexpr bool fits(std::span<const Field> fields, size_t recordSize, size_t wireSize)
{
    for (const Field& field : fields) {
        if (field.record + field.size > recordSize || field.wire + field.size > wireSize)
            return false;
    }
    return true;
}
static_assert(fits(kCapsFields, sizeof(VideoInCaps), kWireCapsSize));
static_assert(fits(kFormatFields, sizeof(VideoInFormat), kWireFormatSize));

void toWire(std::span<const Field> fields, const void* record, uint8_t* wire)
{
    for (const Field& field : fields)
        memcpy(wire + field.wire, static_cast<const uint8_t*>(record) + field.record, field.size);
}

void fromWire(std::span<const Field> fields, const uint8_t* wire, void* record)
{
    for (const Field& field : fields)
        memcpy(static_cast<uint8_t*>(record) + field.record, wire + field.wire, field.size);
}

} // namespace

void capsToWire(const VideoInCaps& caps, uint8_t (&wire)[kWireCapsSize])
{
    toWire(kCapsFields, &caps, wire);
}

void capsFromWire(const uint8_t (&wire)[kWireCapsSize], VideoInCaps& caps)
{
    fromWire(kCapsFields, wire, &caps);
}

void formatToWire(const VideoInFormat& format, uint8_t (&wire)[kWireFormatSize])
{
    toWire(kFormatFields, &format, wire);
}

void formatFromWire(const uint8_t (&wire)[kWireFormatSize], VideoInFormat& format)
{
    fromWire(kFormatFields, wire, &format);
}

} // namespace kel::config
