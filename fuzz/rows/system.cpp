// The system: the identity records and the misc node of the board's own driver, the boot's command line, the mounts and
// the flag files, the debug ring and the PTZ command ring that other processes write, and notifications.
#include "fuzz/answered.h"
#include "fuzz/rows/ports.h"
#include "sim/clock.h"
#include "sim/core/identity.h"
#include "sim/core/physical_memory.h"
#include "sim/core/video_config.h"
#include "sim/serial/ptz_controller.h"
#include "sim/serial/serial_ports.h"
#include "sim/system/devices.h"
#include "sim/system/media_memory.h"
#include "sim/system/otp.h"
#include "sim/video/binder_peer.h"

#include <kel/adc.h>
#include <kel/backup_boot.h>
#include <kel/category.h>
#include <kel/debug.h>
#include <kel/flag_file.h>
#include <kel/net.h>
#include <kel/notify.h>
#include <kel/otp.h>
#include <kel/product.h>
#include <kel/ptz_channel.h>
#include <kel/ptz_state.h>
#include <kel/reboot.h>
#include <kel/registers.h>
#include <kel/reserved_ram.h>
#include <kel/serial_map.h>
#include <kel/system.h>
#include <kel/utility.h>
#include <kel/video_transport.h>
#include <kel/watchdog.h>

#include <cctype>
#include <string>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

FUZZ_ROWS(kSystemRows);

namespace {

namespace answers = sim::fuzzed;

/// The processes whose files the input writes (process_files).
constexpr unsigned kFirstProcess = 4242;
constexpr unsigned kProcesses = 3;

/// A reboot ends the process, and so the run: the board refuses it, and the library goes on. It has a crypto chip.
sim::Board refusingReboots()
{
    const sim::Board board = sim::Board::ipCamera();
    sim::fitCryptChip(board, {.hwid = "HWID-OF-THE-CHIP", .language = "English", .userAttribute = 1});
    board.onSystemCall([](const std::string& call) { return call == "reboot" || call == "power off" ? -EPERM : 0; });
    return board;
}

void product(const sim::Board& /*board*/)
{
    // Start-up reads the identity records from the driver.
    KEL_productDeinit();
    KEL_productInit();
    for (int item = 0; item < 64; ++item)
        KEL_productGetHwidInfo(item);
    KEL_productGetHwidInfoByChip(fuzz::value() % 4, static_cast<int>(fuzz::value() % 64));
    KEL_productGetHwidInfoByChn(fuzz::value() % 16, static_cast<int>(fuzz::value() % 64));
    KEL_productGetCfgNum();
    ChipInfo chip{};
    KEL_getChipInfo(&chip);
    uint8_t mark = 0;
    KEL_getMasterSlaveMark(&mark);
    const char* name = nullptr;
    KEL_productGetName(&name);
    KEL_isModel(fuzz::text(32).c_str());
    KEL_checkProductType(fuzz::text(32).c_str());
    auto info = fuzz::room<ProductInfo>();
    KEL_productGetInfo(info.get());
    auto base = fuzz::room<ProductBaseCfg>();
    KEL_productGetBaseCfg(base.get());
    auto flash = fuzz::room<ExtFlashInfo>();
    KEL_getExtFlashInfo(flash.get());
    std::vector<uint8_t> room(fuzz::kRoom);
    KEL_getHwidExInfo(fuzz::value() % 64, room.data());
    uint32_t functions = 0;
    KEL_getFuncStatus(&functions);
    auto map = fuzz::room<ChnMapInfo>();
    KEL_getMapInfoByLogChn(fuzz::value() % 16, map.get());
    SensorExtCfg* sensors = nullptr;
    KEL_getSensorInfo(&sensors);
    KEL_printkeyGet();
    KEL_phwinfoGet();
}

/// The system object's calls that neither end the process nor start the watchdog.
void systemObject()
{
    // The object wants a description, though it reads none of it.
    static const uint32_t desc = 0;
    SystemWrapper* wrapper = nullptr;
    if (createSystemWrapper(&desc, &wrapper) != 0 || !wrapper)
        return;
    System_addRef(wrapper);
    std::vector<char> value(fuzz::kRoom);
    System_getBootParameter(wrapper, fuzz::text(32).c_str(), value.data(),
                            static_cast<int>(fuzz::value() % fuzz::kRoom));
    System_setBootParameter(wrapper, fuzz::text(32).c_str(), fuzz::text(64).c_str());
    System_getStartUpFlag(wrapper);
    System_setStartUpFlag(wrapper, fuzz::value() % 8);
    System_readCMOS(wrapper, fuzz::value() % 256, value.data(), fuzz::value() % 256);
    const std::vector<uint8_t> written = fuzz::bytes(fuzz::value() % 256);
    System_writeCMOS(wrapper, fuzz::value() % 256, written.data(), static_cast<uint32_t>(written.size()));
    auto time = fuzz::room<SystemTime>();
    System_rtcReadTime(wrapper, time.get());
    System_rtcWriteTime(wrapper, fuzz::given<SystemTime>().get());
    auto crypt = fuzz::room<SystemCryptInfo>();
    System_getCryptInfo(wrapper, crypt.get());
    uint32_t isSet = 0;
    System_getDeviceDistricts(wrapper, value.data(), &isSet);
    System_setDeviceDistricts(wrapper, fuzz::text(16).c_str());
    std::vector<SystemHwidEntry> chips(8);
    uint32_t count = fuzz::value() % 10;
    System_getHwidList(wrapper, chips.data(), &count);
    System_getDeviceBSN(wrapper, value.data());
    System_setDeviceBSN(wrapper, fuzz::text(40).c_str());
    System_getDeviceTracingCode(wrapper, value.data(), static_cast<int>(fuzz::value() % fuzz::kRoom));
    auto boot = fuzz::room<SystemBootConfig>();
    System_getBootConfig(wrapper, boot.get());
    System_setBootConfig(wrapper, fuzz::given<SystemBootConfig>().get());
    const auto backup = static_cast<uint8_t>(fuzz::value() % 3);
    System_sysBackupCtrl(wrapper, &backup);
    System_aolNeedWatchDog(wrapper);
    CustomMemoryOperator memory{};
    System_getCustomMemoryOperator(wrapper, &memory);
    const char* category = nullptr;
    System_getGateGoryByChn(fuzz::value() % 4, &category);
    // A short tone: the plain beeper is switched at its frequency for the whole of it.
    constexpr unsigned kMostToneMs = 40;
    if (wrapper->beep)
        wrapper->beep(wrapper, fuzz::value() % 2000, fuzz::value() % kMostToneMs);
    System_release(wrapper);
    System_release(wrapper);
}

/// The crypto chip's reads, into the caller's buffers, and the OTP commands.
void cryptChip()
{
    std::vector<uint8_t> room(fuzz::kRoom);
    CryptBuffer buffer{.data = room.data(), .length = fuzz::value() % fuzz::kRoom};
    KEL_cryptGetHwid(&buffer);
    buffer = {.data = room.data(), .length = fuzz::value() % fuzz::kRoom};
    KEL_cryptGetLanguage(&buffer);
    uint32_t attribute = 0;
    KEL_cryptGetUserAttr(&attribute);
    KEL_getLanguageInfo(reinterpret_cast<char*>(room.data()));
    KEL_otpIsExist();
    const std::vector<uint8_t> input = fuzz::bytes(fuzz::value() % 256);
    uint32_t outputLength = fuzz::value() % fuzz::kRoom;
    KEL_otpCmd(fuzz::value() % 16, input.data(), static_cast<uint32_t>(input.size()), room.data(), &outputLength);
}

void system(const sim::Board& /*board*/)
{
    systemObject();
    cryptChip();
    uint8_t flag = 0;
    for (int index = 0; index < 8; ++index)
        KEL_getFlieFlag(index, &flag);
    uint8_t config = 0;
    KEL_getDevicePara(&config);
    // The backup scheme that this boot runs under, from the marker files, the command line and the boot parameters.
    KEL_aolDeInit();
    KEL_aolInit();
    KEL_aolBackUpV4();
    KEL_aolNeedWthdog0();
    KEL_aolNeedWthdog2();
    KEL_OrvendProcess();
    KEL_aolGetBackUpVer();
    KEL_aolNeedWatchdog();
    KEL_aolNeedClearCount();
    KEL_isStrInFile(fuzz::text(40).c_str(), fuzz::text(20).c_str());
    KEL_matchAolFlag(fuzz::text(20).c_str());
}

/// A camera with the converters that a light sensor and the buttons hang on.
sim::Board adcBoard()
{
    const sim::Board board = sim::Board::ipCamera();
    board.node("/dev/kemAdc");
    board.node("/dev/kemLdr");
    return board;
}

/// The watchdog, started and fed through the free calls, its object and the system object, and stopped at the end:
/// the run is over before the board's clock could let it bite.
void watchdog()
{
    constexpr uint32_t kLeastPeriodMs = 1000;
    KEL_wdtSetPeriod(fuzz::value() % 2 == 0 ? 0 : kLeastPeriodMs + fuzz::value() % 60000);
    const uint32_t period = fuzz::value() % 3;
    KEL_wdtOpen(period == 0 ? WDT_STORED_PERIOD : (period - 1) * (kLeastPeriodMs + fuzz::value() % 60000));
    uint32_t time = 0;
    KEL_wdtTime(&time);
    KEL_wdtFeed(static_cast<int>(fuzz::value() % 5));
    if (Watchdog* object = nullptr; createWatchdog(&object) == 0 && object) {
        object->addRef(object);
        object->getCaps(object);
        object->setTime(object, fuzz::value());
        object->start(object);
        object->feed(object);
        object->stop(object);
        object->release(object);
    }
    static const uint32_t desc = 0;
    if (SystemWrapper* wrapper = nullptr; createSystemWrapper(&desc, &wrapper) == 0 && wrapper) {
        System_startWatchDogTimer(wrapper, kLeastPeriodMs + fuzz::value() % 60000);
        System_resetWatchDogTimer(wrapper);
        System_release(wrapper);
    }
    KEL_wdtStop();
    KEL_wdtClose();
}

void watchdogAndAdc(const sim::Board& /*board*/)
{
    watchdog();
    // Start-up reads the channels' descriptions from the drivers.
    KEL_adcInit();
    uint32_t count = 0;
    void* records = nullptr;
    KEL_adcGetCfgs(&count, &records);
    KEL_adcGetChnlInfo(&count);
    for (uint32_t id = 0; id < 4; ++id) {
        AdcHandle* handle = nullptr;
        if (KEL_adcCreate(&id, &handle) != 0 || !handle)
            continue;
        uint32_t state = 0;
        uint32_t record[2] = {};
        KEL_adcGetState(handle, &state);
        KEL_adcGetChValue(handle, record);
        KEL_adcGetType(handle, &state);
        KEL_adcGetBtnState(handle, &state);
        KEL_adcDelete(handle);
    }
    AdcParam param{.result = 0, .chId = fuzz::value() % 8};
    KEL_adcGetStateSoc(&param);
    KEL_adcGetValueSoc(&param);
    KEL_ldrGetState(&param);
    KEL_ldrGetValue(&param);
    KEL_adcGetStateMcu(&param);
}

/// What the other processes write into the debug ring: any bytes.
void debugRing(const sim::Board& /*board*/)
{
    static const bool started = KEL_dbgSrvInit() == 0;
    if (!started)
        return;
    constexpr key_t kRingKey = static_cast<key_t>(0x82129101);
    constexpr size_t kRingSize = 6824;
    if (const int id = shmget(kRingKey, kRingSize, 0); id >= 0) {
        void* ring = shmat(id, nullptr, 0);
        if (ring != reinterpret_cast<void*>(-1)) {
            fuzz::fillShared({static_cast<uint8_t*>(ring), kRingSize});
            shmdt(ring);
        }
    }
    constexpr const char* kModules[] = {"encDebug", "viscaDebug", "audioDebug", "ivfDebug", "afDebug", "lenDebug"};
    const uint32_t module = fuzz::value() % (std::size(kModules) + 1);
    KEL_dbgClientSendMsg(module < std::size(kModules) ? kModules[module] : fuzz::text(24).c_str(),
                         fuzz::text(700).c_str());
    KEL_dbgOsdDispEnable(fuzz::value() % 2);
    KEL_dbgOsdDispPrint(fuzz::value() % 16, "%s", fuzz::text(80).c_str());
    auto info = fuzz::room<DbgOsdDispInfo>();
    KEL_dbgGetOsdDispInfo(info.get());
    KEL_dbgOsdDispClear(fuzz::value() % 16);
}

/// The parts of the PTZ block that the PTZ process writes besides its semaphores: the queue's indexes and commands,
/// the positions, and the published states and byte queues.
constexpr std::pair<size_t, size_t> kPtzData[] = {{16, 20896}, {21408, 21476}, {21492, 21960}};

/// The wait for the dome state's lock.
constexpr int kTimeoutMs = 20;

/// What the application reads of the dome's state and lines, through the calls that choose the chip.
void readDomeState(ViscaCommHandle* channel, std::vector<uint8_t>& room)
{
    PtzAbsPos position{};
    KEL_getAbsPositon(channel, &position, kTimeoutMs);
    uint32_t alarm = 0;
    KEL_getAlarmIO(channel, &alarm, kTimeoutMs);
    PtzSwitchStatus switches{};
    KEL_getSwitchStatus(channel, &switches, kTimeoutMs);
    PtzNorthPosition north{};
    KEL_getNorthPosition(channel, &north, kTimeoutMs);
    PtzSetStatus status{};
    KEL_getPtzSetStatus(channel, &status, kTimeoutMs);
    PtzUpdateParam update{};
    KEL_getUpdataParam(channel, &update, kTimeoutMs);
    // Calls, and no pointers to the library's functions: the library is loaded after this program.
    KEL_readProtoData(channel, room.data(), static_cast<int>(fuzz::value() % room.size()));
    KEL_readProtoGpsData(channel, room.data(), static_cast<int>(fuzz::value() % room.size()));
    KEL_readPtzlogProtoData(channel, room.data(), static_cast<int>(fuzz::value() % room.size()));
    KEL_readPeripheralFuncData(channel, room.data(), static_cast<int>(fuzz::value() % room.size()));
}

void ptzRing(const sim::Board& /*board*/)
{
    static ViscaCommHandle* channel = [] {
        const ViscaCommDesc desc{.createFlag = 1, .channel = 0};
        ViscaCommHandle* made = nullptr;
        return KEL_commViscaInit(&desc, &made) == 0 ? made : nullptr;
    }();
    if (!channel || !channel->block)
        return;
    auto* block = reinterpret_cast<uint8_t*>(channel->block);
    for (const auto& [from, to] : kPtzData)
        fuzz::fillShared({block + from, to - from});
    PtzCmdRecord command{};
    KEL_commViscaGet(channel, &command);
    KEL_commViscaAck(channel, &command);
    // What the application reads of what the other side wrote; on this chip each call reads the block.
    std::vector<uint8_t> room(fuzz::kRoom);
    readDomeState(channel, room);
    const int count = static_cast<int>(fuzz::value() % fuzz::kRoom);
    const std::vector<uint8_t> sent = fuzz::bytes(fuzz::kRoom);
    KEL_updateProtoData(channel, sent.data(), count);
    KEL_wpsFuncGet();
    KEL_phyStatuscGet();
    // The application's side, on the same block: a command that waits for an answer nobody gives, and the
    // publications and readings through the calls that choose the chip.
    PtzCmdRecord sending{.command = fuzz::value(), .answerWanted = fuzz::value() % 2, .timeoutMs = kTimeoutMs};
    KEL_commViscaSend(channel, &sending);
    KEL_updateAbsPositon(channel, fuzz::given<PtzAbsPos>().get(), kTimeoutMs);
    KEL_updatePatternProgress(channel, fuzz::given<PtzPatternProgress>().get(), kTimeoutMs);
    KEL_updateAlarmIO(channel, fuzz::value(), kTimeoutMs);
    KEL_updateSwitchStatus(channel, fuzz::given<PtzSwitchStatus>().get(), kTimeoutMs);
    KEL_updateNorthPosition(channel, fuzz::given<PtzNorthPosition>().get(), kTimeoutMs);
    KEL_updatePtzSetStatus(channel, fuzz::given<PtzSetStatus>().get(), kTimeoutMs);
    KEL_putUpdateParam(channel, fuzz::given<PtzUpdateParam>().get(), kTimeoutMs);
    const uint32_t phy = fuzz::value();
    KEL_phyStatusSet(channel, &phy);
    KEL_wpsFuncSet(channel);
    readDomeState(channel, room);
}

/// A speed dome whose PTZ-control process answers from the input, with each of the dome's lines on a port.
sim::Board domeWithLines()
{
    const sim::Board board = sim::Board::speedDome();
    sim::setSerialMap(board, {{.port = 0},
                              {.port = 1, .function = COM_FUNCTION_DOME, .busType = COM_BUS_PTZ_CHANNEL},
                              {.port = 2, .function = COM_FUNCTION_PTZ_LOG, .busType = COM_BUS_PTZ_CHANNEL},
                              {.port = 3, .function = COM_FUNCTION_PERIPHERAL, .busType = COM_BUS_PTZ_CHANNEL},
                              {.port = 4, .function = COM_FUNCTION_GPS, .busType = COM_BUS_PTZ_CHANNEL}});
    return board;
}

/// The application's side of the dome: commands, the dome's state, and its lines as serial ports.
void ptzController(const sim::Board& /*board*/)
{
    static ViscaCommHandle* channel = [] {
        const ViscaCommDesc desc{.createFlag = 0, .channel = 0};
        ViscaCommHandle* made = nullptr;
        return KEL_commViscaInit(&desc, &made) == 0 ? made : nullptr;
    }();
    if (!channel)
        return;
    // The process takes a command within its poll, so a short wait for the answer is enough.
    constexpr int kAnswerMs = 4 * sim::PtzController::kPollMs;
    for (uint32_t turn = fuzz::value() % 4; turn > 0; --turn) {
        PtzCmdRecord command{.command = fuzz::value() % 256, .answerWanted = 1, .timeoutMs = kAnswerMs};
        const std::vector<uint8_t> params = fuzz::bytes(sizeof command.params);
        std::ranges::copy(params, command.params);
        KEL_commViscaSend(channel, &command);
    }
    std::vector<uint8_t> room(fuzz::kRoom);
    readDomeState(channel, room);

    // A line's write waits for no answer: the process takes it at its next poll, and answers on the line.
    static const std::vector<CommPort*> ports = fuzz::makePorts({1, 2, 3, 4});
    fuzz::usePort(ports, 2 * sim::PtzController::kPollMs);
}

void notify(const sim::Board& /*board*/)
{
    const NotifyKey key = fuzz::value();
    NotifyAuthor author{};
    const std::vector<uint8_t> record = fuzz::bytes(sizeof author);
    memcpy(&author, record.data(), sizeof author);
    const std::vector<uint8_t> data = fuzz::bytes(fuzz::kRoom);
    KEL_notifyData(key, author);
    KEL_updateSthByKey(key, data.data(), fuzz::value() % fuzz::kRoom);
    KEL_cancelNotifyData(key, author);
    NotifyBndCaps caps{};
    KEL_notifyGetBndCaps(&caps);
    KEL_notifySendAdc(fuzz::value() % 4, data.data(), static_cast<uint8_t>(fuzz::value()), 0);
}

/// A camera with the one-time-programmable memory's controller behind /dev/mem.
sim::Board otpCamera()
{
    const sim::Board board = sim::Board::ipCamera();
    board.attach<sim::Otp>("/dev/mem", board);
    return board;
}

/// A tracing code as the caller writes it: 64 digits, 0 or 1, from two words of the input.
std::string tracingCode()
{
    std::string code;
    for (int word = 0; word < 2; ++word) {
        const uint32_t bits = fuzz::value();
        for (int bit = 31; bit >= 0; --bit)
            code += static_cast<char>('0' + ((bits >> bit) & 1));
    }
    return code;
}

void otpController(const sim::Board& /*board*/)
{
    constexpr int kCodeLength = 64;
    static const uint32_t desc = 0;
    SystemWrapper* wrapper = nullptr;
    if (createSystemWrapper(&desc, &wrapper) != 0 || !wrapper)
        return;
    std::vector<char> code(fuzz::kRoom);
    System_getDeviceTracingCode(wrapper, code.data(), kCodeLength);
    System_setDeviceTracingCode(wrapper, tracingCode().c_str());
    System_getDeviceTracingCode(wrapper, code.data(), static_cast<int>(fuzz::value() % (2 * kCodeLength)));
    System_release(wrapper);
}

/// The reserved RAM's flags, as the last life of the board or another process left them, and the registers.
void reservedRam(const sim::Board& board)
{
    // The flags stand at the start of the region or of its second page, whichever the region's size gives; only
    // those words come from the input, so that most of it is left for the calls' arguments.
    constexpr size_t kFlagsSize = 96;
    constexpr uint32_t kSecondPage = 4096;
    constexpr int kDayModes = 16;
    const sim::PhysicalMemory& memory = board.part<sim::PhysicalMemory>();
    memory.answerFromInput(sim::PhysicalMemory::kReservedStart, kFlagsSize);
    memory.answerFromInput(sim::PhysicalMemory::kReservedStart + kSecondPage, kFlagsSize);
    KEL_MemInit();
    uint32_t word = 0;
    KEL_getPowerOffFlag(&word);
    KEL_getUserTicks(&word);
    KEL_heatGetFlag(&word);
    KEL_getStartUpFlag();
    getStartUpFlag();
    uint8_t modes[kDayModes]{};
    KEL_memGetDayModeFlag(modes, static_cast<int>(fuzz::value() % (kDayModes + 2)));
    KEL_setStartUpFlag(static_cast<uint8_t>(fuzz::value()));
    KEL_memSetDayModeFlag(modes, static_cast<int>(fuzz::value() % (kDayModes + 2)));
    KEL_setShutDownFlag(fuzz::value());
    KEL_heatSetFlag();
    const uint32_t address = fuzz::value() & ~3U;
    memory.answerFromInput(address, sizeof word);
    readReg(address, &word);
    readReg32(address, &word);
}

/// The folder whose tree the removal calls walk; every path that they get lies inside it.
constexpr char kRemovalRoot[] = "/mnt/mtd/Config/removal";
constexpr char kKeepList[] = "/var/tmp/keepList";
constexpr char kResetDirs[] = "/var/tmp/resetDirs";

/// A name from the input that stays in its folder: no "/" and no "..", but the wildcards of a keep-list.
std::string inputName(size_t most = 12)
{
    std::string name = fuzz::text(most);
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '*' && c != '?' && c != '-')
            c = '_';
    }
    return name.empty() ? "a" : name;
}

std::string inRemovalTree()
{
    return std::string{kRemovalRoot} + "/" + inputName();
}

/// Files, folders, a link that points out of the tree and a named pipe, with names from the input.
void plantRemovalTree(const sim::Board& board)
{
    board.makeFolder(kRemovalRoot);
    board.writeFile("/mnt/mtd/Config/outside", "kept");
    for (uint32_t entry = 1 + fuzz::value() % 6; entry > 0; --entry) {
        const std::string path = inRemovalTree();
        if (board.exists(path))
            continue;
        switch (fuzz::value() % 4) {
        case 0:
            board.makeFolder(path);
            board.writeFile(path + "/" + inputName(), "x");
            break;
        case 1:
            symlink("/mnt/mtd/Config/outside", board.path(path).c_str());
            break;
        case 2:
            mkfifo(board.path(path).c_str(), 0600);
            break;
        default:
            board.writeFile(path, "x");
            break;
        }
    }
}

/// The removal of files for a reset: a keep-list that the input writes, reset folders that it names inside the tree,
/// and the plain deletions.
void fileRemoval(const sim::Board& board)
{
    plantRemovalTree(board);
    std::string resetDirs;
    for (uint32_t line = 1 + fuzz::value() % 3; line > 0; --line)
        resetDirs += (fuzz::value() % 4 == 0 ? std::string{kRemovalRoot} : inRemovalTree()) + "\n";
    board.writeFile(kResetDirs, resetDirs);
    WhiteFileDes keep{};
    if (creatWhiteFileDes(kKeepList, &keep) == 0) {
        if (WhiteFileDes dirs{}; creatWhiteFileDes(kResetDirs, &dirs) == 0) {
            dealWhiteFileDes(&dirs, &keep);
            destroyWhiteFileDes(&dirs);
        }
        traverseMatchWhiteFile(inRemovalTree().c_str(), &keep);
        destroyWhiteFileDes(&keep);
    }
    KEL_deleteConfig(fuzz::value() % 2 == 0 ? kRemovalRoot : inRemovalTree().c_str());
    KEL_deleteFile(inRemovalTree().c_str());
    KEL_deleteFile(kRemovalRoot);
}

/// The kernel's files of other processes: their state and parents, and their names.
void processFiles(const sim::Board& /*board*/)
{
    auto info = fuzz::room<ProcStatInfo>();
    getpid_info(kFirstProcess + fuzz::value() % kProcesses, info.get(), static_cast<int>(fuzz::value() % 4));
    kill_SSHD();
}

} // namespace

/// A speed dome of the family whose size query walks the media listing furthest: the buf zones, and the anonymous
/// zone's blocks. Its video daemon gives the memory up.
sim::Board mediaDome()
{
    const sim::Board board = sim::Board::ipCamera();
    board.part<sim::Identity>().setItem(5, 54).setItem(19, 3);
    board.part<sim::VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_VIDEO_DAEMON);
    board.part<sim::MediaMemory>();
    const sim::BinderPeer daemon{board, sim::kVideoDaemonBinder};
    return board;
}

/// The media driver's listing, as it stands when an upgrade asks for memory.
void mediaMemory(const sim::Board& /*board*/)
{
    static SystemWrapper* object = [] {
        VIDEOINPUT_openBinders(0);
        SystemWrapper* made = nullptr;
        const uint32_t description = 0;
        createSystemWrapper(&description, &made);
        return made;
    }();
    const uint32_t size = System_getMaxExtMem(object);
    // The mapping is the upgrade's until the reboot; here the next input's would pile up on it.
    if (void* mapped = System_exMalloc(object, 1); mapped && size != 0 && size != UINT32_MAX)
        munmap(mapped, size);
}

const std::initializer_list<fuzz::Row> kSystemRows = {
    {.name = "product",
     .board = sim::Board::ipCamera,
     .answers = answers::NodeRecords,
     .calls = product,
     .inChild = true},
    {.name = "system",
     .board = refusingReboots,
     .answers = answers::NodeRecords,
     .files = {"/proc/cmdline", "/proc/mounts", "/proc/BootInfo/bootpara", "/var/tmp/BootInfo/bootpara",
               "/mnt/mtd/flgFile", "/var/aolFromBackUpV4", "/var/powerOffBackUpV4", "/mnt/mtd/bootConfig",
               "/mnt/mtd/Config/deviceInfo", "/var/custom/SysConfig", "/var/custom/SysCaps"},
     .calls = system},
    {.name = "watchdog_adc",
     .board = adcBoard,
     .answers = answers::NodeRecords,
     .calls = watchdogAndAdc,
     .inChild = true},
    {.name = "debug_ring", .board = sim::Board::ipCamera, .calls = debugRing},
    {.name = "ptz_ring", .board = sim::Board::ipCamera, .calls = ptzRing},
    {.name = "ptz_controller", .board = domeWithLines, .answers = answers::PtzControl, .calls = ptzController},
    {.name = "notify",
     .board = [] { return *sim::Board::named("video-camera"); },
     .answers = answers::BinderReplies,
     .calls = notify},
    {.name = "otp_controller", .board = otpCamera, .answers = answers::MemoryWords, .calls = otpController},
    {.name = "reserved_ram", .board = sim::Board::ipCamera, .answers = answers::MemoryWords, .calls = reservedRam},
    {.name = "file_removal", .board = sim::Board::ipCamera, .files = {kKeepList}, .calls = fileRemoval},
    {.name = "process_files",
     .board = sim::Board::ipCamera,
     .files = {"/proc/4242/stat", "/proc/4243/stat", "/proc/4244/stat", "/proc/4242/comm", "/proc/4243/comm"},
     .calls = processFiles},
    {.name = "media_memory", .board = mediaDome, .files = {"/proc/media-mem"}, .calls = mediaMemory},
};
