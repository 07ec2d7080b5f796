// Video input: the replies of the ISP process, the video daemon and the lens process on their binder channels, to every
// slot of a channel's object and to the calls that ask those processes directly.
#include "fuzz/answered.h"
#include "sim/core/identity.h"
#include "sim/core/video_config.h"
#include "sim/video/binder_peer.h"

#include <kel/product.h>
#include <kel/video_input.h>
#include <kel/video_sys_config.h>

#include <algorithm>
#include <type_traits>
#include <vector>

FUZZ_ROWS(kVideoRows);

namespace {

namespace answers = sim::fuzzed;

/// More than any board's table has.
constexpr size_t kMostFormats = 64;
/// The splice entries that a format holds at most.
constexpr size_t kMostSplices = 8;

/// A caller's record of unknown size: room for the largest, of which only the first bytes come from the input, so
/// that the first such record does not take the whole input from the calls and replies after it.
std::vector<uint8_t> unsizedRecord()
{
    constexpr size_t kGiven = 64;
    std::vector<uint8_t> record(fuzz::kMostRecord);
    const std::vector<uint8_t> given = fuzz::bytes(kGiven);
    std::ranges::copy(given, record.begin());
    return record;
}

/// The buffers that a caller's record points to: the caller's own, of the sizes that the interface promises, with
/// bytes from the input.
struct CallerBuffers {
    explicit CallerBuffers(VideoInFormat& format)
    {
        format.sensorInfo = format.sensorNum ? bytes.data() : nullptr;
        format.splices = format.freeSpliceArrayNum ? splices.data() : nullptr;
    }
    explicit CallerBuffers(VideoInCover& cover) { cover.points = points.data(); }
    explicit CallerBuffers(VideoInSensorOptions& options) { options.block = bytes.data(); }
    explicit CallerBuffers(VideoInDenoiseParam& denoise)
    {
        path = fuzz::text(127);
        denoise.wdFilePath = path.empty() ? nullptr : path.c_str();
    }

    std::vector<uint8_t> bytes = unsizedRecord();
    std::vector<VideoInSplice> splices = std::vector<VideoInSplice>(kMostSplices);
    /// A dome's camera module takes more corners than the video daemon.
    std::vector<VideoInCoverPoint> points = std::vector<VideoInCoverPoint>(VIDEO_IN_MODULE_COVER_POINTS);
    std::string path;
};

/// A slot that takes bytes of no fixed kind: as many as a record may hold, from the input.
template <class Object>
void callSlot(Object* object, VideoInputSlot Object::*slot)
{
    if (VideoInputSlot call = object->*slot) {
        std::vector<uint8_t> argument = unsizedRecord();
        call(reinterpret_cast<VideoInput*>(object), argument.data());
    }
}
/// A slot that reads a record of its own kind, given one from the input.
template <class Object, class Record>
void callSlot(Object* object, int (*Object::*slot)(Object*, const Record*))
{
    if (auto call = object->*slot)
        call(object, fuzz::given<Record>().get());
}
/// A slot that fills a record of its own kind.
template <class Object, class Record>
requires(!std::is_const_v<Record> && !std::is_void_v<Record>) void callSlot(Object* object,
                                                                            int (*Object::*slot)(Object*, Record*))
{
    if (auto call = object->*slot)
        call(object, fuzz::room<Record>().get());
}
/// A slot that takes nothing but the object.
template <class Object>
void callSlot(Object* object, int (*Object::*slot)(Object*))
{
    if (auto call = object->*slot)
        call(object);
}
/// A slot that takes a value, from the input.
template <class Object>
void callSlot(Object* object, int (*Object::*slot)(Object*, uint32_t))
{
    if (auto call = object->*slot)
        call(object, fuzz::value());
}
/// A slot that takes two values, from the input.
template <class Object>
void callSlot(Object* object, int (*Object::*slot)(Object*, uint32_t, uint32_t))
{
    if (auto call = object->*slot) {
        const uint32_t first = fuzz::value();
        call(object, first, fuzz::value());
    }
}
/// A slot that takes a value and a record, both from the input.
template <class Object, class Record>
void callSlot(Object* object, int (*Object::*slot)(Object*, uint32_t, const Record*))
{
    if (auto call = object->*slot) {
        const uint32_t value = fuzz::value();
        call(object, value, fuzz::given<Record>().get());
    }
}

/// A slot that reads `count` records of its own kind: up to kMostRecords, from the input, and a count from -1 to that.
template <class Object, class Record>
void callSlot(Object* object, int (*Object::*slot)(Object*, const Record*, int32_t))
{
    constexpr uint32_t kMostRecords = 10;
    if (auto call = object->*slot) {
        std::vector<Record> records(kMostRecords);
        for (Record& record : records)
            record = *fuzz::given<Record>();
        call(object, records.data(), int32_t(fuzz::value() % (kMostRecords + 2)) - 1);
    }
}

/// Each slot, with its arguments from the input.
template <class Object, class... Slots>
void callSlots(Object* object, Slots... slots)
{
    (callSlot(object, slots), ...);
}

void callSlots(VideoInputEx* object)
{
    callSlots(object, &VideoInputEx::setPlateMetering, &VideoInputEx::setBlacklevel, &VideoInputEx::setSceneMode,
              &VideoInputEx::setSceneParams, &VideoInputEx::setRedLightRect, &VideoInputEx::setIcrLock,
              &VideoInputEx::setDynamicRangeParam, &VideoInputEx::setLightInCoverMode);
}

void callSlots(VideoInput* object)
{
    callSlots(
        object, &VideoInput::setColor, &VideoInput::setStandard, &VideoInput::setOptions, &VideoInput::setMeteringMode,
        &VideoInput::setPreviewOptions, &VideoInput::savePreviewOptions, &VideoInput::setFocusMode,
        &VideoInput::getFocusStatus, &VideoInput::adjustFocus, &VideoInput::autoFocus, &VideoInput::adjustFocusByMsg,
        &VideoInput::setDenoise, &VideoInput::getVideoInPutStatus, &VideoInput::setRedLightAdjust,
        &VideoInput::setWhiteBalance, &VideoInput::setDayNight, &VideoInput::setFocus, &VideoInput::setZoom,
        &VideoInput::setSharpness, &VideoInput::setVideoInColor, &VideoInput::setRotate, &VideoInput::setDefog,
        &VideoInput::setStatisticsRegion, &VideoInput::setPeripheralState, &VideoInput::regionFocus,
        &VideoInput::setShortShutTime, &VideoInput::setFlickerOptions, &VideoInput::putParkData,
        &VideoInput::setMatchMode, &VideoInput::setGrayScaleMode, &VideoInput::stopFocus,
        &VideoInput::setSmallShutterOptions, &VideoInput::setAutoContrast, &VideoInput::setLightParam,
        &VideoInput::getDenoise, &VideoInput::setBacklight, &VideoInput::setFpga3DDenoise, &VideoInput::setCropCfg,
        &VideoInput::setImageStabilization, &VideoInput::getDefog, &VideoInput::setExpertOptions,
        &VideoInput::setSensorParam, &VideoInput::setScene, &VideoInput::setVideoInAdapt, &VideoInput::setFrockOptions,
        &VideoInput::setFPN, &VideoInput::setIrcutDir, &VideoInput::startLightingFilcker, &VideoInput::setHighBeam,
        &VideoInput::setFusionMode, &VideoInput::setMeteringModeExt);
}

void callMethods(VideoInput* object)
{
    {
        auto a0 = fuzz::room<VideoInCaps>();
        if (object->getCaps)
            object->getCaps(object, a0.get());
    }
    {
        auto a0 = fuzz::given<VideoInFormat>();
        CallerBuffers buffers{*a0};
        if (object->setFormat)
            object->setFormat(object, a0.get());
    }
    {
        auto a0 = fuzz::given<VideoInCover>();
        CallerBuffers buffers{*a0};
        if (object->setCover)
            object->setCover(object, a0.get());
    }
    {
        if (object->enableAutoIris)
            object->enableAutoIris(object, static_cast<uint32_t>(fuzz::value()));
    }
    {
        std::vector<VideoInFormat> a1(kMostFormats);
        if (object->getFormatCaps)
            object->getFormatCaps(object, fuzz::value() % 2, a1.data());
    }
    {
        if (object->reset)
            object->reset(object);
    }
    {
        auto a0 = fuzz::room<VideoInStatus>();
        if (object->getStatus)
            object->getStatus(object, a0.get());
    }
    {
        if (object->setMode)
            object->setMode(object, static_cast<uint8_t>(fuzz::value()));
    }
    {
        auto a0 = fuzz::given<VideoInSensorOptions>();
        CallerBuffers buffers{*a0};
        if (object->setSensorOptions)
            object->setSensorOptions(object, a0.get());
    }
    {
        if (object->setMonitorMode)
            object->setMonitorMode(object, static_cast<uint8_t>(fuzz::value()));
    }
    {
        auto a0 = fuzz::given<VideoInDenoiseMapsHeader>();
        auto a1 = fuzz::given<VideoInDenoiseMap>();
        if (object->setDenoiseParamsMaps)
            object->setDenoiseParamsMaps(object, a0.get(), a1.get(), 1);
    }
    {
        auto a0 = fuzz::room<VideoInCapsEx>();
        if (object->getCapsEx)
            object->getCapsEx(object, a0.get());
    }
    {
        auto a0 = fuzz::given<VideoInExposure>();
        if (object->setExposure)
            object->setExposure(object, a0.get());
    }
    {
        auto a0 = fuzz::given<VideoInCover>();
        CallerBuffers buffers{*a0};
        if (object->setSpaceCover)
            object->setSpaceCover(object, a0.get());
    }
    {
        auto a0 = fuzz::room<VideoInStatisticsInfo>();
        if (object->getStatisticsRegionInfo)
            object->getStatisticsRegionInfo(object, a0.get());
    }
    {
        auto a0 = fuzz::given<VideoInAutoIris>();
        if (object->setAutoIrisOptions)
            object->setAutoIrisOptions(object, a0.get());
    }
    {
        auto a0 = fuzz::given<VideoInDynamicCapsReq>();
        auto a1 = fuzz::room<float>();
        if (object->getDynamicCaps)
            object->getDynamicCaps(object, a0.get(), a1.get());
    }
    {
        auto a0 = fuzz::room<FishEyeCaps>();
        if (object->getFishEyeCaps)
            object->getFishEyeCaps(object, a0.get());
    }
    {
        auto a0 = fuzz::given<VideoInFishEyeEPtz>();
        if (object->setFishEyeEPtz)
            object->setFishEyeEPtz(object, a0.get());
    }
    {
        auto a1 = fuzz::given<VideoInFishEyeWindow>();
        if (object->setFishEyeWinInfo)
            object->setFishEyeWinInfo(object, static_cast<uint32_t>(fuzz::value()), a1.get());
    }
    {
        auto a1 = fuzz::room<VideoInFishEyeWindow>();
        if (object->getFishEyeWinInfo)
            object->getFishEyeWinInfo(object, static_cast<uint32_t>(fuzz::value()), a1.get());
    }
    {
        auto a0 = fuzz::given<VideoInFaceExposure>();
        if (object->setFaceAutoExposure)
            object->setFaceAutoExposure(object, a0.get());
    }
    {
        auto a0 = fuzz::room<VideoInFrameBuf>();
        if (object->getVideoFrameBuf)
            object->getVideoFrameBuf(object, a0.get(), static_cast<uint32_t>(fuzz::value()));
    }
    {
        auto a0 = fuzz::given<VideoInFrameBuf>();
        if (object->releaseVideoFrameBuf)
            object->releaseVideoFrameBuf(object, a0.get());
    }
    {
        auto a0 = fuzz::room<ConflictCfg>();
        if (object->getConflictCfg)
            object->getConflictCfg(object, a0.get());
    }
    {
        auto a0 = fuzz::room<uint32_t>();
        std::vector<VideoInGrayScale> a1(VIDEO_IN_GRAY_SCALES);
        if (object->getGrayScaleCaps)
            object->getGrayScaleCaps(object, a0.get(), a1.data());
    }
    {
        auto a0 = fuzz::given<VideoInDenoiseParam>();
        CallerBuffers buffers{*a0};
        if (object->setDenoiseParam)
            object->setDenoiseParam(object, a0.get());
    }
    {
        auto a0 = fuzz::room<uint8_t>();
        if (object->getDoubleExposure)
            object->getDoubleExposure(object, a0.get());
    }
    {
        auto a0 = fuzz::given<VideoInFishEyeOverlay>();
        if (object->setFishEyeOverlay)
            object->setFishEyeOverlay(object, a0.get());
    }
    {
        auto a0 = fuzz::room<VideoInFishEyeOverlay>();
        if (object->getFishEyeOverlay)
            object->getFishEyeOverlay(object, a0.get());
    }
    {
        auto a0 = fuzz::room<LightingControlCaps>();
        if (object->getLightingControlCaps)
            object->getLightingControlCaps(object, a0.get());
    }
    {
        auto a0 = fuzz::given<VideoInDenoiseSelector>();
        auto a1 = fuzz::room<VideoInDenoiseInfo>();
        if (object->getDenoiseInfo)
            object->getDenoiseInfo(object, a0.get(), a1.get());
    }
    {
        auto a0 = fuzz::given<VideoInSmartIrExposure>();
        if (object->setSmartIRExposure)
            object->setSmartIRExposure(object, a0.get());
    }
    {
        auto a0 = fuzz::given<VideoInFishEyeOptions>();
        if (object->setFishEyeOptions)
            object->setFishEyeOptions(object, a0.get());
    }
    {
        std::vector<VideoInIrisInfo> a0(VIDEO_IN_IRIS_ENTRIES);
        int32_t a1 = VIDEO_IN_IRIS_ENTRIES;
        if (object->getIrisInfo)
            object->getIrisInfo(object, a0.data(), &a1);
    }
    {
        auto a0 = fuzz::given<VideoInIrisPrecise>();
        if (object->setIrisPrecise)
            object->setIrisPrecise(object, a0.get());
    }
    {
        uint8_t a0[2] = {};
        if (object->getDayNightMode)
            object->getDayNightMode(object, a0);
    }
    {
        auto a0 = fuzz::room<VideoInImageCaps>();
        if (object->getImageCaps)
            object->getImageCaps(object, a0.get());
    }
    {
        auto a0 = fuzz::given<VideoInScenicSpot>();
        if (object->setScenicSpot)
            object->setScenicSpot(object, a0.get());
    }
    {
        auto a0 = fuzz::room<RawFrameInfo>();
        if (object->getRawFrameInfo)
            object->getRawFrameInfo(object, a0.get());
    }
    {
        auto a0 = fuzz::given<RawFrameInfo>();
        if (object->releaseRawFrameInfo)
            object->releaseRawFrameInfo(object, a0.get());
    }
    {
        auto a0 = fuzz::given<VideoInWorkMode>();
        if (object->setWorkMode)
            object->setWorkMode(object, a0.get());
    }
    {
        auto a0 = fuzz::given<VideoInCameraMode>();
        if (object->setCameraMode)
            object->setCameraMode(object, a0.get());
    }
}

void videoInput(const sim::Board& /*board*/)
{
    VideoInputDesc desc{.channel = 0};
    VideoInputPair pair{};
    if (createVideoInputEx(&desc, &pair) != 0 || !pair.videoInput)
        return;
    VideoInput* object = pair.videoInput;
    callMethods(object);
    callSlots(object);
    if (VideoInputEx* extended = pair.videoInputEx) {
        callSlots(extended);
        auto count = fuzz::room<VideoInLifeCount>();
        extended->getLifeCntData(extended, count.get());
    }
    uint32_t value = 0;
    VIDEOINPUT_getIrisRealValue(0, &value);
    VIDEOINPUT_getIrisPos(0, &value);
    VIDEOINPUT_getIcrStatus(0, &value);
    KEL_getFlipstate(object);
    KEL_getMirrorstate(object);
    KEL_getFlipstatus(0);
    auto cache = fuzz::room<VideoDaemonCacheData>();
    VIDEOINPUT_getVdCacheData(0, cache.get());
    std::vector<uint8_t> payload = unsizedRecord();
    VIDEOINPUT_sendNotifyMsg(0, payload.data(), fuzz::value(), fuzz::value() % fuzz::kMostRecord);
    VIDEOINPUT_proCtlSetAe(0, payload.data());
    VIDEOINPUT_setIrisLimit(0, payload.data());
    auto files = fuzz::room<AvsFileList>();
    KEL_Videoin_avsGetFileListLocal(files.get());
    auto file = fuzz::room<AvsSingleFile>();
    KEL_Videoin_avsGetSingleFileLocal(file.get());
    if (object->release)
        object->release(object);
}

/// The product's capability and configuration files, and the settings in their two copies.
void sysConfig(const sim::Board& /*board*/)
{
    uint32_t value = 0;
    KEL_getSysParam(fuzz::text(32).c_str(), &value);
    for (const uint32_t type : {SYS_INFO_STANDARD, SYS_INFO_BUSINESS_TYPE, SYS_INFO_ROTATION, SYS_INFO_SNAP_MODE}) {
        KEL_SysInfo info{.type = type};
        KEL_getSysConfig(&info);
    }
    std::vector<uint8_t> caps(fuzz::kMostRecord);
    KEL_getSysCaps(caps.data());
    std::vector<uint32_t> levels(16);
    KEL_getDefaultDenoisCfg(levels.data(), levels.size() * sizeof(uint32_t), fuzz::value() % 2, 0);
    uint32_t exposure = 0;
    uint32_t denoise = 0;
    KEL_getDenoiseParams(&exposure, &denoise);
    std::vector<DenoiseCfg> table(DENOISE_LEVEL_MAX + 1);
    KEL_getDenoiseCfg(table.data());
    uint8_t group[8] = {};
    KEL_getDenoiseCfgExtend(group, fuzz::value() % 5, fuzz::value() % 5);
}

/// A traffic camera whose SoC takes the IP camera's video input, with a sensor FPGA and a lamp controller: a channel
/// takes its capabilities from what the FPGA answers and from the capability files when it is created.
sim::Board trafficCamera()
{
    constexpr uint8_t kTrafficCamera = 1;
    constexpr uint16_t kIpcSoc = 44;
    constexpr uint16_t kFpgaStandard = 0;
    constexpr size_t kBinderFlag = 32;
    const sim::Board board = sim::Board::ipCamera();
    board.part<sim::Identity>()
        .setName("DEMO-TRAFFIC")
        .setItem(HWID_CATEGORY, kTrafficCamera)
        .setItem(HWID_SOC_TYPE, kIpcSoc)
        .setItem(HWID_FPGA_VIDEO_STANDARD, kFpgaStandard);
    sim::setChannelMap(board, {{0, 0, kIpcSoc, 0, kTrafficCamera}});
    // No binder peer: the SoC takes the video input itself.
    board.part<sim::VideoConfig>().input(0).words.u32(kBinderFlag, 0);
    board.node("/dev/kemFpga");
    board.node("/dev/cap485");
    return board;
}

void trafficCaps(const sim::Board& /*board*/)
{
    VideoInputDesc desc{.channel = 0};
    VideoInput* object = nullptr;
    if (createVideoInput(&desc, &object) != 0 || !object)
        return;
    auto caps = fuzz::room<VideoInCaps>();
    if (object->getCaps)
        object->getCaps(object, caps.get());
    auto capsEx = fuzz::room<VideoInCapsEx>();
    if (object->getCapsEx)
        object->getCapsEx(object, capsEx.get());
    auto request = fuzz::given<VideoDynamicCapsReq>();
    float fps = 0;
    KEL_getVideoDynamicCaps(request.get(), &fps);
    auto module = fuzz::room<VideoInPrivModule>();
    KEL_videoinGetPrivModule(object, module.get());
    if (object->release)
        object->release(object);
}

/// The panorama's files, which the video daemon makes and the caller names, and those that the caller saves.
void panorama(const sim::Board& board)
{
    board.makeFolder("/mnt/appdata/avsp");
    auto list = fuzz::room<AvsFileList>();
    KEL_Videoin_avsGetFileListLocal(list.get());
    // A file's record ends in room for the size that the list gave.
    const uint32_t size = fuzz::value() % fuzz::kRoom;
    std::vector<uint8_t> record(sizeof(AvsSingleFile) + size);
    auto* file = reinterpret_cast<AvsSingleFile*>(record.data());
    file->size = size;
    const std::string name = fuzz::value() % 2 == 0 ? "camera0" : fuzz::text(AVS_FILE_NAME_SIZE);
    name.copy(file->name, sizeof file->name);
    KEL_Videoin_avsGetSingleFileLocal(file);
    AvsFileParam saved{};
    fuzz::text(AVS_FILE_NAME_SIZE).copy(saved.name, sizeof saved.name);
    const std::vector<uint8_t> content = fuzz::bytes(fuzz::value() % fuzz::kRoom);
    saved.data = content.data();
    saved.size = content.size();
    KEL_Videoin_saveAvsFileLocal(0, &saved);
}

/// The driver's configuration of channel 0 names every operation, so the object has a slot for each, and each slot
/// asks the peer that serves it. With `bnd`, the channel's camera is reached through the binder peers rather than a
/// camera module.
void nameEveryOperation(const sim::Board& board, bool bnd)
{
    constexpr size_t kFunctions = 16;
    constexpr size_t kMasks = 4;
    constexpr size_t kBinderFlag = 32;
    constexpr uint32_t kCameraBinders = 0x43;
    constexpr size_t kBnd = 56;
    constexpr size_t kBndLength = 60;
    sim::VideoConfig::Input& input = board.part<sim::VideoConfig>().input(0);
    for (size_t mask = 0; mask < kMasks; ++mask)
        input.words.u32(kFunctions + 4 * mask, 0xffffffff);
    input.words.u32(kBinderFlag, kCameraBinders);
    if (bnd)
        input.words.u32(kBnd, 1).u32(kBndLength, 1);
}

sim::Board videoCamera()
{
    const sim::Board board = *sim::Board::named("video-camera");
    nameEveryOperation(board, false);
    return board;
}

/// A speed dome whose camera the ISP process, the video daemon and the lens process serve.
sim::Board videoDome()
{
    const sim::Board board = sim::Board::speedDome();
    nameEveryOperation(board, true);
    for (const char* channel : {sim::kIspBinder, sim::kVideoDaemonBinder, sim::kLensBinder})
        sim::BinderPeer{board, channel};
    return board;
}

} // namespace

const std::initializer_list<fuzz::Row> kVideoRows = {
    {.name = "video_input", .board = videoCamera, .answers = answers::BinderReplies, .calls = videoInput},
    {.name = "video_dome", .board = videoDome, .answers = answers::BinderReplies, .calls = videoInput},
    {.name = "video_traffic",
     .board = trafficCamera,
     .answers = answers::NodeRecords,
     .files = {"/var/custom/SysCaps", "/var/custom/SysConfig"},
     .calls = trafficCaps},
    {.name = "panorama",
     .board = sim::Board::ipCamera,
     .files = {"/var/tmp/avsp/camera0", "/var/tmp/avsp/camera1", "/var/tmp/avsp/other"},
     .calls = panorama},
    {.name = "video_sys_config",
     .board = sim::Board::ipCamera,
     .files = {"/var/custom/SysCaps", "/var/custom/SysConfig", "/mnt/mtd/Config/SysConfig1",
               "/mnt/backup/Config/SysConfig1"},
     .calls = sysConfig},
};
