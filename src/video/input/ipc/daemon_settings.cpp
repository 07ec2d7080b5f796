// Settings of the picture that the video daemon applies: covers, sensor options, denoise maps and files, modes.
#include "video/input/ipc/video_daemon.h"

#include "base/text.h"

#include <bnd.h>

#include <algorithm>
#include <atomic>

using namespace kel;
using namespace kel::video::ipc;

static_assert(sizeof(VideoInCover) == 128 && offsetof(VideoInCover, left) == 4 &&
              offsetof(VideoInCover, regionMode) == 36 && offsetof(VideoInCover, pointCount) == 52 &&
              offsetof(VideoInCover, points) == 56);
static_assert(sizeof(VideoInSensorOptions) == 20 && offsetof(VideoInSensorOptions, block) == 16);
static_assert(sizeof(VideoInDenoiseMapsHeader) == 4 && sizeof(VideoInDenoiseMap) == 64);
static_assert(sizeof(VideoInDenoiseParam) == 180 && offsetof(VideoInDenoiseParam, wdFilePath) == 132);
static_assert(sizeof(VideoInScenicSpot) == 256 && offsetof(VideoInScenicSpot, spot) == 4);
static_assert(sizeof(VideoInWorkMode) == 4 && sizeof(VideoInCameraMode) == 8);

namespace {

// Offsets in the message.
constexpr size_t kCoverPointsAt = 64;
constexpr size_t kSensorBlockAt = 24;
constexpr size_t kSensorBlockSize = 128;
constexpr size_t kMapKindAt = 8;
constexpr size_t kMapRowAt = 9;
constexpr size_t kMapColumnAt = 10;
constexpr size_t kMapAt = 16;
constexpr size_t kDenoisePathAt = 140;

constexpr char kRouterFailed[] = "send VIDEOFerrow_sendMsg\n";

/// The corners of each cover index, which the daemon reads by their address after the message; shared by the
/// channels of the process.
using CoverCorners = std::array<VideoInCoverPoint, VIDEO_IN_COVER_POINTS>;
constinit std::array<CoverCorners, VIDEO_IN_COVERS> coverPoints{};
static_assert(sizeof(CoverCorners) == 32);
static_assert(sizeof(void*) == sizeof(uint32_t), "the daemon takes an address in a u32");

/// The path of the denoise parameter file, in memory that the daemon reaches; the last call's of any channel.
constexpr uint32_t kDenoisePathSize = 128;
constexpr uint32_t kDenoisePathAlignment = 64;
constexpr char kDefaultDenoisePath[] = "/var/tmp/Denoise/3019_vnr_wd_param.bin";
constinit std::atomic<char*> denoisePath = nullptr;
constinit Mutex denoisePathLock;

char* denoisePathRegion()
{
    if (char* region = denoisePath)
        return region;
    const Lock lock{denoisePathLock};
    if (!denoisePath)
        denoisePath = static_cast<char*>(BND_srAlloc(kDenoisePathSize, kDenoisePathAlignment));
    return denoisePath;
}

} // namespace

namespace kel::video::ipc {

int VIDEOINPUT_setCover(VideoInput* thiz, const VideoInCover* cover)
{
    VideoInputCtl* context = contextOf(thiz, cover, "Parameter pCover is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    // The corner table has room for VIDEO_IN_COVER_POINTS corners of VIDEO_IN_COVERS covers.
    if (cover->index >= VIDEO_IN_COVERS || cover->pointCount < 0 || cover->pointCount > VIDEO_IN_COVER_POINTS)
        return KEL_FAIL("cover index %d or points %d out of range!\n", cover->index, cover->pointCount);
    if (cover->pointCount && !cover->points)
        return KEL_FAIL("Parameter pPolygon is NULL!\n");
    DaemonCall call{*context, Hold::Lock};
    call.clear();
    call.put<FerrowMsg::kFieldsAt>(*cover);
    CoverCorners& corners = coverPoints[cover->index];
    std::copy_n(cover->points, cover->pointCount, corners.begin());
    call.put<kCoverPointsAt>(uint32_t(reinterpret_cast<uintptr_t>(corners.data())));
    for (int point = 0; point < cover->pointCount; ++point)
        KEL_INFO("id %d pPolygon [%d].x=%d ,pPolygon[%d].y=%d\n", context->chn, point, corners[point].x, point,
                 corners[point].y);
    KEL_INFO(" chId:%d, cover index %d enble %d bMosaic %d left %d right %d top %d bottom %d regionMod :%d enable %d, "
             "points %d\n",
             context->chn, cover->index, cover->enable, cover->bMosaic, cover->left, cover->right, cover->top,
             cover->bottom, cover->regionMode, cover->enable, cover->pointCount);
    return call.sendAsIs(kVdCover) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setSpaceCover(VideoInput* thiz, const VideoInCover* cover)
{
    KEL_INFO("VIDEOINPUT_setSpaceCover\n");
    VideoInputCtl* context = contextOf(thiz, cover, "Parameter pCover is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    DaemonCall call{*context, Hold::Lock};
    return call.send(kVdCover, *cover) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setSensorOptions(VideoInput* thiz, const VideoInSensorOptions* options)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    if (!options || !options->block)
        return KEL_FAIL("VideoInSensorOptions para: option is NULL\n");
    DaemonCall call{*context, Hold::NoLock};
    call.put<FerrowMsg::kFieldsAt>(options->options);
    call.put<kSensorBlockAt, kSensorBlockSize>(options->block);
    const int status = call.post(kVdSensorOptions);
    if (status < 0)
        KEL_ERROR("Fail to send sensor options, status %d!\n", status);
    return status;
}

int VIDEOINPUT_setMonitorMode(VideoInput* thiz, uint8_t mode)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("VIDEOINPUT_setMonitorMode:%d\n", mode);
    DaemonCall call{*context, Hold::NoLock};
    call.put<FerrowMsg::kFieldsAt>(mode);
    const int status = call.post(kVdMonitorMode);
    if (status < 0)
        KEL_ERROR("%s", kRouterFailed);
    return status;
}

int VIDEOINPUT_setDenoiseParamsMaps(VideoInput* thiz, const VideoInDenoiseMapsHeader* header,
                                    const VideoInDenoiseMap* maps, int32_t count)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("VIDEOINPUT_setDenoiseParamsMaps numbers:%d\n", count);
    if (count > 0 && (!header || !maps))
        return KEL_FAIL("Parameter header or maps is NULL!\n");
    DaemonCall call{*context, Hold::NoLock};
    int result = 0;
    for (int32_t index = 0; index < count; ++index) {
        // Without columns every map goes into row 0, at the column of its index.
        const unsigned columns = header->columns;
        call.put<kMapKindAt>(header->kind);
        call.put<kMapRowAt>(uint8_t(columns ? index / columns : 0));
        call.put<kMapColumnAt>(uint8_t(columns ? index % columns : index));
        call.put<kMapAt>(maps[index]);
        result = call.post(kVdDenoiseMap);
        if (result < 0)
            KEL_ERROR("%s", kRouterFailed);
    }
    return result;
}

int VIDEOINPUT_setDenoiseParam(VideoInput* thiz, const VideoInDenoiseParam* denoise)
{
    VideoInputCtl* context = contextOf(thiz, denoise, "Parameter denoise is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    char* region = denoisePathRegion();
    if (!region)
        return KEL_FAIL("VIDEOINPUT_setDenoiseParam BND_srAlloc error\n");
    const std::span<char> path{region, kDenoisePathSize};
    if (!denoise->wdFilePath) {
        KEL_ERROR("VIDEOINPUT_setDenoiseParam wdFilePath denoise->wdFilePath is NULL\n");
        (void)copyText(path, kDefaultDenoisePath);
    } else {
        // The caller's path need not be as long as the region: read no further than its end or the region's.
        (void)copyText(path, {denoise->wdFilePath, strnlen(denoise->wdFilePath, kDenoisePathSize - 1)});
    }
    KEL_INFO("VIDEOINPUT_setDenoiseParam  %s\n", region);
    DaemonCall call{*context, Hold::NoLock};
    call.put<FerrowMsg::kFieldsAt>(*denoise);
    call.put<kDenoisePathAt>(BND_srGetXferByPtr(region));
    const int status = call.post(kVdDenoiseParam);
    if (status < 0)
        KEL_ERROR("%s", kRouterFailed);
    return status;
}

int VIDEOINPUT_setScenicSpot(VideoInput* thiz, const VideoInScenicSpot* spot)
{
    VideoInputCtl* context = contextOf(thiz, spot, "Parameter pScenicSpot is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("VIDEOINPUT_setScenicSpot(%u, %u)\n", context->chn, spot->spot);
    DaemonCall call{*context, Hold::NoLock};
    return call.send(kVdScenicSpot, *spot) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setWorkMode(VideoInput* thiz, const VideoInWorkMode* mode)
{
    VideoInputCtl* context = contextOf(thiz, mode, "Parameter pWorkMode is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    DaemonCall call{*context, Hold::Lock};
    return call.send(kVdWorkMode, *mode) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setCameraMode(VideoInput* thiz, const VideoInCameraMode* mode)
{
    VideoInputCtl* context = contextOf(thiz, mode, "Parameter pCameraMode is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    DaemonCall call{*context, Hold::Lock};
    return call.send(kVdCameraMode, *mode) != 0 ? OSA_EFAIL : 0;
}

} // namespace kel::video::ipc
