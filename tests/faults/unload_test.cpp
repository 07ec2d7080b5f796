#include "sim/serial/link_peers.h"
#include "sim/serial/serial_ports.h"
#include "sim/storage/rtc.h"
#include "sim/video/panels.h"
#include "tests/test.h"

#include <kel/adapter.h>
#include <kel/alarm_box.h>
#include <kel/backup_boot.h>
#include <kel/boot_env.h>
#include <kel/channel_map.h>
#include <kel/coprocessor.h>
#include <kel/event.h>
#include <kel/flag_file.h>
#include <kel/flash.h>
#include <kel/fpga.h>
#include <kel/front_panel.h>
#include <kel/lens_link.h>
#include <kel/mcu.h>
#include <kel/misc.h>
#include <kel/net.h>
#include <kel/otp.h>
#include <kel/product.h>
#include <kel/record.h>
#include <kel/reserved_ram.h>
#include <kel/rtc.h>
#include <kel/sem_lock.h>
#include <kel/serial_map.h>
#include <kel/sram_file.h>
#include <kel/two_board.h>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

// Threads that outlive the unload run on while the shut-down steps do. Each step must leave a late caller a plain
// failure, or the service it still gives, and nothing freed or reused under it.
namespace {

constexpr int kDecoys = 16;
constexpr char kMcuNode[] = "/dev/kemMcu";
constexpr char kFpgaNode[] = "/dev/kemFpga";
constexpr uint32_t kGetResetKey = 0xc0044d03;
constexpr char kTwoBoardNode[] = "/dev/kemTwoEyesCom";
constexpr uint32_t kMcuNetLinkState = 0xc0044d1b;
constexpr uint32_t kTwoBoardDevType = 0xc0045409;
constexpr uint32_t kTwoBoardPeerState = 0xc0045405;
constexpr uint32_t kAdapterTestModule = 20;

std::string decoyPath(int index)
{
    return "/dev/decoy" + std::to_string(index);
}

/// Nodes opened after the step, which take every descriptor number that it gave up. A late call that still used one
/// of those numbers would reach a decoy.
class Decoys {
public:
    static void fit(const Board& board)
    {
        for (int i = 0; i < kDecoys; ++i)
            board.node(decoyPath(i));
    }

    explicit Decoys(const Board& board) : board_{board}
    {
        for (int i = 0; i < kDecoys; ++i)
            fds_.push_back(open(decoyPath(i).c_str(), O_RDWR));
        EXPECT_THAT(fds_, Each(Ge(0)));
    }
    ~Decoys()
    {
        for (const int fd : fds_)
            close(fd);
    }

    /// No late call sent a request to any of them, nor read, wrote or moved one.
    void expectUntouched() const
    {
        for (int i = 0; i < kDecoys; ++i) {
            EXPECT_THAT(board_.node(decoyPath(i)).calls(), IsEmpty()) << "descriptor " << fds_[i];
            EXPECT_EQ(lseek(fds_[i], 0, SEEK_CUR), 0) << "descriptor " << fds_[i];
            EXPECT_EQ(board_.readFile(decoyPath(i)), "") << "descriptor " << fds_[i];
        }
    }

private:
    Board board_;
    std::vector<int> fds_;
};

int registeredOtp()
{
    uint32_t registered = 9;
    uint32_t length = 0;
    const int status = KEL_otpCmd(OTP_CMD_IS_REGISTERED, nullptr, 0, &registered, &length);
    return status == OEC_SUCC && KEL_otpIsExist() == 0 ? static_cast<int>(registered) : -1;
}

int coprocessorPresent()
{
    CoprocInfo info{};
    return KEL_coprocGetInfo(&info) == 0 ? static_cast<int>(info.present) : -1;
}

int notifyEvent()
{
    const NotifierDesc desc{.name = "late", .type = EVENT_ZOOM};
    Notifier* notifier = nullptr;
    if (createNotifier(&desc, &notifier) != 0)
        return -2;
    const int status = NotifierNotify(notifier, EVENT_DONE);
    notifier->release(notifier);
    return status;
}

int writeLens()
{
    void* link = nullptr;
    if (KEL_commlenCreate(nullptr, &link) != 0)
        return -2;
    CommLenMsg msg{.commandCode = 1, .length = 1, .payload = {7}, .timeoutMs = 100, .answerWanted = 0};
    return KEL_commlenWrite(link, &msg);
}

int takeStartUpLock()
{
    const uint32_t number = SEM_LOCK_START_UP;
    SemLockHandle lock = nullptr;
    if (KEL_semLockCreate(&number, &lock) != 0)
        return -2;
    return KEL_semLock(lock) == 0 && KEL_semUnLock(lock) == 0 ? 0 : -1;
}

int readFlag()
{
    uint8_t value = 0;
    return KEL_getFlieFlag(0, &value);
}

int readHeatFlag()
{
    uint32_t flag = 0;
    return KEL_heatGetFlag(&flag);
}

int readRunTime()
{
    uint32_t time[8]{};
    return KEL_recordGetRunTime(time);
}

int holdMcu()
{
    McuObj* mcu = nullptr;
    if (KEL_mcuCreate(0, &mcu) != 0)
        return -1;
    return KEL_mcuDelete(mcu);
}

int readSerialMap()
{
    ComMapInfo map{};
    return KEL_comGetMapInfo(&map);
}

int readFlashInfo()
{
    FlashInfo info{};
    return KEL_getFlashInfo(&info);
}

int holdFpga()
{
    FpgaHandle fpga = nullptr;
    if (KEL_fpgaCreate(nullptr, &fpga) != 0)
        return -1;
    return KEL_fpgaDelete(fpga);
}

int readPeerState()
{
    uint32_t state = 0;
    return KEL_GetPeerDevState(1, &state);
}

int readTime()
{
    uint32_t time[RTC_TIME_WORDS]{};
    return KEL_rtcReadTime(time);
}

int readResetKey()
{
    uint32_t state = 0;
    return KEL_resetGetState(&state);
}

int createSramFile()
{
    const SramFileParam param{.pSramFileName = "/mnt/mtd/late", .options = {0, 1, 0}, .size = 4};
    SramFileHandle file = 0;
    return KEL_sramfileCreate(&param, &file);
}

int readChannel()
{
    ChnMapInfo info{};
    return KEL_chnMapGetInfo(0, &info);
}

int sendToSlave()
{
    struct {
        AdapterMsgHeader header{.nChipId = 1, .timeout = -1, .needReply = 1, .module = kAdapterTestModule, .length = 4};
        uint32_t word = 0;
    } message;
    return KEL_adapterMasterProc(&message.header);
}

struct LensOnPort3 {
    explicit LensOnPort3(const Board& board) : mcu{board, "/dev/ttyS3"} {}

    LensMcu mcu;
};

Board coprocessorCamera()
{
    const Board board = Board::ipCamera();
    board.writeFile("/usr/etc/config", "VERSION=V2.1\r\nCFGPATH_ORI^/mnt/co.cfg\n");
    board.writeFile("/mnt/co.cfg", "VERSION_CHIP=C7\nVERSION=V2.1.5\n");
    return board;
}

Board lensCamera()
{
    const Board board = Board::ipCamera();
    setSerialMap(board, {{.port = 0}, {.port = 1, .function = 1, .rs485 = true}, {.port = 3, .function = 22}});
    board.part<LensOnPort3>();
    return board;
}

Board fpgaCamera()
{
    const Board board = Board::ipCamera();
    board.node(kFpgaNode);
    return board;
}

Board miscCamera()
{
    const Board board = Board::ipCamera();
    board.node(kMiscNode).answer(kGetResetKey, words({1}));
    return board;
}

Board mcuCamera()
{
    const Board board = Board::ipCamera();
    board.node(kMcuNode).answer(kMcuNetLinkState, words({1, 1}));
    return board;
}

Board twoBoardCamera()
{
    const Board board = Board::ipCamera();
    board.node(kTwoBoardNode).answer(kTwoBoardDevType, words({1, 7, 0})).answer(kTwoBoardPeerState, words({0, 1}));
    return board;
}

Board twoChipCamera()
{
    const Board board = Board::twoChipCamera();
    board.chip(1).onBoot([] { KEL_adapterSlaveAttachProc([](AdapterMsgHeader*) { return 0; }, kAdapterTestModule); });
    return board;
}

/// A camera whose boot loader chose the backupV4 scheme, and whose upgrade a power cut ended.
Board upgradeCutShort()
{
    const Board board = Board::ipCamera();
    std::string line = "console=ttyS0,115200 mem=64M ";
    line.resize(123, 'x');
    board.writeFile("/proc/cmdline", line + " backupV4 root=/dev/mtdblock3 rootfstype=cramfs\n");
    const Ending cut = board.run([] {
        ASSERT_EQ(KEL_flashWriteBackUpFlag(0, 0, 0, 0x75), 0);
        endProcess(Ending::PowerCut);
    });
    EXPECT_EQ(cut, Ending::PowerCut);
    return board;
}

Board doorStation()
{
    return *Board::named("door-station");
}

/// A camera with an alarm box's bus.
Board alarmBox()
{
    const Board board = Board::ipCamera();
    board.node("/dev/kemMultipleAlarm");
    return board;
}

/// Opens the alarm box's node and lets it go.
int openAlarmBox()
{
    const uint32_t params = 0;
    MulAlmHandle* handle = nullptr;
    const int opened = KEL_MulAlmCreate(&params, &handle);
    if (opened == 0)
        KEL_MulAlmDestory(&params, handle);
    return opened;
}

struct Step {
    const char* name;
    int (*shutDown)();
    /// What a thread that outlives the unload calls.
    int (*lateCall)();
    int served; ///< Its result before the step.
    int late;   ///< And after.
    Board (*board)() = Board::ipCamera;
    /// The module's node, which no late call may reach.
    const char* node = nullptr;
    const char* process = kMainApplication;
};

/// Every step of the shut-down order, in that order. The library's functions are bound at their first call, so the
/// table holds lambdas that call them.
const Step kSteps[] = {
    {"otp", [] { return KEL_otpDeinit(); }, registeredOtp, -1, -1},
    {"coprocessor", [] { return KEL_coprocDeinit(); }, coprocessorPresent, 1, 0, coprocessorCamera},
    {"adapter hooks", [] { return KEL_adapterDeinit(); }, notifyEvent, 0, -1},
    {"lens link", [] { return KEL_commlenDeinit(); }, writeLens, 0, -1, lensCamera},
    {"lock semaphores", [] { return KEL_semLockDeinit(); }, takeStartUpLock, 0, 0},
    {"flag file", [] { return KEL_flagfileDeInit(); }, readFlag, 0, -1},
    {"network", [] { return KEL_netDeInit(); }, [] { return KEL_netLinkMcu(0); }, 0, -1, mcuCamera, kMcuNode},
    {"reserved RAM", [] { return KEL_MemDeinit(); }, readHeatFlag, 0, -1},
    {"device record", [] { return KEL_recordDeinit(); }, readRunTime, 0, -1, Board::ipCamera, kRecordNode},
    // The network module holds the micro-controller until its own step, which comes first.
    {"micro-controller", [] { return KEL_netDeInit() == 0 ? KEL_mcuDeinit() : -1; }, holdMcu, 0, 0, mcuCamera},
    {"serial map", [] { return KEL_comDeinit(); }, readSerialMap, 0, 0},
    {"flash", [] { return KEL_flashDeinit(); }, readFlashInfo, 0, 0},
    {"FPGA", [] { return KEL_fpgaDeinit(); }, holdFpga, 0, 0, fpgaCamera},
    {"two-board link", [] { return KEL_TwoEyesComDeInit(); }, readPeerState, 0, -1, twoBoardCamera, kTwoBoardNode},
    {"clock", [] { return KEL_rtcDeinit(); }, readTime, 0, -1, Board::ipCamera, kRtcNode},
    {"misc node", [] { return KEL_miscDeinit(); }, readResetKey, 0, -1, miscCamera, kMiscNode},
    {"SRAM files", [] { return KEL_sramfileDeInit(); }, createSramFile, 0, -1, Board::ipCamera, kSramFileNode},
    {"channel map", [] { return KEL_chnMapDeinit(); }, readChannel, 0, -1},
    {"identity", [] { return KEL_productDeinit(); }, [] { return KEL_productGetHwidInfo(HWID_CATEGORY); },
     PRODUCT_IP_CAMERA, -1},
    {"adapter", [] { return KEL_adapterPreDeinit(); }, sendToSlave, 0, -1, twoChipCamera},
    {"backup boot", [] { return KEL_aolDeInit(); }, [] { return KEL_aolNeedClearCount(); }, 0, 1, upgradeCutShort,
     nullptr, "Orvend"},
    {"LCD text panel", [] { return KEL_lcdDeinit(); }, [] { return KEL_LcdIsDevExist() + KEL_LcdClear(0); }, 0, -1,
     doorStation, kLcdNode},
    {"multiple alarm", [] { return KEL_MulAlmDeviceDeinit(); }, openAlarmBox, 0, -1, alarmBox, "/dev/kemMultipleAlarm"},
};

class Unload : public testing::TestWithParam<Step> {};

} // namespace

TEST_P(Unload, LeavesLateCallersAFailureAndNothingFreedOrReused)
{
    const Step& step = GetParam();
    const Board board = step.board();
    Decoys::fit(board);
    board.boot(step.process);
    ASSERT_EQ(step.lateCall(), step.served);

    ASSERT_EQ(step.shutDown(), 0);
    const Decoys decoys{board};
    if (step.node)
        board.node(step.node).forgetCalls();

    EXPECT_EQ(step.lateCall(), step.late);
    decoys.expectUntouched();
    if (step.node) {
        EXPECT_THAT(board.node(step.node).calls(), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(ShutDownSteps, Unload, testing::ValuesIn(kSteps), [](const auto& row) {
    std::string name;
    for (const char letter : std::string_view{row.param.name})
        name += std::isalnum(static_cast<unsigned char>(letter)) ? letter : '_';
    return name;
});

TEST(Unload, LeavesAHandedOutNameReadable)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setName("CAM-12");
    board.boot();
    const char* name = nullptr;
    ASSERT_EQ(KEL_productGetName(&name), 0);

    ASSERT_EQ(KEL_productDeinit(), 0);

    EXPECT_EQ(name, std::string("CAM-12"));
    EXPECT_EQ(KEL_isModel("CAM"), -1);
}
