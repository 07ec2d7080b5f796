#include "tests/system/system_object.h"
#include "tests/test.h"

#include "sim/clock.h"
#include "sim/core/video_config.h"
#include "sim/serial/mcu_chip.h"
#include "sim/video/binder_peer.h"
#include "sim/video/traffic_camera.h"

#include <kel/boot_env.h>
#include <kel/product.h>
#include <kel/system.h>
#include <kel/two_board.h>
#include <kel/video_transport.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kSlaveStatus[] = "/var/tmp/slaveStatus";
constexpr char kFpgaNode[] = "/dev/kemFpga";
constexpr char kFpgaVersionFile[] = "/var/tmp/fpga/fpga_ver.txt";
constexpr char kLegacyVersionFile[] = "/mnt/mtd/dm365_version";
constexpr uint32_t kModuleRecord = 0x22;
constexpr size_t kProductInfo = offsetof(HwidInfo, productInfo);

struct Listing {
    int result;
    uint32_t count;
    std::vector<SubModuleInfo> entries;
};

Listing listModules(size_t room = SUB_MODULES_MAX)
{
    SystemWrapper* system = systemObject();
    std::vector<SubModuleInfo> entries(room);
    std::memset(entries.data(), 0xee, entries.size() * sizeof(SubModuleInfo));
    uint32_t count = 0xeeee;
    const int result = system->getSubModules(system, entries.data(), &count);
    system->release(system);
    return {result, count, entries};
}

std::string text(const char* field, size_t size)
{
    return {field, strnlen(field, size)};
}

/// A module's record as the MCU gives it.
Bytes moduleRecord(uint8_t idLow, uint8_t idHigh, const char* label, const char* version, const char* serial)
{
    return Record{76}
        .u8(1, 76)
        .u8(2, idLow)
        .u8(3, idHigh)
        .text(4, label)
        .text(24, version)
        .u8(39, 0x5a)
        .text(42, "20240506")
        .u8(51, 2)
        .text(52, serial);
}

Board mcuDoorStation()
{
    // The ready-made door station is one of the products whose MCU lists their modules, as a DSP type 53.
    const Board board = Board::named("door-station").value();
    board.part<Identity>().setItem(HWID_SOC_TYPE, 53);
    return board;
}

} // namespace

TEST(SubModules, ListsTheModulesBehindADoorStationsMcu)
{
    const Board board = mcuDoorStation();
    McuChip& mcu = board.part<McuChip>();
    mcu.setModules({moduleRecord(1, 2, "lock-board-with-a-lo", "V1.2.3", "SN-LOCK-0001"), Record{76},
                    moduleRecord(0, 0, "reader", "V9", "ignored")});
    board.boot();
    ASSERT_EQ(setBootParameter("ID", "DEV-SERIAL-7"), 0);

    const Listing listing = listModules();
    ASSERT_EQ(listing.result, 0);
    ASSERT_EQ(listing.count, 3U);
    const SubModuleInfo& lock = listing.entries[0];
    EXPECT_EQ(bytesOf(lock), Record{256}
                                 .text(0, "lock-board-with-a-lo")
                                 .text(48, "V1.2.3")
                                 .u8(63, 0x5a)
                                 .u32(64, 2)
                                 .u16(84, 1)
                                 .u16(86, 2)
                                 .text(88, "SN-LOCK-0001"));
    EXPECT_EQ(bytesOf(listing.entries[1]), Record{256});
    EXPECT_EQ(text(listing.entries[2].serialNumber, 32), "DEV-SERIAL-7");
    EXPECT_EQ(static_cast<uint8_t>(listing.entries[3].name[0]), 0xee);
    EXPECT_EQ(board.logged("label = lock-board-with-a-lo\n date = 20240506"), 1);
}

TEST(SubModules, StopsAtTheMostAPositionByteCounts)
{
    const Board board = mcuDoorStation();
    McuChip& mcu = board.part<McuChip>();
    mcu.setModules({moduleRecord(1, 0, "m", "V1", "S")}, 300);
    board.boot();

    const Listing listing = listModules();
    EXPECT_EQ(listing.result, 0);
    EXPECT_EQ(listing.count, 255U);
    size_t asked = 0;
    for (const Journal::Entry& entry : mcu.node().journal().entries())
        asked += entry.tag == kModuleRecord ? 1 : 0;
    EXPECT_EQ(asked, 255U);

    mcu.setModules({}, 0);
    EXPECT_EQ(listModules().count, 0U);
    EXPECT_EQ(board.logged("@get modules count 0!"), 1);
}

TEST(SubModules, ReadsAnFpgaAndItsSlaveProcessor)
{
    const Board board = Board::named("traffic-camera").value();
    board.part<Identity>().setItem(HWID_SOC_TYPE, 9);
    // The version word: bits 20 to 23 give 1, 16 to 19 give 3, 8 to 15 give 17.
    board.part<TrafficFpga>().setRegister(239, 0x00131100);
    board.boot();

    Listing listing = listModules();
    ASSERT_EQ(listing.result, 0);
    ASSERT_EQ(listing.count, 1U);
    EXPECT_EQ(text(listing.entries[0].name, 32), "FPGA");
    EXPECT_EQ(text(listing.entries[0].softwareVersion, 15), "2.03.017");
    EXPECT_EQ(listing.entries[0].state, 0U);

    // A slave that has not reported its revision is read twice, 500 ms apart, and stays abnormal.
    ASSERT_EQ(setBootParameter("slave", "hi3516ev200"), 0);
    board.writeFile(kSlaveStatus, "state:0,svn:0");
    const uint64_t start = nowMs();
    listing = listModules();
    EXPECT_THAT(nowMs() - start, AboutMs(500));
    ASSERT_EQ(listing.count, 2U);
    EXPECT_EQ(text(listing.entries[1].name, 32), "hi3516ev200");
    EXPECT_EQ(listing.entries[1].state, 1U);
    EXPECT_EQ(static_cast<uint8_t>(listing.entries[1].softwareVersion[0]), 0xee);

    board.writeFile(kSlaveStatus, "state:2,svn:417");
    listing = listModules();
    EXPECT_EQ(listing.entries[1].state, 2U);
    EXPECT_EQ(text(listing.entries[1].softwareVersion, 15), "svn:417");
}

TEST(SubModules, ListsTheFpgaTheSlaveAndTheVisionChipEachInItsOwnEntry)
{
    const Board board = Board::named("traffic-camera").value();
    board.part<Identity>().setItem(HWID_SOC_TYPE, 35);
    board.node(kFpgaNode).answer(0xc0049920, Record{32}.u32(0, 0x09000011), 32).refuse(0xc0049933);
    board.boot();
    ASSERT_EQ(setBootParameter("slave", "hi3516dv300"), 0);
    board.writeFile(kSlaveStatus, "state:0,svn:88");

    // The object that reads the slave's name is made after it is set.
    const Listing listing = listModules();
    ASSERT_EQ(listing.result, 0);
    ASSERT_EQ(listing.count, 3U);
    const char* names[] = {"FPGA", "hi3516dv300", "movidus"};
    for (size_t entry = 0; entry < 3; ++entry) {
        EXPECT_EQ(text(listing.entries[entry].name, 32), names[entry]);
        EXPECT_EQ(listing.entries[entry].state, 0U) << entry;
    }
    EXPECT_EQ(text(listing.entries[1].softwareVersion, 15), "svn:88");
    EXPECT_EQ(text(listing.entries[2].softwareVersion, 15), "svn:88");
    EXPECT_EQ(static_cast<uint8_t>(listing.entries[0].extraVersion[0]), 0);
    EXPECT_EQ(board.logged("[libkel] get CMD_FPGA_GET_ALG_VER failed!\n"), 1);
    EXPECT_EQ(board.logged("[libkel] state:0,svn:88\n"), 1);
}

TEST(SubModules, ListsThePeerBoardOfATwoBoardCamera)
{
    constexpr char kTwoBoardNode[] = "/dev/kemTwoEyesCom";
    constexpr uint32_t kGetDevType = 0xc0045409;
    constexpr uint32_t kReadPeerState = 0xc0045405;
    const struct {
        uint32_t peers;
        uint32_t peerState;
        int result;
        uint32_t count;
        uint32_t state;
    } cases[] = {
        {1, 1, 0, 1, 0},
        {1, 0, 0, 1, 1},
        {0, 1, 0, 0, 0xeeeeeeee},
        {2, 1, -1, 0, 0xeeeeeeee},
    };
    for (const auto& row : cases) {
        const Board board = Board::named("traffic-camera").value();
        board.part<Identity>().setItem(HWID_SOC_TYPE, 77);
        board.node(kTwoBoardNode)
            .answer(kGetDevType, words({1, row.peers, TWOEYES_MODE_DRIVER}))
            .answer(kReadPeerState, words({0, row.peerState}));
        board.writeFile("/mnt/mtd/Config/network", "");
        board.run([&] {
            const Listing listing = listModules();
            EXPECT_EQ(listing.result, row.result) << row.peers;
            EXPECT_EQ(listing.count, row.count) << row.peers;
            if (row.count == 1) {
                EXPECT_EQ(text(listing.entries[0].name, 32), "TrafficMasterSlave");
            }
            // Only the low byte of the state is the peer's; the rest of the entry past its name stays the caller's.
            EXPECT_EQ(listing.entries[0].state, row.count == 1 ? (0xeeeeee00 | row.state) : row.state) << row.peers;
        });
        EXPECT_EQ(board.logged("count value is invalid !"), row.result == -1 ? 1 : 0);
    }
}

TEST(SubModules, TheOlderFormsReadTheFpgaRegisterOrTheVersionFile)
{
    const Board board = Board::named("traffic-camera").value();
    board.part<Identity>().setItem(HWID_SOC_TYPE, 9);
    board.part<TrafficFpga>().setRegister(239, 0x00131100);
    board.boot();

    std::vector<SubModuleInfo> entries(2);
    uint32_t count = 0;
    ASSERT_EQ(getSubModules(entries.data(), &count), 0);
    EXPECT_EQ(count, 1U);
    EXPECT_EQ(text(entries[0].name, 32), "FPGA");
    EXPECT_EQ(text(entries[0].softwareVersion, 15), "2.03.017");

    board.part<TrafficFpga>().refuseRegister(239);
    EXPECT_EQ(getSubModules(entries.data(), &count), -1);
    EXPECT_EQ(board.logged("[libkel] ERROR  (getFpgaSubModules|"), 1);
    EXPECT_EQ(board.logged("get KILLHALO_CAPS_ADDR failed!"), 1);
}

TEST(SubModules, ReadsTheCalibrationAndTheOlderVersionFile)
{
    const struct {
        uint16_t productKind;
        const char* versionFile;
        bool legacyFile;
        int result;
        std::vector<std::string> names;
    } cases[] = {
        {3, "fpga=1\nregistration=0x9f1234\n", false, 0, {"FPGACalibration"}},
        // A file without the line adds nothing, and ends.
        {3, "fpga=1\nother=2\n", false, -1, {}},
        {3, "fpga=1\nother=2\n", true, 0, {"dm365"}},
        {1, nullptr, false, -1, {}},
        {1, nullptr, true, 0, {"dm365"}},
    };
    for (const auto& row : cases) {
        const Board board = Board::ipCamera();
        board.part<Identity>().record.u16(kProductInfo, row.productKind);
        if (row.versionFile)
            board.writeFile(kFpgaVersionFile, row.versionFile);
        if (row.legacyFile)
            board.writeFile(kLegacyVersionFile, Record{64}.text(0, "dm365").text(32, "HW2").text(48, "SW3"));
        board.run([&] {
            const Listing listing = listModules();
            EXPECT_EQ(listing.result, row.result) << row.versionFile;
            ASSERT_EQ(listing.count, row.names.size()) << row.versionFile;
            for (size_t entry = 0; entry < row.names.size(); ++entry)
                EXPECT_EQ(text(listing.entries[entry].name, 32), row.names[entry]);
            if (row.names == std::vector<std::string>{"FPGACalibration"}) {
                EXPECT_EQ(text(listing.entries[0].softwareVersion, 15), "1.234");
            }
            if (row.legacyFile) {
                EXPECT_EQ(text(listing.entries[0].softwareVersion, 15), "SW3");
            }
        });
    }
}

TEST(SubModules, AsksTheVideoDaemonForTheCalibration)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().record.u16(kProductInfo, 2).u16(kProductInfo + 2, 392);
    board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_VIDEO_DAEMON);
    const BinderPeer daemon{board, kVideoDaemonBinder};
    daemon.answer([](ByteView request) {
        return std::vector<BinderPeer::Answer>{BinderPeer::echo(request, {{8, 0xabcd2345}})};
    });
    board.writeFile(kLegacyVersionFile, Record{64}.text(0, "dm365").text(32, "HW2").text(48, "SW3"));
    board.boot();
    // The application's video input opens the channel.
    ASSERT_EQ(VIDEOINPUT_openBinders(0), 0);

    const Listing listing = listModules();
    ASSERT_EQ(listing.result, 0);
    ASSERT_EQ(listing.count, 2U);
    EXPECT_EQ(text(listing.entries[0].name, 32), "FPGACalibration");
    EXPECT_EQ(text(listing.entries[0].softwareVersion, 15), "2.345");
    EXPECT_EQ(listing.entries[0].state, 0U);
    EXPECT_EQ(text(listing.entries[1].name, 32), "dm365");
    ASSERT_EQ(daemon.requests().size(), 1U);
    EXPECT_EQ(daemon.requests()[0].bytes, Record{264}.u32(4, 29));
}

TEST(SubModules, NamesTheFpgaImageWithoutATerminator)
{
    const Board board = Board::ipCamera();
    board.boot();
    SystemWrapper* system = systemObject();
    const std::string image = "fpga" + std::string(16, 'x');
    ASSERT_EQ(setBootParameter("df", ("boot;" + image + ";rest").c_str()), 0);

    char name[24];
    std::memset(name, 0xee, sizeof name);
    EXPECT_EQ(system->getFpgaUpgradeName(system, name, 19), -1);
    EXPECT_EQ(board.logged("name len is too short"), 1);
    EXPECT_EQ(getFpgaUpgradeName(name, 19), -1);
    EXPECT_EQ(board.logged("name len is short"), 1);
    ASSERT_EQ(system->getFpgaUpgradeName(system, name, 20), 0);
    EXPECT_EQ(std::string(name, 20), image);
    EXPECT_EQ(static_cast<uint8_t>(name[20]), 0xee);

    ASSERT_EQ(setBootParameter("df", "fpga-no-end"), 0);
    EXPECT_EQ(system->getFpgaUpgradeName(system, name, 20), -1);
    EXPECT_EQ(board.logged("read ';' in df env failed"), 1);
    EXPECT_EQ(system->getSubModules(system, nullptr, nullptr), -1);
    EXPECT_EQ(board.logged("para: thiz or param\xA1\xA2value is NULL\n"), 1);
}

TEST(SubModules, ReadsTheVisionCameraFpgaVersionFromTheDriversWholeRecord)
{
    // The driver answers each command with a record of its own size: more than the version word.
    const Board board = Board::named("traffic-camera").value();
    board.part<Identity>().setItem(HWID_SOC_TYPE, 35);
    board.node(kFpgaNode)
        .answer(0xc0049920, Record{32}.u32(0, 0x09000011).u32(4, 0x0a0a0a0a).u32(28, 0xffffffff), 32)
        .answer(0xc0049933, Record{32}.u32(0, 0xabc).u32(4, 0x0a0a0a0a), 32);
    board.boot();

    SubModuleInfo entry;
    std::memset(&entry, 0xee, sizeof entry);
    ASSERT_EQ(System_getFpgaSubModules(&entry), 0);
    EXPECT_EQ(text(entry.name, 32), "FPGA");
    // Bits 27 and up give 2, bit 24 gives 1, the low 24 bits 17, and the product category 1.
    EXPECT_EQ(std::string(entry.softwareVersion, 15), "2.1.000000017.1");
    EXPECT_EQ(text(entry.extraVersion, 16), "abc");
    EXPECT_EQ(entry.state, 0U);
}
