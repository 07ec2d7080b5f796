// The board's smaller devices and stores: the coprocessor's state, the alarm inputs and the air-quality sensor, the
// FPGA, registers, the semaphore locks, rings, the upgrade message queue, install files, the channel and port maps,
// the peripheral description, the video configuration records, the SRAM files and the lens calibration files.
#include "sim/system/devices.h"
#include "fuzz/answered.h"
#include "sim/core/identity.h"

#include <kel/alarm.h>
#include <kel/channel_map.h>
#include <kel/coprocessor.h>
#include <kel/fifo.h>
#include <kel/fpga.h>
#include <kel/install.h>
#include <kel/ipc_msg.h>
#include <kel/lens_flash.h>
#include <kel/peripheral_desc.h>
#include <kel/product.h>
#include <kel/registers.h>
#include <kel/sem_lock.h>
#include <kel/sram_file.h>
#include <kel/video_config.h>

#include <sys/ipc.h>
#include <sys/msg.h>
#include <vector>

FUZZ_ROWS(kDeviceRows);

namespace {

namespace answers = sim::fuzzed;

/// A camera with a coprocessor module, whose version files and shared state the input writes.
sim::Board coprocessorBoard()
{
    const sim::Board board = sim::Board::ipCamera();
    board.writeFile("/usr/etc/config", "VERSION=V2.1\r\nCFGPATH_ORI^/mnt/co.cfg\n");
    board.writeFile("/mnt/co.cfg", "VERSION_CHIP=C7\nVERSION=V2.1.5\n");
    return board;
}

void coprocessor(const sim::Board& /*board*/)
{
    KEL_coprocDeinit();
    KEL_coprocInit();
    auto info = fuzz::room<CoprocInfo>();
    KEL_coprocGetInfo(info.get());
    auto state = fuzz::room<CoprocState>();
    KEL_coprocGetState(state.get());
    KEL_coprocSetState(fuzz::given<CoprocState>().get());
    KEL_coprocGetState(state.get());
}

/// A door station with alarm inputs and outputs, and an air-quality sensor.
sim::Board alarmBoard()
{
    const sim::Board board = sim::Board::ipCamera();
    board.part<sim::Identity>().setItem(HWID_CATEGORY, PRODUCT_DOOR_STATION);
    board.part<sim::Alarms>();
    board.node("/dev/kemAirQuality");
    return board;
}

void alarm(const sim::Board& board)
{
    // A door station's read waits until the inputs differ from what it gave last. The driver's answers come from the
    // input while it lasts; the input also says when, on the board's clock, the inputs change, and to what, so that
    // the wait ends once it is used up.
    static uint32_t lastGiven = 0;
    constexpr uint32_t kMostWaitMs = 2000;
    const uint32_t inputs = fuzz::value();
    board.part<sim::Alarms>().changeInputs(inputs != lastGiven ? inputs : ~inputs, fuzz::value() % kMostWaitMs);
    uint32_t state = 0;
    if (KEL_alarmGet(&state) == 0)
        lastGiven = state;
    uint32_t outputs[2] = {fuzz::value(), fuzz::value()};
    KEL_alarmSet(outputs);
    KEL_alarmSetPirThr(fuzz::given<PirThreshold>().get());
    std::vector<uint8_t> mix = fuzz::bytes(fuzz::kRoom);
    KEL_mixAlarmSet(mix.data());
    // The sensor wants a description, though it reads none of it.
    static const uint32_t desc = 0;
    AirQualityHandle* sensor = nullptr;
    if (KEL_airQualityCreate(&desc, &sensor) != 0 || !sensor)
        return;
    auto sample = fuzz::room<AirQualitySample>();
    KEL_airQualitySample(sensor, sample.get());
    KEL_airQualityDelete(sensor);
}

/// A camera with an FPGA.
sim::Board fpgaBoard()
{
    const sim::Board board = sim::Board::ipCamera();
    board.node("/dev/kemFpga");
    return board;
}

void fpga(const sim::Board& /*board*/)
{
    FpgaHandle handle = nullptr;
    if (KEL_fpgaCreate(nullptr, &handle) != 0 || !handle)
        return;
    std::vector<uint8_t> record(fuzz::kRoom);
    for (uint32_t command = 0; command < FPGA_CMD_COUNT; ++command) {
        const std::vector<uint8_t> given = fuzz::bytes(sizeof(FpgaPortValue));
        std::ranges::copy(given, record.begin());
        KEL_fpgaSetConfig(handle, command, record.data());
        KEL_fpgaGetConfig(handle, command, record.data());
    }
    const uint32_t address = fuzz::value();
    uint32_t value = fuzz::value();
    KEL_fpgaSetRegValue(handle, address, &value);
    KEL_fpgaGetRegValue(handle, address, &value);
    KEL_fpgaDelete(handle);
}

void registers(const sim::Board& /*board*/)
{
    uint32_t value = 0;
    const uint32_t address = fuzz::value();
    readReg(address, &value);
    readReg32(address, &value);
    uint32_t offset = 0;
    uint32_t length = 0;
    if (void* mapped = _memMap(fuzz::value(), fuzz::value() % fuzz::kRoom, &offset, &length))
        _memUnmap(mapped, offset, length);
}

void semLock(const sim::Board& /*board*/)
{
    KEL_semLockInit();
    const uint32_t number = fuzz::value() % (SEM_LOCK_COUNT + 1);
    SemLockHandle lock = nullptr;
    if (KEL_semLockCreate(&number, &lock) != 0 || !lock)
        return;
    KEL_semLock(lock);
    KEL_semGetVal(lock);
    KEL_semUnLock(lock);
    KEL_semLockDelete(lock);
}

void fifo(const sim::Board& /*board*/)
{
    constexpr unsigned kMostRing = 8192;
    Fifo* ring = fifo_alloc(fuzz::value() % kMostRing);
    if (!ring)
        return;
    std::vector<uint8_t> room(kMostRing);
    for (int turn = 0; turn < 8; ++turn) {
        const std::vector<uint8_t> data = fuzz::bytes(fuzz::value() % kMostRing);
        __fifo_put(ring, data.data(), static_cast<unsigned>(data.size()));
        __fifo_get(ring, room.data(), fuzz::value() % kMostRing);
    }
    fifo_free(ring);
}

constexpr char kUpgradeKey[] = "/var/upgrade.key";
constexpr long kFromPeer = 4;

sim::Board upgradeQueueBoard()
{
    const sim::Board board = sim::Board::ipCamera();
    board.writeFile(kUpgradeKey, "");
    return board;
}

/// The upgrade helper's one-byte answers, queued before the library asks for them.
void queuePeerAnswers(const IpcMsgDesc& desc)
{
    const int queue = msgget(ftok(desc.path, static_cast<int>(desc.projectId)), 0);
    if (queue < 0)
        return;
    const std::vector<uint8_t> answered = fuzz::bytes(fuzz::value() % 16);
    for (const uint8_t answer : answered) {
        struct {
            long type;
            uint8_t text[1];
        } message{.type = kFromPeer, .text = {answer}};
        msgsnd(queue, &message, sizeof message.text, IPC_NOWAIT);
    }
}

void upgradeQueue(const sim::Board& /*board*/)
{
    const IpcMsgDesc desc{.path = kUpgradeKey, .projectId = 1, .create = 1};
    QX_PAL_MsgInterface* queue = nullptr;
    if (createIpcMsg(&desc, &queue) != 0 || !queue)
        return;
    queue->addRef(queue);
    uint32_t size = 0;
    KEL_upgradeMsgCaps(&size);
    const std::vector<uint8_t> data = fuzz::bytes(fuzz::value() % 300);
    KEL_upgradeMsgSend(data.data(), static_cast<uint32_t>(data.size()));
    queuePeerAnswers(desc);
    KEL_upgradeMsgLengthSend(fuzz::value());
    queuePeerAnswers(desc);
    KEL_upgradeMsgDataSend(data.data(), static_cast<uint32_t>(data.size()));
    queuePeerAnswers(desc);
    KEL_upgradeMsgEndRecv();
    queue->release(queue);
}

void install(const sim::Board& /*board*/)
{
    InstallParser* parser = nullptr;
    const int desc = 0;
    if (createInstallParser(&desc, &parser) != 0 || !parser)
        return;
    std::string text = fuzz::text(fuzz::kRoom);
    std::string devices = fuzz::text(fuzz::kRoom);
    parser->LoadInstallFile(parser, text.data(), devices.data());
    for (int index = 0; index < 16; ++index) {
        auto device = fuzz::room<InstallDevice>();
        auto command = fuzz::room<InstallCommand>();
        parser->GetSupportedDevice(parser, index, device.get());
        parser->GetCommand(parser, index, command.get());
    }
    parser->release(parser);
}

void channelMap(const sim::Board& /*board*/)
{
    KEL_chnMapDeinit();
    KEL_chnMapInit();
    KEL_commMapDeinit();
    KEL_commMapInit();
    const unsigned total = KEL_chnMapGetTotalNum();
    KEL_chnMapGetLocalNum();
    for (unsigned channel = 0; channel <= total && channel < 64; ++channel) {
        auto info = fuzz::room<ChnMapInfo>();
        KEL_chnMapGetInfo(channel, info.get());
    }
    uint32_t valid = 0;
    KEL_commMapGetValid(&valid);
    std::vector<uint8_t> room(fuzz::kRoom);
    for (unsigned kind = 0; kind < 4; ++kind) {
        KEL_commMapGetPhyChnNum(kind, room.data());
        KEL_commMapGetPhyChnInfo(kind, room.data());
    }
    KEL_commMapGetAddress(fuzz::value() % 64, room.data());
    KEL_commMapGetPhyChn(fuzz::value() % 256, room.data());
}

void peripheralDesc(const sim::Board& /*board*/)
{
    uint32_t value = 0;
    uint32_t outputs = 0;
    for (uint32_t field = 0; field < 32; ++field)
        KEL_getPeripheralType(field, &value);
    KEL_getPeripheralSellType(&value);
    KEL_getCvbsType(&value);
    KEL_getPeripheralAlarm(&value, &outputs);
    auto ir = fuzz::room<SmartIrCfg>();
    KEL_getPeripheralIrType(ir.get());
    auto caps = fuzz::room<LightingControlCaps>();
    KEL_getPeripheralLampCaps(fuzz::value() % 8, caps.get());
    auto lamps = fuzz::room<MixLampCfgs>();
    KEL_getPeripheralLampType(lamps.get());
    KEL_getPeripheralPtzflag(&value);
    KEL_getPeripheralTamoflag(&value);
    KEL_getPeripheralUsbflag(&value);
    const std::string text = fuzz::text(128);
    KEL_peripheralParserByBase(text.c_str(), static_cast<uint32_t>(text.size() + 1), fuzz::value() % 32,
                               fuzz::value() % 37);
}

void videoConfig(const sim::Board& /*board*/)
{
    // Start-up reads the records of each channel and chip from the driver.
    KEL_configInit();
    for (unsigned channel = 0; channel < 4; ++channel) {
        auto vin = fuzz::room<VinCfg>();
        KEL_configGetVinCfg(channel, vin.get());
        VinCfg* kept = nullptr;
        KEL_videoGetConfigByChn(channel, &kept);
        auto vout = fuzz::room<VoutCfg>();
        KEL_configGetVoutCfg(channel, vout.get());
        VoutCfg* keptOut = nullptr;
        KEL_getVoutConfigByChn(channel, &keptOut);
    }
    VinCfg* all = nullptr;
    KEL_videoGetConfig(&all);
    VoutCfg* allOut = nullptr;
    KEL_getVoutConfig(&allOut);
    FaceboardCfg* faceboard = nullptr;
    KEL_getFaceboardCfg(&faceboard);
    KEL_getKEMFacebdCfg(&faceboard);
}

void sramFiles(const sim::Board& /*board*/)
{
    KEL_sramfileInit();
    const std::string name = "/mnt/mtd/" + fuzz::text(24);
    const SramFileParam param{.pSramFileName = name.c_str(),
                              .options = {fuzz::value(), fuzz::value(), fuzz::value()},
                              .size = fuzz::value() % fuzz::kRoom};
    SramFileHandle file = 0;
    if (KEL_sramfileCreate(&param, &file) != 0)
        return;
    std::vector<uint8_t> room = fuzz::bytes(fuzz::kRoom);
    for (int turn = 0; turn < 2; ++turn) {
        const SramFileTransfer transfer{
            .buffer = room.data(), .length = fuzz::value() % fuzz::kRoom, .offset = fuzz::value(), .reserved = {}};
        KEL_sramFileWrite(file, &transfer);
        KEL_sramFileRead(file, &transfer);
    }
    KEL_sramfileDelete(file);
}

void lensFlash(const sim::Board& /*board*/)
{
    LenFlash_t* lens = nullptr;
    const int desc = 0;
    if (createRawLenFlash(&desc, &lens) != 0 || !lens)
        return;
    LenFlashCaps caps{};
    lens->getCaps(lens, &caps);
    const std::string name = fuzz::text(24);
    const std::vector<uint8_t> data = fuzz::bytes(fuzz::value() % fuzz::kRoom);
    lens->write(lens, name.c_str(), data.data(), static_cast<int>(data.size()));
    lens->read(lens, name.c_str(), "/var/tmp");
    lens->read(lens, fuzz::text(24).c_str(), "/var/tmp");
    if (fuzz::value() % 8 == 0)
        lens->erase(lens);
    lens->release(lens);
}

} // namespace

const std::initializer_list<fuzz::Row> kDeviceRows = {
    {.name = "coprocessor",
     .board = coprocessorBoard,
     .answers = answers::NodeRecords,
     .files = {"/usr/etc/config", "/mnt/co.cfg", "/var/tmp/coprocessorState"},
     .calls = coprocessor},
    {.name = "alarm", .board = alarmBoard, .answers = answers::NodeRecords, .calls = alarm},
    {.name = "fpga", .board = fpgaBoard, .answers = answers::NodeRecords, .calls = fpga},
    {.name = "registers", .board = sim::Board::ipCamera, .calls = registers},
    {.name = "sem_lock", .board = sim::Board::ipCamera, .calls = semLock},
    {.name = "fifo", .board = sim::Board::bare, .calls = fifo},
    {.name = "upgrade_queue", .board = upgradeQueueBoard, .calls = upgradeQueue},
    {.name = "install", .board = sim::Board::bare, .calls = install},
    {.name = "channel_map",
     .board = sim::Board::ipCamera,
     .answers = answers::NodeRecords,
     .calls = channelMap,
     .inChild = true},
    {.name = "peripheral_desc", .board = sim::Board::ipCamera, .files = {"/proc/cmdline"}, .calls = peripheralDesc},
    {.name = "video_config",
     .board = sim::Board::ipCamera,
     .answers = answers::NodeRecords,
     .calls = videoConfig,
     .inChild = true},
    {.name = "sram_file", .board = sim::Board::ipCamera, .answers = answers::NodeRecords, .calls = sramFiles},
    {.name = "lens_flash",
     .board = sim::Board::ipCamera,
     .answers = answers::FlashDescriptions,
     .calls = lensFlash,
     .inChild = true},
};
