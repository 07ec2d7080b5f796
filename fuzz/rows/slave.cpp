// The master chip of the two-chip camera: the exported calls that reach the slave chip, whose replies come from the
// input, and the channel map that tells which chip serves a channel.
#include "fuzz/answered.h"
#include "sim/core/identity.h"
#include "sim/core/slave_chip.h"

#include <kel/boot_env.h>
#include <kel/flash.h>
#include <kel/notify.h>
#include <kel/peripheral_upgrade.h>
#include <kel/product.h>
#include <kel/ptz_channel.h>
#include <kel/ptz_state.h>
#include <kel/reboot.h>
#include <kel/video_config.h>
#include <kel/video_input.h>

#include <osa.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

FUZZ_ROWS(kSlaveRows);

namespace {

namespace answers = sim::fuzzed;

constexpr uint32_t kSlave = 1;
/// The logical channel that the slave serves.
constexpr unsigned kSlaveChannel = 1;

/// The master, with a peer in the slave chip's place.
sim::Board masterOfSlave()
{
    const sim::Board board = sim::Board::twoChipMaster();
    sim::SlaveChip{board};
    return board;
}

/// The master, whose one video input the slave chip serves: every call of a channel's video object goes to the slave.
sim::Board inputOnSlave()
{
    const sim::Board board = masterOfSlave();
    constexpr uint8_t kMasterSoc = 40;
    constexpr uint8_t kSlaveSoc = 41;
    sim::setChannelMap(board, {{0, kSlave, kSlaveSoc, 0, PRODUCT_IP_CAMERA}, {1, 0, kMasterSoc, 0, PRODUCT_IP_CAMERA}});
    return board;
}

/// Makes the calls of another area's row, on this area's board.
void callsOf(std::string_view row, const sim::Board& board)
{
    const std::span<const fuzz::Row> all = fuzz::rows();
    const auto found = std::ranges::find(all, row, &fuzz::Row::name);
    if (found == all.end())
        sim::fatal("no fuzzed-board row " + std::string{row});
    found->calls(board);
}

/// The calls of the video object's row, on a board where the slave serves its channel. The slave's configuration of
/// the channel, which says what the object can do, comes first.
void videoObject(const sim::Board& board)
{
    KEL_configInit();
    callsOf("video_input", board);
}

/// A channel from the input: mostly the slave's, at times the master's or one that the map does not know.
unsigned channel()
{
    constexpr unsigned kChannels[] = {
        kSlaveChannel, kSlaveChannel, kSlaveChannel, kSlaveChannel, kSlaveChannel, kSlaveChannel, 0, 7};
    return kChannels[fuzz::value() % std::size(kChannels)];
}

void product(const sim::Board& /*board*/)
{
    KEL_hwidGet();
    for (int item = 0; item < 32; ++item)
        KEL_productGetHwidInfoByChip(kSlave, item);
    KEL_productGetHwidInfoByChn(channel(), static_cast<int>(fuzz::value() % 32));
}

/// The one-chip row's calls of each channel's and each chip's records, of which channel 1 and chip 1 are the slave's.
void config(const sim::Board& board)
{
    callsOf("video_config", board);
}

void flash(const sim::Board& /*board*/)
{
    const RawFlashDesc desc{.chip = kSlave};
    RawFlash* flash = nullptr;
    if (createRawFlashAdapter(&desc, &flash) != 0 || !flash)
        return;
    auto caps = fuzz::room<FlashCaps>();
    flash->getCaps(flash, caps.get());
    std::vector<uint8_t> room(fuzz::kRoom);
    const uint32_t address = fuzz::value();
    flash->read(flash, room.data(), address, static_cast<int32_t>(fuzz::value() % fuzz::kRoom));
    const std::vector<uint8_t> data = fuzz::bytes(fuzz::value() % fuzz::kRoom);
    flash->write(flash, data.data(), address, static_cast<int32_t>(data.size()));
    flash->erase(flash, address, static_cast<int32_t>(fuzz::value()));
    FlashPartWriteInfo image{.buffer = data.data(), .address = address, .length = data.size()};
    flash->writePartition(flash, &image);
    flash->abort(flash);
    // A release counts down whatever the slave answers; an addRef counts only what the slave took.
    if (flash->addRef(flash) >= 0)
        flash->release(flash);
    flash->release(flash);
}

void videoInput(const sim::Board& /*board*/)
{
    // The library is bound at each call, so the table holds calls and no addresses of its functions.
    using Send = int (*)(void*, uint32_t*, int, int);
    constexpr Send kSends[] = {
        [](void* message, uint32_t* length, int wait, int timeout) {
            return VIDEOFerrow_adapterSendMsgEx(message, length, wait, timeout);
        },
        [](void* message, uint32_t* length, int wait, int) { return VIDEOINPUT_adapterSendMsg(message, length, wait); },
        [](void* message, uint32_t* length, int wait, int timeout) {
            return VISCA_adapterSendMsg(message, length, wait, timeout);
        },
        [](void* message, uint32_t* length, int wait, int) { return MotorIo_adapterSendMsg(message, length, wait); },
        [](void* message, uint32_t* length, int wait, int timeout) {
            return LENS_adapterSendMsg(message, length, wait, timeout);
        },
    };
    VIDEOINPUT_adapterOpenBinders(channel());
    for (const Send send : kSends) {
        // The message begins with its channel; the caller's buffer is as long as the message.
        std::vector<uint8_t> message = fuzz::bytes(fuzz::value() % fuzz::kRoom + sizeof(uint32_t));
        const uint32_t logical = channel();
        memcpy(message.data(), &logical, sizeof logical);
        auto length = static_cast<uint32_t>(message.size());
        send(message.data(), &length, static_cast<int>(fuzz::value() % 2), static_cast<int>(fuzz::value() % 100));
    }
    VIDEOINPUT_adapterCloseBinders(channel());

    auto list = fuzz::room<AvsFileList>();
    if (KEL_Videoin_avsGetFileListAdapter(channel(), list.get()) == 0) {
        for (unsigned index = 0; index < list->count; ++index)
            KEL_Videoin_avsGetSingleFileAdapter(kSlave, index, list.get());
    }
    const std::string name = fuzz::text(AVS_FILE_NAME_SIZE - 1);
    const std::vector<uint8_t> data = fuzz::bytes(fuzz::value() % fuzz::kRoom);
    AvsFileParam file{.data = data.data(), .size = static_cast<uint32_t>(data.size())};
    memcpy(file.name, name.c_str(), name.size() + 1);
    KEL_Videoin_saveAvsFileAdapter(channel(), &file);
    VIDEOIN_saveAvsFile(channel(), &file);
}

void upgrade(const sim::Board& /*board*/)
{
    const PeripheralUpgradeDesc desc{.chip = kSlave};
    PeripheralUpgrade* upgrade = nullptr;
    if (createPeripheralUpgradeAdapter(&desc, &upgrade) != 0 || !upgrade)
        return;
    auto info = fuzz::given<PeripheralUpgradeInfo>();
    std::vector<uint8_t> room(fuzz::kRoom);
    upgrade->getCaps(upgrade, static_cast<int>(info->deviceType), room.data());
    upgrade->begin(upgrade, info.get());
    upgrade->read(upgrade, info.get(), room.data(), fuzz::value() % fuzz::kRoom);
    const std::vector<uint8_t> data = fuzz::bytes(fuzz::value() % fuzz::kRoom);
    upgrade->write(upgrade, info.get(), data.data(), static_cast<uint32_t>(data.size()));
    std::vector<char> version(fuzz::kRoom);
    uint32_t length = fuzz::value();
    upgrade->getVer(upgrade, info.get(), version.data(), &length);
    upgrade->end(upgrade, info.get());
    // Each reference counts only when the slave took it. A release that the slave refuses keeps the object, which
    // stays where the fuzzer's leak check finds it.
    int held = upgrade->addRef(upgrade) == 0 ? 2 : 1;
    while (held > 0 && upgrade->release(upgrade) == 0)
        --held;
    static std::vector<PeripheralUpgrade*> kept;
    if (held > 0)
        kept.push_back(upgrade);
}

void ptz(const sim::Board& /*board*/)
{
    const ViscaCommDesc desc{.channel = channel()};
    ViscaCommHandle* handle = nullptr;
    if (KEL_commViscaInitAdapter(&desc, &handle) != 0 || !handle)
        return;
    auto command = fuzz::given<PtzCmdRecord>();
    KEL_commViscaSendAdapter(handle, command.get());
    auto position = fuzz::room<PtzAbsPos>();
    KEL_getAbsPositonAdapter(handle, position.get(), static_cast<int>(fuzz::value() % 100));
    uint32_t alarms = 0;
    KEL_getAlarmIOAdapter(handle, &alarms, static_cast<int>(fuzz::value() % 100));
    auto north = fuzz::room<PtzNorthPosition>();
    KEL_getNorthPositionAdapter(handle, north.get(), static_cast<int>(fuzz::value() % 100));
    const uint32_t wanted = fuzz::value() % fuzz::kRoom;
    std::vector<uint8_t> gps(wanted);
    KEL_readProtoGpsDataAdapter(handle, gps.data(), static_cast<int>(wanted));
    KEL_commViscaDeInitAdapter(handle);
}

void system(const sim::Board& /*board*/)
{
    // Reboot and reset are the slave's own to do; the master only asks.
    constexpr uint32_t kCommands[] = {SYSTEM_SLAVE_GET_HWID, SYSTEM_SLAVE_REBOOT, SYSTEM_SLAVE_RESET};
    for (const uint32_t command : kCommands) {
        std::vector<uint8_t> data = fuzz::bytes(fuzz::value() % fuzz::kRoom);
        auto length = static_cast<uint32_t>(data.size());
        KEL_system2SlaveChip(kSlave, command, data.data(), &length, fuzz::value() % 2, fuzz::value() % 100);
    }
    std::vector<uint8_t> data = fuzz::bytes(fuzz::value() % fuzz::kRoom);
    auto length = static_cast<uint32_t>(data.size());
    KEL_system2SlaveChip(kSlave, fuzz::value() % 256, data.data(), &length, 1, OSA_TIMEOUT_FOREVER);
}

void bootEnv(const sim::Board& /*board*/)
{
    const std::string name = fuzz::text(40);
    const auto size = static_cast<int>(fuzz::value() % fuzz::kRoom + 1);
    std::vector<char> value(size);
    getBootParameterByChn(channel(), name.c_str(), value.data(), size);
}

void notify(const sim::Board& /*board*/)
{
    NotifyAuthor author{};
    const std::vector<uint8_t> record = fuzz::bytes(sizeof author);
    memcpy(&author, record.data(), sizeof author);
    const NotifyKey key = channel() | fuzz::value() << 8;
    KEL_notifyData(key, author);
    KEL_AdaptNotifyThrStart(channel());
    const std::vector<uint8_t> data = fuzz::bytes(sizeof(uint32_t));
    KEL_notifySendAdc(channel(), data.data(), 0, kSlave);
    KEL_cancelNotifyData(key, author);
}

/// Start-up reads the map from the driver, as the one-chip row's calls do; the calls that forward by channel then find
/// their chip in it.
void channelMap(const sim::Board& board)
{
    callsOf("channel_map", board);
    KEL_productGetHwidInfoByChn(channel(), HWID_HARDWARE_VERSION);
    std::vector<char> value(64);
    getBootParameterByChn(channel(), "HWID", value.data(), static_cast<int>(value.size()));
    auto input = fuzz::room<VinCfg>();
    KEL_configGetVinCfg(channel(), input.get());
}

constexpr uint32_t kReplies = answers::SlaveReplies;

} // namespace

const std::initializer_list<fuzz::Row> kSlaveRows = {
    {.name = "slave_product", .board = masterOfSlave, .answers = kReplies, .calls = product},
    {.name = "slave_config", .board = masterOfSlave, .answers = kReplies, .calls = config, .inChild = true},
    {.name = "slave_flash", .board = masterOfSlave, .answers = kReplies, .calls = flash},
    {.name = "slave_video_input", .board = masterOfSlave, .answers = kReplies, .calls = videoInput},
    {.name = "slave_video_object", .board = inputOnSlave, .answers = kReplies, .calls = videoObject, .inChild = true},
    {.name = "slave_upgrade", .board = masterOfSlave, .answers = kReplies, .calls = upgrade},
    {.name = "slave_ptz", .board = masterOfSlave, .answers = kReplies, .calls = ptz},
    {.name = "slave_system", .board = masterOfSlave, .answers = kReplies, .calls = system},
    {.name = "slave_boot_env", .board = masterOfSlave, .answers = kReplies, .calls = bootEnv},
    {.name = "slave_notify", .board = masterOfSlave, .answers = kReplies, .calls = notify},
    {.name = "slave_channel_map",
     .board = masterOfSlave,
     .answers = answers::NodeRecords | kReplies,
     .calls = channelMap,
     .inChild = true},
};
