// The traffic camera's own video input: its sensor FPGA's registers and commands, the product's files, and the
// records and ids that callers hand to its message handlers.
#include "fuzz/answered.h"
#include "sim/core/physical_memory.h"
#include "sim/core/video_config.h"
#include "sim/video/traffic_camera.h"

#include <kel/video_input.h>
#include <kel/video_traffic.h>

#include <array>
#include <ctime>

FUZZ_ROWS(kTrafficRows);

namespace {

namespace answers = sim::fuzzed;

/// Ids and commands near the handlers' tables, so that most of them are ones the tables hold or border on.
constexpr uint32_t kIspIds = 0x2000;
constexpr uint32_t kDaemonCommands = 0x8000;
constexpr uint32_t kNearby = 0x3F;

void trafficInput(const sim::Board& /*board*/)
{
    VideoInputDesc desc{.channel = 0};
    VideoInput* object = nullptr;
    if (createVideoInput(&desc, &object) == 0 && object) {
        const uint32_t channel = fuzz::value() % 8;
        const auto isp = fuzz::given<std::array<uint8_t, VIDEOIN_2A_PARAM_SIZE>>();
        VIDEOIN_msghander_2A(&channel, isp->data(), kIspIds + (fuzz::value() & kNearby));
        const auto daemon = fuzz::given<std::array<uint8_t, VIDEOIN_VD_PARAM_SIZE>>();
        VIDEOIN_msghander_VD(&channel, daemon->data(), kDaemonCommands + (fuzz::value() & kNearby));
        const auto motor = fuzz::given<std::array<uint8_t, VIDEOIN_MOTOR_PARAM_SIZE>>();
        VIDEOIN_msghander_Motor(&channel, motor->data(), fuzz::value());
        object->release(object);
    }
    uint32_t standard = 0;
    getVideoInputStandard(nullptr, &standard);
}

/// Channel 0's object with every operation in its slots.
sim::Board everyOperation()
{
    const sim::Board board = sim::trafficCameraBoard();
    board.part<sim::VideoConfig>().input(0).words.u32(16, 0xFFFFFFFF).u32(20, 0xFFFFFFFF).u32(24, 0xFFFFFFFF);
    return board;
}

/// The FPGA's answers and the ISP's and motor's replies that the image operations read, with regions and a window
/// format from the input.
void trafficImage(const sim::Board& /*board*/)
{
    VideoInputDesc desc{.channel = 0};
    VideoInput* object = nullptr;
    if (createVideoInput(&desc, &object) != 0 || !object)
        return;
    const auto format = fuzz::given<VideoInFormat>();
    object->setFormat(object, &*format);
    const auto crop = fuzz::given<VideoInCrop>();
    object->setCropCfg(object, &*crop);
    const auto sensor = fuzz::given<VideoInSensorParam>();
    object->setSensorParam(object, &*sensor);
    const auto rects = fuzz::given<std::array<VideoInRect, VIDEO_IN_METERING_REGIONS>>();
    const VideoInMetering metering{uint8_t(fuzz::value()), uint8_t(fuzz::value() % 7), uint8_t(fuzz::value()),
                                   uint8_t(fuzz::value()), rects->data()};
    object->setMeteringMode(object, &metering);
    const VideoInStatisticsRegion statistics{rects->data(), uint8_t(fuzz::value() % (rects->size() + 1)), {}};
    object->setStatisticsRegion(object, &statistics);
    const auto halos = fuzz::given<std::array<VideoInKillHaloRegion, 2>>();
    object->setKillHalo(object, halos->data(), int32_t(fuzz::value() % 3));
    const auto windows = fuzz::given<std::array<VideoInRedLightWindow, 2>>();
    object->setRedLightAdjust(object, windows->data(), int32_t(fuzz::value() % 3));
    const auto flicker = fuzz::given<VideoInFlickerOptions>();
    object->setFlickerOptions(object, &*flicker);
    VideoInStatisticsInfo info{};
    info.index = uint8_t(fuzz::value());
    object->getStatisticsRegionInfo(object, &info);
    uint32_t state = 0;
    object->getSyncPhaseState(object, &state);
    std::array<VideoInIrisInfo, 20> iris{};
    int32_t count = int32_t(fuzz::value() % (iris.size() + 1));
    object->getIrisInfo(object, iris.data(), &count);
    VideoInFocusStatus focus{};
    object->getFocusStatus(object, &focus);
    const auto denoise = fuzz::given<VideoInFpgaDenoise>();
    object->setFpga3DDenoise(object, &*denoise);
    const VideoInDenoiseSelector selector{uint8_t(fuzz::value() % 16), uint8_t(fuzz::value() % 5)};
    VideoInDenoiseInfo named{};
    object->getDenoiseInfo(object, &selector, &named);
    object->release(object);
}

/// A traffic camera whose channel 0 has the general and preview options and the stored shutter mode.
sim::Board optionsCamera()
{
    const sim::Board board = sim::trafficCameraBoard();
    board.part<sim::VideoConfig>().input(0).words.u32(16, 0x100 | 0x80000).u32(20, 0x4000);
    board.makeFolder("/mnt/mtd/Config");
    board.makeFolder("/mnt/backup/Config");
    return board;
}

/// Options of any values, whose lists point to records and rectangles of any values too.
void trafficOptions(const sim::Board& /*board*/)
{
    VideoInputDesc desc{.channel = 0};
    VideoInput* object = nullptr;
    if (createVideoInput(&desc, &object) != 0 || !object)
        return;
    const auto rects = fuzz::given<std::array<VideoInRect, 8>>();
    auto videoParts = fuzz::given<VideoInPartWhiteBalance>();
    videoParts->regions = fuzz::value() % 4 == 0 ? nullptr : rects->data();
    auto pictureParts = fuzz::given<VideoInPartWhiteBalance>();
    pictureParts->regions = rects->data();
    auto picture = fuzz::given<VideoInSnapshotOptions>();
    picture->parts = fuzz::value() % 2 == 0 ? nullptr : pictureParts.get();
    auto snapshot = fuzz::given<VideoInSnapshotOptions>();
    snapshot->parts = nullptr;
    auto options = fuzz::given<VideoInOptions>();
    options->snapshot2 = fuzz::value() % 2 == 0 ? nullptr : picture.get();
    options->snapshot3 = fuzz::value() % 2 == 0 ? nullptr : snapshot.get();
    options->parts = fuzz::value() % 2 == 0 ? nullptr : videoParts.get();
    options->fishEye = nullptr;
    if (object->setOptions) {
        object->setOptions(object, options.get());
        object->setOptions(object, options.get());
    }
    const auto preview = fuzz::given<VideoInPreviewOptions>();
    if (object->setPreviewOptions)
        object->setPreviewOptions(object, preview.get());
    uint8_t mode = 0;
    if (object->getDoubleExposure)
        object->getDoubleExposure(object, &mode);
    object->release(object);
}

/// A traffic camera whose ISP publishes its status block, and whose channel 0 has both status queries.
sim::Board statusCamera()
{
    const sim::Board board = sim::trafficCameraBoard();
    board.part<sim::VideoConfig>().input(0).words.u32(16, 0x4000).u32(20, 0x1);
    return board;
}

/// The ISP's block as the status thread copies it, and the ISP's and the video daemon's answers to the queries.
void trafficStatus(const sim::Board& board)
{
    board.part<sim::IspStatusBlock>().answerFromInput();
    VideoInputDesc desc{.channel = 0};
    VideoInput* object = nullptr;
    if (createVideoInput(&desc, &object) != 0 || !object || !object->getStatus || !object->getVideoInPutStatus)
        return;
    VideoInStatus status{};
    object->getStatus(object, &status);
    std::array<uint8_t, 64> input{};
    object->getVideoInPutStatus(object, input.data());
    // Long enough for the thread to attach the block and copy it.
    constexpr timespec kCopied{1, 500'000'000};
    nanosleep(&kCopied, nullptr);
    object->getStatus(object, &status);
    object->release(object);
}

sim::Board dspCamera()
{
    const sim::Board board = sim::trafficCameraBoard();
    board.part<sim::TrafficDsp>();
    return board;
}

/// The boot information of the DSP's memory, its control block and mailbox, the PLL driver's answers and the video
/// daemon's, over a reservation, its release and low power.
void dspMemory(const sim::Board& board)
{
    const sim::PhysicalMemory& memory = board.part<sim::PhysicalMemory>();
    memory.answerFromInput(sim::TrafficDsp::kControlBlock, 8);
    memory.answerFromInput(sim::TrafficDsp::kMailbox, 8);
    VideoInputDesc desc{.channel = 0};
    VideoInput* object = nullptr;
    createVideoInput(&desc, &object);
    int system = 0;
    VIDEOIN_getMaxExtMemNRV(&system);
    void* block = VIDEOIN_exMallocNRV(&system, fuzz::value());
    // The lent block, or an address inside it.
    const uintptr_t address = reinterpret_cast<uintptr_t>(block) + (fuzz::value() & 1 ? 0 : 4096);
    VIDEOIN_exFreeNRV(&system, reinterpret_cast<void*>(address));
    VIDEOIN_exFreeNRV(&system, block);
    VIDEOIN_lowPowerNRV(&system);
}

} // namespace

const std::initializer_list<fuzz::Row> kTrafficRows = {
    {.name = "traffic_options",
     .board = optionsCamera,
     .answers = answers::NodeRecords,
     .files = {"/var/custom/SysCaps", "/var/custom/SysConfig", "/mnt/mtd/Config/SysConfig1",
               "/mnt/backup/Config/SysConfig1"},
     .calls = trafficOptions},
    {.name = "traffic_input",
     .board = sim::trafficCameraBoard,
     .answers = answers::NodeRecords,
     .files = {"/var/custom/SysCaps", "/var/custom/SysConfig"},
     .calls = trafficInput},
    {.name = "traffic_image",
     .board = everyOperation,
     .answers = answers::NodeRecords | answers::BinderReplies,
     .files = {"/var/custom/SysCaps", "/var/custom/SysConfig"},
     .calls = trafficImage},
    {.name = "traffic_status",
     .board = statusCamera,
     .answers = answers::SharedMemory | answers::BinderReplies,
     .calls = trafficStatus},
    {.name = "traffic_dsp",
     .board = dspCamera,
     .answers = answers::MemoryWords | answers::NodeRecords | answers::BinderReplies,
     .files = {"/proc/BootInfo/sysmem"},
     .calls = dspMemory},
};
