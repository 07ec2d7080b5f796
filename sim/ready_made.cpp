// The ready-made boards, put together from the models of each area.
#include "sim/ready_made.h"
#include "sim/core/identity.h"
#include "sim/core/physical_memory.h"
#include "sim/core/video_config.h"
#include "sim/motion/lens_boards.h"
#include "sim/motion/motor_lens.h"
#include "sim/motion/ptz_boards.h"
#include "sim/net/links.h"
#include "sim/peripherals/face_board.h"
#include "sim/peripherals/finger_module.h"
#include "sim/peripherals/usb_finger.h"
#include "sim/peripherals/wifi_module.h"
#include "sim/serial/boot_loaders.h"
#include "sim/serial/mcu_chip.h"
#include "sim/serial/ptz_controller.h"
#include "sim/serial/serial_ports.h"
#include "sim/storage/flash.h"
#include "sim/storage/fpga_flash.h"
#include "sim/storage/rtc.h"
#include "sim/system/pstn_line.h"
#include "sim/system/watchdog.h"
#include "sim/video/binder_peer.h"
#include "sim/video/graphics.h"
#include "sim/video/input_devices.h"
#include "sim/video/panels.h"
#include "sim/video/traffic_camera.h"

#include <kel/product.h>
#include <kel/video_transport.h>

#include <iterator>

namespace sim {
namespace {

/// The binder peers of a camera's video input: the ISP process, the video daemon and the lens process.
constexpr uint32_t kCameraBinders = 0x43;
constexpr size_t kBinderFlagOffset = 32;
/// The first capability mask of a channel's configuration, and its bit of the capability getter.
constexpr size_t kFunctionsOffset = 16;
constexpr uint32_t kGetsCaps = 0x00000001;
constexpr uint16_t kNoFpgaVideoStandard = 255;

/// The STM32 of a camera, whose boot loader listens on the line of upgrade port 0.
struct Stm32OnPort1 {
    explicit Stm32OnPort1(const Board& board) : loader{board, "/dev/ttyS1"} {}

    Stm32BootLoader loader;
};

Board stm32Camera()
{
    const Board board = Board::ipCamera();
    board.part<Stm32OnPort1>();
    return board;
}

template <Flash::Kind kind>
Board cameraWith()
{
    const Board board = Board::ipCamera();
    board.part<Flash>().fit(kind);
    return board;
}

/// An IP camera whose eth0 is there before the library loads, as the Ethernet driver makes it, with the folders of
/// the network's settings files.
Board wiredCamera()
{
    const Board board = Board::ipCamera();
    board.makeFolder("/mnt/mtd/Config");
    board.makeFolder("/mnt/backup/Config");
    addNetLink("eth0", "side0");
    return board;
}

/// The lens's table of view angles, in hundredths of a degree, by zoom step: its count, then a step and the horizontal
/// and vertical angle of each entry.
Bytes lensAngleTable()
{
    constexpr uint32_t kEntries[][3] = {
        {0, 6000, 3400}, {250, 4400, 2500}, {500, 3000, 1700}, {750, 1800, 1000}, {1000, 800, 450}};
    Bytes table = words({uint32_t(std::size(kEntries))});
    for (const auto& entry : kEntries)
        table = join({table, words({entry[0], entry[1], entry[2]})});
    return table;
}

/// A zoom camera whose video input's peers run: the motor process reports its zoom, step range and focal length and
/// follows its messages, the others answer each request with its own bytes. Its lens's table of view angles is in
/// place.
Board videoCamera()
{
    constexpr uint32_t kSetsOptions = 0x00000100;
    // Words 16 to 18 of the configuration: the sensor's size, and its pixels' width in thousandths of a micrometre.
    constexpr size_t kSensorAt = 64;
    constexpr uint32_t kPixelWidth = 2900;
    // The capability bytes of the general options' white balance and rotation.
    constexpr size_t kWhiteBalanceCaps = 24;
    constexpr size_t kRotationCaps = 35;

    const Board board = Board::ipCamera();
    VideoConfig::Input& input = board.part<VideoConfig>().input(0);
    // Its object tells its capabilities and takes the general options.
    input.words.u32(kFunctionsOffset, kGetsCaps | kSetsOptions);
    input.words.u32(kBinderFlagOffset, kCameraBinders | VIDEO_BINDER_MOTOR);
    input.words.u32(kSensorAt, 1920).u32(kSensorAt + 4, 1080).u32(kSensorAt + 8, kPixelWidth);
    input.caps.u32(0, 1920).u32(4, 1080).u8(55, 1).u32(72, 0x21);
    input.caps.u8(kWhiteBalanceCaps, 1).u8(kRotationCaps, 1);
    // Half way along its 1000 zoom steps, at 4.8 mm; the other processes echo.
    board.part<MotorLens>().set({.zoomPosition = 0.5F, .zoomMaxStep = 1000, .focalLength = 4.8F});
    board.writeFile("/var/tmp/lensAngle.bin", lensAngleTable());
    return board;
}

/// The modules behind a door station's MCU: a lock board and a card reader, each with its version, and their list in
/// the MCU's capabilities.
void fitDoorStationModules(const Board& board)
{
    constexpr uint8_t kLockBoard = 3;
    constexpr uint8_t kCardReader = 5;
    McuChip& mcu = board.part<McuChip>();
    mcu.setCaps(Record{64}.u8(4, kLockBoard).u8(5, kCardReader).u8(6, 7));
    mcu.setModuleVersion(kLockBoard, 0, hex("01 02 00 07"));
    mcu.setModuleVersion(kCardReader, 0, hex("02 00 01 00"));
    mcu.setModules({Record{76}
                        .u8(1, 76)
                        .u8(2, 1)
                        .u8(3, 1)
                        .text(4, "lock board")
                        .text(24, "V1.2.7")
                        .u8(51, 0)
                        .text(52, "LB2024000117"),
                    Record{76}
                        .u8(1, 76)
                        .u8(2, 2)
                        .u8(3, 1)
                        .text(4, "card reader")
                        .text(24, "V2.0.1")
                        .u8(51, 0)
                        .text(52, "CR2024000342")});
}

/// A door station: one chip with one video channel, an IC-card reader on its micro-controller and a telephone line.
/// The areas of its panel, graphics, readers and line fit their parts here.
Board doorStation()
{
    constexpr uint8_t kDoorStationSoc = 53;
    const Board board = chipOf("DEMO-DOOR-STATION", PRODUCT_DOOR_STATION, kDoorStationSoc);
    setChannelMap(board, {{0, 0, kDoorStationSoc, 0, PRODUCT_DOOR_STATION}});
    board.part<VideoConfig>().input(0).words.u32(kBinderFlagOffset, kCameraBinders);
    fitDoorStationModules(board);
    // Its fingerprint node reports the USB module, which answers at its SCSI generic node with a finger on its
    // sensor, so that a program on the board can enrol and recognise it; a board with the module behind the MCU fits
    // AlgbrModule.
    board.part<UsbFingerModule>().placeFinger(1);
    // Two display panels with their LCD enable switch, the LCD text panel with its key, the LEDs and the five-direction
    // key, a touch screen and a USB mouse.
    board.part<DisplayPanels>().fit(0).fit(1);
    fitLcdPanel(board);
    fitLedsAndKeys(board);
    board.part<InputDeviceList>().list({{"DEMO Touchscreen", "event0"}, {"DEMO USB Mouse", "mouse0 event1"}});
    board.part<GraphicsNode>();
    // One video output, on the video daemon's channel.
    constexpr uint32_t kOutputChannel = 0x10;
    board.part<Identity>().setItem(HWID_VIDEO_OUTPUTS, 1);
    board.part<VideoConfig>().input(0).words.u32(kBinderFlagOffset, kCameraBinders | kOutputChannel);
    // A card stays held to the reader, so that a program's read of it ends.
    fitCardReader(board).holdCard(hex("04 a3 5c 19"));
    fitPstnLine(board);
    // Its face board: two alarm inputs and an output, a temperature and a humidity sensor and two LEDs, the coil
    // inputs, a card reader with no card held to it, and the USB state file.
    constexpr size_t kTemperatureSensors = 7, kLeds = 17, kHumiditySensors = 26;
    board.part<FaceBoardParts>().setCaps(
        Record{32}.u8(0, 2).u8(1, 1).u8(kTemperatureSensors, 1).u8(kLeds, 2).u8(kHumiditySensors, 1));
    return board;
}

/// The record that the Wi-Fi module reports of one device it hears.
Bytes heardDevice(uint32_t number, std::string_view mac)
{
    constexpr uint32_t kMacType = 0x4D414300;
    constexpr size_t kMacRecord = 172;
    Record body{kMacRecord};
    body.put(0, wireWords({number, 1, 6, 0x40})).text(28, mac).text(46, "00:00:00:00:00:00").text(64, "lobby");
    return join({wireWords({kMacType}), body});
}

/// A camera with the Wi-Fi collector module on its USB link, which is up. Sent the collect chain, the module reports
/// two devices.
Board wifiCamera()
{
    const Board board = Board::ipCamera();
    constexpr uint32_t kWifiCollectorPresent = 0xC0044D2A;
    board.node("/dev/kemMisc").answer(kWifiCollectorPresent, words({1}));
    fitUsbPipeDriver(board).reportOnChain(
        join({heardDevice(1, "a4:4e:5d:5c:00:01"), heardDevice(2, "3c:22:fb:10:9e:42")}));
    board.writeFile("/proc/osa_root/usb/usbData", "usbState:1\nusbDisconFlg:0\n");
    return board;
}

} // namespace

Board chipOf(std::string_view product, uint8_t category, uint8_t soc)
{
    const Board board = Board::bare();
    board.part<Identity>()
        .setName(product)
        .setItem(HWID_VIDEO_CHANNELS, 1)
        .setItem(HWID_SOC_TYPE, soc)
        .setItem(HWID_CATEGORY, category)
        .setItem(HWID_FPGA_VIDEO_STANDARD, kNoFpgaVideoStandard);
    board.node(kMiscNode);
    board.part<VideoConfig>();
    fitPowerControl(board);
    board.part<PhysicalMemory>();
    board.part<Rtc>();
    fitSramFiles(board);
    fitDeviceRecord(board);
    board.part<FpgaFlash>();
    board.part<Flash>().fit(Flash::Nand);
    fitSerialPorts(board);
    board.writeFile("/proc/cmdline", "console=ttyS0,115200 root=/dev/mtdblock3\n");
    // The kernel's counters: up for a day, a quarter of it busy; 128 MiB, of which 40 MiB are free.
    board.writeFile("/proc/stat", "cpu  1500000 0 660000 6480000 0 0 0 0 0 0\nctxt 912345678\nbtime 1700000000\n");
    board.writeFile("/proc/meminfo", "MemTotal:         131072 kB\nMemFree:           40960 kB\n");
    board.part<WatchdogTimer>();
    fitRebootRequest(board);
    return board;
}

Board Board::ipCamera()
{
    const Board board = chipOf("DEMO-IP-CAMERA", PRODUCT_IP_CAMERA, kMasterSoc);
    setChannelMap(board, {{0, 0, kMasterSoc, 0, PRODUCT_IP_CAMERA}});
    board.part<VideoConfig>().input(0).words.u32(kBinderFlagOffset, kCameraBinders);
    return board;
}

Board Board::twoChipMaster()
{
    const Board master = chipOf("DEMO-TWO-CHIP", PRODUCT_IP_CAMERA, kMasterSoc);
    master.part<Identity>().setChip(0, 2).setItem(HWID_HARDWARE_VERSION, 0x100);
    setChannelMap(master, {{0, 0, kMasterSoc, 0, PRODUCT_IP_CAMERA}, {1, 1, kSlaveSoc, 0, PRODUCT_IP_CAMERA}});
    master.part<VideoConfig>().input(0).words.u32(kBinderFlagOffset, kCameraBinders);
    return master;
}

Board Board::twoChipCamera()
{
    const Board master = twoChipMaster();
    const Board slave = chipOf("DEMO-TWO-CHIP-SLAVE", PRODUCT_IP_CAMERA, kSlaveSoc);
    slave.part<Identity>().setChip(1, 2).setItem(HWID_HARDWARE_VERSION, 0x200);
    slave.part<VideoConfig>().input(0).words.u32(kBinderFlagOffset, kCameraBinders);
    master.addChip(slave);
    return master;
}

Board Board::speedDome()
{
    const Board board = chipOf("DEMO-SPEED-DOME", PRODUCT_SPEED_DOME, kMasterSoc);
    setChannelMap(board, {{0, 0, kMasterSoc, 0, PRODUCT_SPEED_DOME}});
    // The dome's own controller is reached only through the PTZ-control process: port 1 is its virtual port.
    constexpr uint32_t kDomeFunction = 24;
    constexpr uint32_t kOverPtzChannel = 7;
    setSerialMap(board, {{.port = 0}, {.port = 1, .function = kDomeFunction, .busType = kOverPtzChannel}});
    fitDomeController(board);
    return board;
}

std::optional<Board> Board::named(std::string_view name)
{
    constexpr struct {
        std::string_view name;
        Board (*make)();
    } kBoards[] = {
        {"ip-camera", ipCamera},
        {"nand-camera", ipCamera},
        {"nor-camera", cameraWith<Flash::Nor>},
        {"emmc-camera", cameraWith<Flash::Emmc>},
        {"two-chip-camera", twoChipCamera},
        {"stm32-camera", stm32Camera},
        {"speed-dome", speedDome},
        {"wired-camera", wiredCamera},
        {"video-camera", videoCamera},
        {"lens-dome", lensDome},
        {"traffic-camera", trafficCameraBoard},
        {"motor-dome", motorDome},
        {"door-station", doorStation},
        {"wifi-camera", wifiCamera},
    };

    for (const auto& board : kBoards) {
        if (board.name == name)
            return board.make();
    }
    fputs("The ready-made boards:\n", stderr);
    for (const auto& board : kBoards)
        fprintf(stderr, "  %s\n", board.name.data());
    return std::nullopt;
}

} // namespace sim
