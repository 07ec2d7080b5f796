// Radar data that arrives as an upgrade image and stays in memory for an application to read back. The image begins
// with a 36-byte header, which is checked for the radar's mark and not kept.
#include "base/log.h"

#include <kel/module_upgrade.h>

#include <osa.h>

#include <algorithm>
#include <cstring>
#include <string_view>

static_assert(sizeof(RadarSdDataState) == 20 && offsetof(RadarSdDataState, data) == 4 &&
              offsetof(RadarSdDataState, dataSize) == 16);
static_assert(sizeof(RadarSdDataCaps) == 8 && offsetof(RadarSdDataCaps, dataSize) == 4);

constinit RadarSdDataState gRadarSDObj{.headerCheck = -1};

namespace {

constexpr uint32_t kHeaderSize = 36;
constexpr size_t kMarkAt = 8;
constexpr std::string_view kMark = "~QXSRAAA";

} // namespace

int KEL_upgradeRadarSdDataBegin(PeripheralUpgradeInfo* info)
{
    if (!info)
        return KEL_FAIL("KEL_upgradeRadarSdDataBegin info NULL pointer\n");
    const uint32_t imageSize = info->target;
    if (imageSize < kHeaderSize)
        return KEL_FAIL("image size %u is below the header\n", imageSize);
    RadarSdDataState& radar = gRadarSDObj;
    OSA_memUFree(radar.data);
    radar = {.ready = 0,
             .firstBlock = 1,
             .headerCheck = -1,
             .data = nullptr,
             .writePos = 0,
             .readPos = 0,
             .dataSize = imageSize - kHeaderSize};
    // One byte more, so that an image of the header alone still has a buffer.
    radar.data = static_cast<uint8_t*>(OSA_memUCallocAlign(radar.dataSize + 1, 0));
    if (!radar.data)
        return KEL_FAIL("KEL_upgradeRadarSdDataBegin malloc failed\n");
    KEL_INFO("KEL_upgradeRadarSdDataBegin malloc:%d bytes\n", static_cast<int>(radar.dataSize));
    return 0;
}

int KEL_upgradeRadarSdDataWrite(const void* data, uint32_t length)
{
    if (!data)
        return KEL_FAIL("KEL_upgradeRadarSdDataWrite pBuf NULL pointer\n");
    KEL_INFO("KEL_upgradeRadarSdDataWrite write:%d bytes\n", static_cast<int>(length));
    RadarSdDataState& radar = gRadarSDObj;
    if (!radar.data)
        return KEL_FAIL("no radar data begun\n");
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t skipped = radar.firstBlock ? kHeaderSize : 0;
    if (length < skipped)
        return -1;
    const uint32_t kept = length - skipped;
    if (kept > radar.dataSize - radar.writePos)
        return -1;
    if (radar.firstBlock) {
        const std::string_view mark{reinterpret_cast<const char*>(bytes) + kMarkAt, kMark.size()};
        if (mark == kMark)
            radar.headerCheck = 0;
        radar.firstBlock = 0;
    }
    std::copy_n(bytes + skipped, kept, radar.data + radar.writePos);
    radar.writePos += kept;
    return 0;
}

int KEL_upgradeRadarSdDataEnd()
{
    gRadarSDObj.ready = 1;
    KEL_INFO("KEL_upgradeRadarSdDataEnd flag:%d \n", gRadarSDObj.ready);
    return 0;
}

int KEL_upgradeRadarSdDataGet(void* buffer, int length)
{
    if (!buffer)
        return KEL_FAIL("KEL_upgradeRadarSdDataGet pBuf NULL pointer\n");
    RadarSdDataState& radar = gRadarSDObj;
    if (!radar.ready)
        return 0;
    KEL_INFO("KEL_upgradeRadarSdDataGet get:%d bytes\n", length);
    if (length < 0 || static_cast<uint32_t>(length) > radar.dataSize - radar.readPos)
        return -1;
    if (length > 0)
        memcpy(buffer, radar.data + radar.readPos, static_cast<size_t>(length));
    radar.readPos += static_cast<uint32_t>(length);
    return 0;
}

int KEL_upgradeRadarSdDataGetCaps(RadarSdDataCaps* caps)
{
    if (!caps)
        return KEL_FAIL("caps is NULL\n");
    *caps = {.ready = gRadarSDObj.ready, .headerCheck = gRadarSDObj.headerCheck, .dataSize = gRadarSDObj.dataSize};
    return 0;
}
