#include "tests/system/system_object.h"
#include "tests/test.h"

#include "sim/net/links.h"
#include "sim/ready_made.h"
#include "sim/serial/mcu_chip.h"
#include "sim/serial/serial_ports.h"

#include <kel/boot_env.h>
#include <kel/net.h>
#include <kel/product.h>
#include <kel/system.h>

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kGetCpuInfo = 0xc0044300;
constexpr uint32_t kGetSdState = 0xc0044d0e;
constexpr uint32_t kGetPartitions = 0xc0044d07;
constexpr uint32_t kMcuVersion = 0x12;

/// A record that held other bytes before, so that what the call does not write shows.
SystemInfo filled()
{
    SystemInfo info;
    std::memset(&info, 0xee, sizeof info);
    return info;
}

SystemInfo slotInfo()
{
    SystemWrapper* system = systemObject();
    SystemInfo info = filled();
    EXPECT_EQ(system->getSystemInfo(system, &info), 0);
    // The object stays: the record points to its channels' names.
    return info;
}

std::string field(const char* text, size_t size)
{
    return {text, strnlen(text, size)};
}

} // namespace

TEST(SystemInfo, NamesTheDeviceFromItsBootParametersAndKeepsTheCallersOtherBytes)
{
    const Board board = Board::ipCamera();
    addNetLink("eth0", "side0");
    board.boot();
    const std::string bsn(40, 'B');
    for (const auto& [name, value] : {std::pair{"devalias", "alias"},
                                      {"dvname", "customer"},
                                      {"devOEM", "oem"},
                                      {"ID", "000000000000000000"},
                                      {"authcode", "S3CRET-AUTH"},
                                      {"productDate", "2024-05-06T10"},
                                      {"BSN", bsn.c_str()}})
        ASSERT_EQ(setBootParameter(name, value), 0);

    const SystemInfo info = slotInfo();
    EXPECT_STREQ(info.deviceType, "oem");
    char mac[32] = {};
    ASSERT_EQ(NetGetMAC("eth0", mac, sizeof mac), 0);
    EXPECT_STREQ(info.serialNumber, mac);
    EXPECT_STREQ(info.authcode, "S3CRET-AUTH");
    EXPECT_EQ(field(info.productDate, 10), "2024-05-06");
    EXPECT_EQ(static_cast<uint8_t>(info.productDate[10]), 0xee);
    EXPECT_EQ(field(info.BSN, 31), std::string(31, 'B'));
    EXPECT_EQ(static_cast<uint8_t>(info.BSN[31]), 0xee);
    EXPECT_EQ(info.reserved180, 0xee);
    EXPECT_EQ(info.reserved182[1], 0xee);
    EXPECT_EQ(info.reserved303, 0xee);
    EXPECT_STREQ(info.deviceClass, "DEMO-CLASS-IPC");
    EXPECT_STREQ(info.processorName, "HI3516CV300");
    EXPECT_NE(info.deviceChannel, nullptr);
    EXPECT_STREQ(info.deviceChannel[0], "IPC");

    // The code is a secret, through either form.
    SystemInfo legacy = filled();
    EXPECT_EQ(getSystemInfo(&legacy), 0);
    EXPECT_STREQ(legacy.authcode, "S3CRET-AUTH");
    EXPECT_EQ(static_cast<uint8_t>(legacy.productDate[0]), 0xee);
    for (const std::string& line : board.log())
        EXPECT_EQ(line.find("S3CRET"), std::string::npos) << line;
    EXPECT_EQ(board.logged("[libkel] <-------getSystemInfo-------<\n"), 1);
}

TEST(SystemInfo, GivesEachProductsProcessorVersionBandwidthAndLine)
{
    const struct {
        uint8_t category;
        uint16_t soc;
        uint16_t hardware;
        uint16_t item25;
        const char* processor;
        const char* legacyProcessor;
        const char* version;
        uint32_t bandWidth;
        uint32_t legacyBandWidth; ///< 0xeeeeeeee: left as it was, with the error line.
        const char* deviceClass;
        const char* legacyClass; ///< Null: left as it was, with the error line.
    } cases[] = {
        {PRODUCT_TRAFFIC_CAMERA, 28, 0x23, 440, "QX6000", "Unknown DspType", "3.30", 24, 0xeeeeeeee,
         "DEMO-CLASS-TRAFFIC", "DEMO-OLD-TRAFFIC"},
        {PRODUCT_IP_CAMERA, 8, 0x23, 432, "Unknown", "Unknown DspType", "1.30", 32, 32, "DEMO-CLASS-IPC",
         "DEMO-OLD-IPC"},
        {PRODUCT_IP_CAMERA, 75, 0x05, 500, "DEMO-SOC-75", "DEMO-SOC-75", "1.50", 48, 0xeeeeeeee, "DEMO-CLASS-IPC",
         "DEMO-OLD-IPC"},
        {PRODUCT_DOOR_STATION, 79, 0x17, 999, "Unknown", "Unknown DspType", "2.70", 0, 0xeeeeeeee, "DEMO-CLASS-DOOR",
         "DEMO-OLD-DOOR"},
        {PRODUCT_MULTI_SENSOR, 53, 0x00, 1008, "HI3516CV500", "HI3516CV500", "1.00", 100, 100, "DEMO-CLASS-MULTI",
         nullptr},
        {7, 12, 0x00, 216, "Unknown", "Unknown DspType", "1.00", 12, 12, "Unknown", nullptr},
    };
    for (const auto& row : cases) {
        const Board board = chipOf("DEMO-INFO", row.category, static_cast<uint8_t>(row.soc));
        board.part<Identity>().setItem(HWID_HARDWARE_VERSION, row.hardware).setItem(HWID_ITEM_25, row.item25);
        board.run([&] {
            const SystemInfo info = slotInfo();
            EXPECT_STREQ(info.processorName, row.processor) << row.soc;
            EXPECT_EQ(field(info.hardwareVersion, 8), row.version) << row.soc;
            EXPECT_EQ(info.bandWidth, row.bandWidth) << row.soc;
            SystemInfo legacy = filled();
            EXPECT_EQ(getSystemInfo(&legacy), 0);
            EXPECT_STREQ(legacy.processorName, row.legacyProcessor) << row.soc;
            EXPECT_EQ(legacy.bandWidth, row.legacyBandWidth) << row.soc;
            EXPECT_STREQ(info.deviceClass, row.deviceClass) << row.soc;
            EXPECT_EQ(field(legacy.deviceClass, 32), row.legacyClass ? row.legacyClass : std::string(32, '\xee'))
                << row.soc;
        });
        EXPECT_EQ(board.logged("get bandWidth error"), row.legacyBandWidth == 0xeeeeeeee ? 1 : 0) << row.soc;
        EXPECT_EQ(board.logged("get deviceClass error"), row.legacyClass ? 0 : 1) << row.soc;
    }
}

TEST(SystemInfo, TellsWhatTheDeviceLacks)
{
    const struct {
        uint8_t category;
        uint32_t portFunction; ///< Of port 1; 1 drives a PTZ.
        bool motor;
        bool sdCard;
        const char* partition;
        uint8_t noPtz;
        uint8_t noSdCard;
    } cases[] = {
        {PRODUCT_IP_CAMERA, 0, true, true, nullptr, 0, 0},
        {PRODUCT_IP_CAMERA, 0, false, false, "app", 1, 1},
        {PRODUCT_IP_CAMERA, 1, false, false, "virtual_sd", 0, 0},
        {PRODUCT_DOOR_STATION, 1, true, false, nullptr, 1, 1},
    };
    for (const auto& row : cases) {
        const Board board = chipOf("DEMO-INFO", row.category, 40);
        setSerialMap(board, {{.port = 0}, {.port = 1, .function = row.portFunction, .rs485 = true}});
        if (row.motor)
            board.writeFile("/dev/motorPtz", "");
        if (row.sdCard)
            board.node(kMiscNode).accept(kGetSdState, 4);
        Record partitions{1540};
        if (row.partition)
            partitions.u32(0, 2).text(4, "boot").text(52, row.partition);
        board.node(kMiscNode).answer(kGetPartitions, partitions, 1540);
        board.run([&] {
            const SystemInfo info = slotInfo();
            EXPECT_EQ(info.noPtz, row.noPtz) << row.partition;
            EXPECT_EQ(info.noSdCard, row.noSdCard) << row.partition;
            EXPECT_EQ(info.mcuModuleNum, 0);
        });
        EXPECT_EQ(board.logged("found emmc virtual_sd partion[1] = virtual_sd"),
                  row.noSdCard == 0 && !row.sdCard ? 1 : 0);
    }
}

TEST(SystemInfo, AsksEachMcuForItsVersionByTypeAndIndex)
{
    const struct {
        Bytes list;
        std::vector<Bytes> asked;
        uint8_t modules;
    } cases[] = {
        {hex("03 03 05 07"), {words({3, 0}), words({3, 1}), words({5, 0})}, 3},
        {hex("07 03"), {words({0, 0})}, 1},
        {hex("02 04 02 07"), {words({2, 0}), words({4, 0}), words({2, 0})}, 1},
    };
    for (const auto& [list, asked, modules] : cases) {
        const Board board = Board::named("door-station").value();
        McuChip& mcu = board.part<McuChip>();
        mcu.setCaps(Record{64}.put(4, list));
        mcu.setModuleVersion(3, 0, hex("01 02 03 04"));
        mcu.setModuleVersion(3, 1, hex("ff 00 00 01"));
        mcu.setModuleVersion(5, 0, hex("00 00 00 09"));
        mcu.setModuleVersion(0, 0, hex("00 00 01 00"));
        mcu.setModuleVersion(2, 0, hex("00 00 00 00"));
        mcu.setModuleVersion(4, 0, hex("00 00 00 02"));
        board.run([&] {
            const SystemInfo info = slotInfo();
            EXPECT_EQ(info.mcuModuleNum, modules);
            if (list[0] == 3) {
                EXPECT_THAT(std::vector<uint32_t>(info.mcuModuleVer, info.mcuModuleVer + 4),
                            ElementsAre(0x01020304, 0xff000001, 9, 0xeeeeeeee));
            }
            EXPECT_EQ(info.noPtz, 1);
        });
        std::vector<Bytes> requests;
        for (const Journal::Entry& entry : mcu.node().journal().entries()) {
            if (entry.tag == kMcuVersion)
                requests.push_back(Bytes(entry.data.begin(), entry.data.begin() + 8));
        }
        EXPECT_EQ(requests, asked);
    }
}

TEST(SystemInfo, ReadsTheCpuRecordOfTheDm8127Only)
{
    const Board board = chipOf("DEMO-INFO", PRODUCT_IP_CAMERA, 9);
    board.node("/dev/kemCpu").answer(kGetCpuInfo, Record{32}.u8(0, 0x81).u8(31, 0x27), 32);
    board.run([] {
        const SystemInfo info = slotInfo();
        EXPECT_STREQ(info.processorName, "dm8127");
        EXPECT_EQ(bytesAt(info.cpuInfo, 32), Record{32}.u8(0, 0x81).u8(31, 0x27));
    });
}
