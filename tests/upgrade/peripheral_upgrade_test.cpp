#include "sim/serial/boot_loaders.h"
#include "sim/serial/camera_module.h"
#include "sim/serial/mcu_chip.h"
#include "sim/serial/sensor_nodes.h"
#include "sim/serial/serial_ports.h"
#include "sim/serial/upgrade_queue.h"
#include "sim/storage/fpga_flash.h"
#include "sim/storage/slave_storage.h"
#include "tests/test.h"
#include "tests/upgrade/xmodem_judge.h"

#include <kel/adapter.h>
#include <kel/ipc_msg.h>
#include <kel/mcu.h>
#include <kel/module_upgrade.h>
#include <kel/peripheral_upgrade.h>

#include <optional>

namespace {

constexpr char kLine[] = "/dev/ttyS1";
constexpr char kKeyFile[] = "/var/upgrade.key";
constexpr uint32_t kRawWrite = 0xc0044d06;
constexpr uint32_t kPcieEnable = 0xc0047307;
constexpr uint32_t kPeripheralPower = 0xc0045002;

PeripheralUpgrade* createUpgrade()
{
    const PeripheralUpgradeDesc desc{};
    PeripheralUpgrade* upgrade = nullptr;
    EXPECT_EQ(createPeripheralUpgrade(&desc, &upgrade), 0);
    return upgrade;
}

PeripheralUpgradeInfo recordOf(uint32_t type, uint32_t target = 0, uint32_t location = 0)
{
    PeripheralUpgradeInfo info{};
    info.deviceType = type;
    info.target = target;
    info.location = location;
    return info;
}

/// The first chunk of an FPGA configuration image for this product.
Bytes fpgaHeader(size_t length)
{
    Record chunk{32 + 144};
    chunk.text(0, "fpgastart").text(9, std::to_string(length)).text(32, "DEMO-IP-CAMERA").text(160, "pcie");
    return chunk;
}

/// The camera module's check: the reflected CRC-32 with the register starting at 0 and no final complement.
uint32_t moduleCheck(ByteView bytes)
{
    uint32_t crc = 0;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return crc;
}

/// The 1024-byte frames in which a camera module keeps its code: the code, then 0xFF.
Bytes cameraFrames(const Bytes& code)
{
    Bytes frames = code;
    frames.resize((code.size() + 1023) / 1024 * 1024, 0xFF);
    return frames;
}

/// The header of a camera module's image of this code, to load at 0x8000.
Bytes cameraHeader(const Bytes& code)
{
    Record header{36};
    header.text(0, "QX-UPMCU").text(8, "~MNBBOOT").u32(16, 0x8000).u32(20, 1024);
    header.u32(24, static_cast<uint32_t>(code.size())).u32(28, static_cast<uint32_t>(28 + code.size()));
    header.u32(32, moduleCheck(join({slice(header, 8, 28), cameraFrames(code)})));
    return header;
}

/// The data of the packets of this size that a node or line took, `at` bytes into each.
Bytes packetData(const Journal& wire, size_t size, size_t at, size_t data)
{
    Bytes all;
    for (const Journal::Entry& entry : wire.entries()) {
        if (entry.data.size() == size)
            all = join({all, slice(entry.data, at, data)});
    }
    return all;
}

/// The data of the 132-byte blocks that reach the queue.
Bytes blockData(const std::vector<Bytes>& messages)
{
    Bytes data;
    for (const Bytes& message : messages) {
        if (message.size() == 132)
            data.insert(data.end(), message.begin() + 3, message.begin() + 131);
    }
    return data;
}

Bytes padded(Bytes image, size_t block, uint8_t fill)
{
    image.resize((image.size() + block - 1) / block * block, fill);
    return image;
}

/// One device type: how its peer is fitted, how the image goes out in blocks, and what the peer holds at the end.
struct TypeCase {
    const char* name;
    uint32_t type;
    size_t imageSize;
    uint32_t block;
    std::function<void(const Board&)> fit;
    /// The record of the block at this offset; it starts from the begin's.
    std::function<void(PeripheralUpgradeInfo&, size_t offset, size_t length)> place;
    /// What each write gives for a block of that length; -2 for any count that is not negative.
    int (*written)(size_t length);
    /// The peer's image after the end, and what it should be for the image sent.
    std::function<Bytes(const Board&, size_t size)> held;
    std::function<Bytes(const Bytes& image)> expected;
    PeripheralUpgradeInfo record{};
    /// A first chunk that the peer does not keep as data, made for the image.
    std::function<Bytes(const Bytes& image)> headerOf{};
    int begun = 0;
};

/// The upgrade object's bit in the registry of objects.
uint32_t registryBit()
{
    constexpr size_t kFamily = 15;
    return static_cast<const uint32_t*>(exportedData("g_obj_created_libkel"))[kFamily] & 1;
}

int anyCount(size_t)
{
    return -2;
}

int theLength(size_t length)
{
    return static_cast<int>(length);
}

} // namespace

TEST(PeripheralUpgrade, EachDeviceTypeLeavesTheImageInItsPeer)
{
    std::optional<Stm8Loader> stm8;
    std::optional<Xmodem1KLoader> xmodem;
    std::optional<Stm32BootLoader> stm32;
    std::optional<CameraModule> camera;
    UltrasonicSensor* sensor = nullptr;
    IBeaconRadio* radio = nullptr;
    const Journal mcuWrites;
    const auto none = [](PeripheralUpgradeInfo&, size_t, size_t) {};
    const auto same = [](const Bytes& image) { return image; };
    const auto lineBytes = [](const Board& board, size_t) { return lineAt(board, kLine).received(); };

    TypeCase cases[] = {
        {"power board", UPGRADE_DEVICE_POWER_BOARD_MCU, 300, 128, [](const Board&) {}, none, theLength, lineBytes,
         same},
        {"MCU link", UPGRADE_DEVICE_MCU, 300, 128,
         [&](const Board& board) {
             fitMcuChip(board).node().on(kRawWrite, 32, [&](void* argument) {
                 const auto* words = static_cast<const uint32_t*>(argument);
                 const auto* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(words[3]));
                 mcuWrites.append(words[1], ByteView{data, words[2]});
                 return static_cast<int>(words[2]);
             });
         },
         [](PeripheralUpgradeInfo& info, size_t offset, size_t) { info.location = static_cast<uint32_t>(offset); },
         theLength,
         [&](const Board&, size_t) {
             Bytes all;
             for (const Journal::Entry& entry : mcuWrites.entries()) {
                 EXPECT_EQ(entry.tag, all.size()) << "the block's address";
                 all.insert(all.end(), entry.data.begin(), entry.data.end());
             }
             return all;
         },
         same},
        {"FPGA flash", UPGRADE_DEVICE_FPGA_FLASH, 3 * 4096 + 100, 4096, [](const Board&) {}, none, theLength,
         [](const Board& board, size_t size) { return board.part<FpgaFlash>().contents(0, size); }, same},
        {"STM32", UPGRADE_DEVICE_STM32, 600, 256, [&](const Board& board) { stm32.emplace(board, kLine); },
         [](PeripheralUpgradeInfo& info, size_t offset, size_t) { info.location = static_cast<uint32_t>(offset); },
         theLength, [&](const Board&, size_t size) { return stm32->flash(0x08000000, size); }, same},
        {"slave flash", UPGRADE_DEVICE_SLAVE_FLASH, 0x10000 + 0x100, 0x10000,
         [](const Board& board) { board.part<SlaveFlash>(); },
         [](PeripheralUpgradeInfo& info, size_t offset, size_t) { info.target = static_cast<uint32_t>(offset); },
         anyCount, [](const Board& board, size_t) { return board.part<SlaveFlash>().medium.at(0, 0x20000); },
         [](const Bytes& image) { return padded(image, 0x10000, 0); }},
        {"STM8", UPGRADE_DEVICE_STM8, 300, 128, [&](const Board& board) { stm8.emplace(board, kLine); }, none,
         [](size_t) { return 132; }, [&](const Board&, size_t) { return stm8->image(); },
         [](const Bytes& image) { return padded(image, 128, 0); }},
        {"power module", UPGRADE_DEVICE_POWER_MODULE, 300, 128, [](const Board&) {}, none, theLength,
         [](const Board& board, size_t) { return slice(lineAt(board, kLine).received(), 35, 300); }, same},
        {"XMODEM-1K", UPGRADE_DEVICE_XMODEM_1K, 1500, 1024, [&](const Board& board) { xmodem.emplace(board, kLine); },
         none, [](size_t) { return 1029; }, [&](const Board&, size_t) { return xmodem->image(); },
         [](const Bytes& image) { return padded(image, 1024, 0); }},
        {"slave eMMC", UPGRADE_DEVICE_SLAVE_EMMC, 1100, 512, [](const Board& board) { board.part<SlaveEmmc>(); },
         [](PeripheralUpgradeInfo& info, size_t offset, size_t length) {
             info.target = static_cast<uint32_t>(offset);
             info.mode = offset == 0              ? UPGRADE_PACKET_FIRST
                         : offset + length < 1100 ? UPGRADE_PACKET_MIDDLE
                                                  : UPGRADE_PACKET_LAST;
         },
         anyCount, [](const Board& board, size_t) { return board.part<SlaveEmmc>().medium.at(0, 1536); },
         [](const Bytes& image) { return padded(image, 512, 0); }},
        {"message queue", UPGRADE_DEVICE_IPC_MCU, 300, 128, [](const Board& board) { board.writeFile(kKeyFile, ""); },
         none, [](size_t) { return 0; },
         [](const Board&, size_t) {
             return blockData(UpgradeQueue{kKeyFile, 7}.received());
         },
         [](const Bytes& image) { return padded(image, 128, 0x1A); }},
        {"camera module", UPGRADE_DEVICE_CAMERA_MODULE, 1500, 65536,
         [&](const Board& board) { camera.emplace(lineAt(board, kLine)); }, none, [](size_t) { return 0; },
         [&](const Board&, size_t) { return camera->image(0x8000, 2048); }, cameraFrames},
        {"ultrasonic sensor", UPGRADE_DEVICE_ULTRASONIC, 300, 128,
         [&](const Board& board) {
             sensor = &fitUltrasonic(board);
             sensor->onReceive([](ByteView received) {
                 return received.size() == 132 || (received.size() == 1 && received[0] == 0x04) ? Bytes{0x06} : Bytes{};
             });
             sensor->send(hex("15")); // Its NAK, ready for the start.
         },
         none, [](size_t) { return 132; },
         [&](const Board&, size_t) { return packetData(sensor->wire(), 132, 3, 128); },
         [](const Bytes& image) { return padded(image, 128, 0); }},
        {"iBeacon radio", UPGRADE_DEVICE_IBEACON, 300, 64, [&](const Board& board) { radio = &fitIBeacon(board); },
         none, [](size_t) { return 71; }, [&](const Board&, size_t) { return packetData(radio->wire(), 71, 6, 64); },
         [](const Bytes& image) { return padded(image, 64, 0); }},
        {"radar data", UPGRADE_DEVICE_RADAR_DATA, 300, 128, [](const Board&) {}, none, [](size_t) { return 0; },
         [](const Board&, size_t size) {
             Bytes data(size);
             EXPECT_EQ(KEL_upgradeRadarSdDataGet(data.data(), static_cast<int>(size)), 0);
             return data;
         },
         same},
        {"FPGA FPN flash", UPGRADE_DEVICE_FPGA_FPN_FLASH, 600, 256, [](const Board&) {},
         [](PeripheralUpgradeInfo& info, size_t offset, size_t) {
             info.target = static_cast<uint32_t>(0x1000 + offset);
         },
         theLength, [](const Board& board, size_t size) { return board.part<FpgaFlash>().contents(0x1000, size); },
         same},
    };
    cases[0].record = recordOf(UPGRADE_DEVICE_POWER_BOARD_MCU, 0);
    cases[1].record = recordOf(UPGRADE_DEVICE_MCU, 2);
    cases[2].record = recordOf(UPGRADE_DEVICE_FPGA_FLASH);
    cases[2].headerOf = [](const Bytes& image) { return fpgaHeader(image.size()); };
    cases[3].record = recordOf(UPGRADE_DEVICE_STM32, 0);
    cases[4].record = recordOf(UPGRADE_DEVICE_SLAVE_FLASH);
    cases[5].record = recordOf(UPGRADE_DEVICE_STM8, 0);
    cases[6].record = recordOf(UPGRADE_DEVICE_POWER_MODULE, 1);
    cases[7].record = recordOf(UPGRADE_DEVICE_XMODEM_1K, 1, 1500);
    cases[8].record = recordOf(UPGRADE_DEVICE_SLAVE_EMMC, 0, 1100);
    cases[9].record = recordOf(UPGRADE_DEVICE_IPC_MCU, 300);
    cases[10].record = recordOf(UPGRADE_DEVICE_CAMERA_MODULE, 0);
    cases[10].headerOf = cameraHeader;
    cases[11].record = recordOf(UPGRADE_DEVICE_ULTRASONIC);
    cases[11].begun = 1; // The sensor's NAK came.
    cases[12].record = recordOf(UPGRADE_DEVICE_IBEACON, 0, 300);
    cases[13].record = recordOf(UPGRADE_DEVICE_RADAR_DATA, 36 + 300);
    cases[13].headerOf = [](const Bytes&) { return Bytes{Record{36}.text(8, "~QXSRAAA")}; };
    cases[14].record = recordOf(UPGRADE_DEVICE_FPGA_FPN_FLASH);

    for (const TypeCase& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = Board::ipCamera();
        each.fit(board);
        const Bytes image = noise(each.imageSize, each.type + 1);
        board.run([&] {
            QX_PAL_MsgInterface* messages = nullptr;
            if (each.type == UPGRADE_DEVICE_IPC_MCU) {
                const IpcMsgDesc desc{.path = kKeyFile, .projectId = 7, .create = 1};
                ASSERT_EQ(createIpcMsg(&desc, &messages), 0);
                messages->addRef(messages);
                // The length, each block and the end are acknowledged, and the flashing succeeds.
                UpgradeQueue peer{kKeyFile, 7};
                peer.answer({0x06, 0x06, 0x06, 0x06, 0x00});
            }
            PeripheralUpgrade* upgrade = createUpgrade();
            ASSERT_NE(upgrade, nullptr);
            PeripheralUpgradeInfo info = each.record;
            ASSERT_EQ(upgrade->begin(upgrade, &info), each.begun);
            if (each.headerOf) {
                const Bytes header = each.headerOf(image);
                EXPECT_GE(upgrade->write(upgrade, &info, header.data(), header.size()), 0);
            }
            for (size_t offset = 0; offset < image.size(); offset += each.block) {
                const size_t length = std::min<size_t>(each.block, image.size() - offset);
                each.place(info, offset, length);
                const int result = upgrade->write(upgrade, &info, image.data() + offset, length);
                const int expected = each.written(length);
                if (expected == -2) {
                    EXPECT_GE(result, 0) << offset;
                } else {
                    EXPECT_EQ(result, expected) << offset;
                }
            }
            EXPECT_EQ(upgrade->end(upgrade, &info), 0);
            EXPECT_EQ(each.held(board, image.size()), each.expected(image));
            EXPECT_EQ(upgrade->release(upgrade), 0);
            if (messages)
                messages->release(messages);
        });
    }
}

TEST(PeripheralUpgrade, TheBlocksOfTheStm8AndTheUltrasonicSensorAreXmodemPackets)
{
    struct Case {
        const char* name;
        uint32_t type;
        int begun; ///< The ultrasonic sensor's start gives 1 when its NAK came.
    };
    for (const Case& each :
         {Case{"STM8", UPGRADE_DEVICE_STM8, 0}, Case{"ultrasonic sensor", UPGRADE_DEVICE_ULTRASONIC, 1}}) {
        SCOPED_TRACE(each.name);
        const Board board = Board::ipCamera();
        std::optional<Stm8Loader> stm8;
        UltrasonicSensor* sensor = nullptr;
        if (each.type == UPGRADE_DEVICE_STM8) {
            stm8.emplace(board, kLine);
        } else {
            sensor = &fitUltrasonic(board);
            sensor->onReceive([](ByteView received) {
                return received.size() == 132 || (received.size() == 1 && received[0] == 0x04) ? Bytes{0x06} : Bytes{};
            });
            sensor->send(hex("15"));
        }
        board.run([&] {
            PeripheralUpgrade* upgrade = createUpgrade();
            PeripheralUpgradeInfo info = recordOf(each.type, 0);
            const Bytes image = noise(384, 3);
            ASSERT_EQ(upgrade->begin(upgrade, &info), each.begun);
            for (size_t offset = 0; offset < image.size(); offset += 128)
                ASSERT_EQ(upgrade->write(upgrade, &info, image.data() + offset, 128), 132);
            ASSERT_EQ(upgrade->end(upgrade, &info), 0);

            // The STM8's start frame and the sensor's EOT are not packets; the receiver takes what follows them.
            std::vector<Bytes> packets;
            const Journal& wire = sensor ? sensor->wire() : lineAt(board, kLine).wire();
            for (const Journal::Entry& entry : wire.entries()) {
                if (entry.data.size() == 132)
                    packets.push_back(entry.data);
            }
            EXPECT_EQ(packets.size(), 3U);
            EXPECT_EQ(receivedByRx(packets), image);
            EXPECT_EQ(upgrade->release(upgrade), 0);
        });
    }
}

TEST(PeripheralUpgrade, RetriesWhatTheLoaderRefusesAndFailsInTimeWhenItFallsSilent)
{
    const Board board = Board::ipCamera();
    Stm8Loader stm8{board, kLine};
    board.boot();
    PeripheralUpgrade* upgrade = createUpgrade();
    const Bytes image = noise(256, 4);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PeripheralUpgradeInfo info = recordOf(UPGRADE_DEVICE_STM8, 0);
        ASSERT_EQ(upgrade->begin(upgrade, &info), 0);
        // A refused block fails and keeps its number, so that the caller's second try takes its place.
        stm8.answers().set(Manner::Refusing, 1);
        EXPECT_EQ(upgrade->write(upgrade, &info, image.data(), 128), -1);
        EXPECT_EQ(upgrade->write(upgrade, &info, image.data(), 128), 132);
        EXPECT_EQ(upgrade->write(upgrade, &info, image.data() + 128, 128), 132);
        if (round == 0) {
            // Silent at the end: three EOTs in well under the 51-byte waits of the blocks.
            stm8.answers().set(Manner::Silent);
            const Stopwatch watch;
            EXPECT_EQ(upgrade->end(upgrade, &info), -1);
            EXPECT_THAT(watch.elapsedMs(), Le(2000U));
            stm8.answers().set(Manner::Promptly);
        } else {
            EXPECT_EQ(upgrade->end(upgrade, &info), 0);
        }
        EXPECT_EQ(slice(stm8.image(), 256 * round, 256), image);
    }
    EXPECT_EQ(board.logged("transfer error!"), 1);
    EXPECT_EQ(upgrade->release(upgrade), 0);
}

TEST(PeripheralUpgrade, TheMessageQueueResendsARefusedBlock)
{
    const Board board = Board::ipCamera();
    board.writeFile(kKeyFile, "");
    board.boot();
    const IpcMsgDesc desc{.path = kKeyFile, .projectId = 7, .create = 1};
    QX_PAL_MsgInterface* messages = nullptr;
    ASSERT_EQ(createIpcMsg(&desc, &messages), 0);
    messages->addRef(messages);
    const UpgradeQueue peer{kKeyFile, 7};
    PeripheralUpgrade* upgrade = createUpgrade();
    uint32_t caps[32] = {};
    EXPECT_EQ(upgrade->getCaps(upgrade, UPGRADE_DEVICE_IPC_MCU, caps), 0);
    EXPECT_EQ(caps[0], 128U);

    PeripheralUpgradeInfo info = recordOf(UPGRADE_DEVICE_IPC_MCU, 100);
    peer.answer({0x06});
    ASSERT_EQ(upgrade->begin(upgrade, &info), 0);
    const Bytes data = noise(100, 5);
    peer.answer({0x15, 0x06});
    EXPECT_EQ(upgrade->write(upgrade, &info, data.data(), 100), 0);
    // The peer reports that the flashing failed.
    peer.answer({0x01});
    EXPECT_EQ(upgrade->end(upgrade, &info), -1);
    const std::vector<Bytes> sent = peer.received();
    ASSERT_EQ(sent.size(), 4U);
    EXPECT_EQ(sent[0], hex("64 00 00 00"));
    EXPECT_EQ(sent[1], sent[2]);
    EXPECT_EQ(sent[3], hex("04"));
    EXPECT_EQ(upgrade->release(upgrade), 0);
    messages->release(messages);
}

TEST(PeripheralUpgrade, RefusesCallsOutOfOrderAndBadImagesBeforeTheyReachThePeer)
{
    const Board board = Board::ipCamera();
    const Xmodem1KLoader module{board, kLine};
    board.boot();
    PeripheralUpgrade* upgrade = createUpgrade();
    const Bytes data = noise(1024, 6);

    // Blocks and ends of a device that no begin started.
    PeripheralUpgradeInfo info = recordOf(UPGRADE_DEVICE_XMODEM_1K, 1, 1024);
    EXPECT_EQ(upgrade->write(upgrade, &info, data.data(), 1024), -1);
    EXPECT_EQ(upgrade->end(upgrade, &info), -1);
    PeripheralUpgradeInfo stm8 = recordOf(UPGRADE_DEVICE_STM8, 0);
    EXPECT_EQ(upgrade->write(upgrade, &stm8, data.data(), 128), -1);
    EXPECT_EQ(upgrade->end(upgrade, &stm8), -1);
    EXPECT_THAT(lineAt(board, kLine).wire().entries(), IsEmpty());

    // A type that does not exist; a port beyond the map.
    PeripheralUpgradeInfo unknown = recordOf(10);
    EXPECT_EQ(upgrade->begin(upgrade, &unknown), -1);
    EXPECT_EQ(upgrade->write(upgrade, &unknown, data.data(), 16), 0);
    EXPECT_EQ(upgrade->read(upgrade, &unknown, Bytes(16).data(), 16), 0);
    EXPECT_EQ(upgrade->end(upgrade, &unknown), -1);
    EXPECT_EQ(board.logged("Nonsupport devType:10 upgrade"), 4);
    PeripheralUpgradeInfo beyond = recordOf(UPGRADE_DEVICE_POWER_BOARD_MCU, 2);
    EXPECT_EQ(upgrade->begin(upgrade, &beyond), -1);
    EXPECT_EQ(board.logged("Nonsupport port:2"), 1);
    PeripheralUpgradeInfo camera = recordOf(UPGRADE_DEVICE_CAMERA_MODULE, 2);
    EXPECT_EQ(upgrade->begin(upgrade, &camera), -1);
    EXPECT_EQ(board.logged("Nonsupport port:2"), 2);
    EXPECT_EQ(board.logged("commPort[2] is null"), 0);

    // A block too long for the module, and an end whose size is not what was sent.
    ASSERT_EQ(upgrade->begin(upgrade, &info), 0);
    lineAt(board, kLine).wire().clear();
    EXPECT_EQ(upgrade->write(upgrade, &info, data.data(), 1025), -1);
    EXPECT_THAT(lineAt(board, kLine).wire().entries(), IsEmpty());
    EXPECT_EQ(upgrade->write(upgrade, &info, data.data(), 1000), 1029);
    EXPECT_EQ(upgrade->end(upgrade, &info), -1);
    EXPECT_EQ(board.logged("write Xmoderm1K filesize error"), 1);
    EXPECT_FALSE(module.ended());
    info.location = 1000;
    EXPECT_EQ(upgrade->end(upgrade, &info), 0);
    EXPECT_TRUE(module.ended());
    EXPECT_EQ(upgrade->release(upgrade), 0);
}

TEST(PeripheralUpgrade, RepeatedUpgradesOpenEachPortOnceAndLeaveNoDescriptor)
{
    const Board board = Board::ipCamera();
    Xmodem1KLoader module{board, kLine};
    board.boot();
    const Bytes image = noise(3 * 1024, 7);
    std::vector<int> descriptors;
    for (int round = 0; round < 3; ++round) {
        PeripheralUpgrade* upgrade = createUpgrade();
        PeripheralUpgradeInfo info = recordOf(UPGRADE_DEVICE_XMODEM_1K, 1, 3 * 1024);
        ASSERT_EQ(upgrade->begin(upgrade, &info), 0);
        size_t firstBlock = 0;
        for (size_t offset = 0; offset < image.size(); offset += 1024) {
            EXPECT_EQ(upgrade->write(upgrade, &info, image.data() + offset, 1024), 1029);
            if (offset == 0)
                firstBlock = heapInUse();
        }
        // The blocks pass through: memory does not grow with the image.
        EXPECT_EQ(heapInUse(), firstBlock);
        // The first round ends with a module that refuses; the next begin starts from a closed port.
        module.answers().set(round == 0 ? Manner::Refusing : Manner::Promptly, round == 0 ? 6 : -1);
        EXPECT_EQ(upgrade->end(upgrade, &info), round == 0 ? -1 : 0);
        EXPECT_EQ(slice(module.image(), 0, image.size()), image);
        EXPECT_EQ(upgrade->release(upgrade), 0);
        descriptors.push_back(openDescriptorCount());
    }
    EXPECT_THAT(descriptors, Each(descriptors[0]));
    EXPECT_EQ(board.logged("Com1 isn't closed!"), 0);
}

TEST(PeripheralUpgrade, TheFpgaImageEndsWithTheInterruptOnAndIsTakenOncePerProcess)
{
    const Board board = Board::ipCamera();
    FpgaFlash& flash = board.part<FpgaFlash>();
    board.boot();
    PeripheralUpgrade* upgrade = createUpgrade();
    const Bytes image = noise(4096, 8);
    for (int round = 0; round < 2; ++round) {
        PeripheralUpgradeInfo info = recordOf(UPGRADE_DEVICE_FPGA_FLASH);
        ASSERT_EQ(upgrade->begin(upgrade, &info), 0);
        const Bytes header = fpgaHeader(image.size());
        EXPECT_EQ(upgrade->write(upgrade, &info, header.data(), header.size()), static_cast<int>(header.size()));
        const Bytes data = round == 0 ? image : Bytes(4096, 0x11);
        EXPECT_EQ(upgrade->write(upgrade, &info, data.data(), data.size()), 4096);
        board.node(kFpgaPcieNode).forgetCalls();
        EXPECT_EQ(upgrade->end(upgrade, &info), 0);
        EXPECT_THAT(board.node(kFpgaPcieNode).calls(), ElementsAre(Call{kPcieEnable}));
    }
    EXPECT_EQ(flash.contents(0, image.size()), image);
    EXPECT_EQ(upgrade->release(upgrade), 0);
}

namespace {

struct SparseCase {
    const char* name;
    std::vector<std::pair<uint32_t, size_t>> blocks; ///< Packet state and length, in order.
    std::vector<int> results;
    bool written;
};

Bytes sparseImage()
{
    const Bytes data = noise(1024, 9);
    return join({hex("3a ff 26 ed 01 00 00 00 1c 00 0c 00"), words({512, 4, 2, 0}), words({0xcac1, 2, 12 + 1024}), data,
                 words({0xcac3, 2, 12})});
}

} // namespace

TEST(PeripheralUpgrade, CollectsASparseImageWithinItsPartitionAndRefusesTheRestAfterAFailure)
{
    const Bytes image = sparseImage();
    const size_t size = image.size();
    const SparseCase cases[] = {
        {"whole", {{1, 40}, {2, size - 80}, {3, 40}}, {0, 0, 0}, true},
        {"one block", {{4, size}}, {0}, true},
        {"short of the partition", {{1, 40}, {3, 40}}, {0, -1}, false},
        // Past the buffer: refused, and so is the rest of the image until its first block comes again.
        {"past the partition",
         {{1, 40}, {2, size}, {2, 40}, {3, 40}, {1, 40}, {2, size - 80}, {3, 40}},
         {0, -1, -1, -1, 0, 0, 0},
         true},
    };
    for (const SparseCase& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = Board::ipCamera();
        BlockMedium& medium = board.part<SlaveEmmc>().medium;
        board.run([&] {
            PeripheralUpgrade* upgrade = createUpgrade();
            PeripheralUpgradeInfo info = recordOf(UPGRADE_DEVICE_SLAVE_EMMC, 0x1000, static_cast<uint32_t>(size));
            ASSERT_EQ(upgrade->begin(upgrade, &info), 0);
            size_t offset = 0;
            for (size_t index = 0; index < each.blocks.size(); ++index) {
                const auto [state, length] = each.blocks[index];
                info.mode = state;
                if (state == 1 || state == 4)
                    offset = 0;
                const size_t from = std::min(offset, size);
                Bytes sent = slice(image, from, std::min(length, size - from));
                sent.resize(length, 0);
                EXPECT_EQ(upgrade->write(upgrade, &info, sent.data(), sent.size()), each.results[index]) << index;
                offset += length;
            }
            EXPECT_EQ(upgrade->end(upgrade, &info), 0);
            EXPECT_EQ(*medium.writes > 0, each.written);
            if (each.written) {
                EXPECT_EQ(medium.at(0x1000, 2048), join({slice(image, 40, 1024), Bytes(1024)}));
            }
            EXPECT_EQ(upgrade->release(upgrade), 0);
        });
    }
}

TEST(PeripheralUpgradeLocal, IsSharedByTheProcessAndPlacesThePortsByTheirUse)
{
    const Board board = Board::ipCamera();
    // API codes 2, 13 and 17: a PTZ port, one that keeps its place, and one that takes the next place in turn.
    setSerialMap(board, {{.port = 0, .function = 1}, {.port = 1, .function = 5}, {.port = 2, .function = 26}});
    fitSerialLine(board, "/dev/ttyS2");
    board.boot();
    const PeripheralUpgradeDesc desc{};
    PeripheralUpgrade* first = nullptr;
    PeripheralUpgrade* second = nullptr;
    ASSERT_EQ(createPeripheralUpgradeLocal(&desc, &first), 0);
    ASSERT_EQ(createPeripheralUpgradeLocal(&desc, &second), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(registryBit(), 1U);

    // Table entry 0 is ttyS0 and entry 1 ttyS2, which replaced ttyS1.
    const Bytes data = text("image");
    for (const auto& [entry, line] : {std::pair{0U, "/dev/ttyS0"}, std::pair{1U, "/dev/ttyS2"}}) {
        PeripheralUpgradeInfo info = recordOf(UPGRADE_DEVICE_POWER_BOARD_MCU, entry);
        ASSERT_EQ(first->begin(first, &info), 0) << line;
        EXPECT_EQ(first->write(first, &info, data.data(), data.size()), 5) << line;
        EXPECT_EQ(lineAt(board, line).received(), data) << line;
        EXPECT_EQ(first->end(first, &info), 0) << line;
    }
    // The power board's controller is cycled at begin and at end.
    const Bytes off = words({0, 0});
    const Bytes on = words({1, 0});
    EXPECT_THAT(board.node(kPowerNode).calls(kPeripheralPower), ElementsAre(off, on, off, on, off, on, off, on));
    PeripheralUpgradeInfo beyond = recordOf(UPGRADE_DEVICE_POWER_BOARD_MCU, 3);
    EXPECT_EQ(first->begin(first, &beyond), -1);
    EXPECT_EQ(board.logged("Nonsupport port:3"), 1);

    // Types without capabilities leave the caller's record alone.
    uint32_t caps[32];
    std::fill(std::begin(caps), std::end(caps), 0x5A5A5A5A);
    EXPECT_EQ(first->getCaps(first, UPGRADE_DEVICE_SLAVE_EMMC, caps), 0);
    EXPECT_EQ(first->getCaps(first, UPGRADE_DEVICE_SLAVE_FLASH, caps), 0);
    EXPECT_THAT(caps, Each(0x5A5A5A5AU));
    for (const auto& [type, size] : {std::pair{UPGRADE_DEVICE_STM32, 256U}, std::pair{UPGRADE_DEVICE_STM8, 128U},
                                     std::pair{UPGRADE_DEVICE_XMODEM_1K, 1024U}}) {
        EXPECT_EQ(first->getCaps(first, type, caps), 0);
        EXPECT_EQ(caps[0], size) << type;
    }

    EXPECT_EQ(first->release(first), 0);
    EXPECT_EQ(registryBit(), 1U);
    EXPECT_EQ(second->release(second), 0);
    EXPECT_EQ(registryBit(), 0U);
    EXPECT_EQ(second->release(second), -1);
    EXPECT_EQ(board.logged("release error"), 1);
}

TEST(PeripheralUpgradeLocal, ReadsTheMcusVersionWithinItsRecord)
{
    const Board board = Board::ipCamera();
    McuChip& mcu = fitMcuChip(board);
    board.boot();
    PeripheralUpgrade* upgrade = createUpgrade();
    PeripheralUpgradeInfo info = recordOf(UPGRADE_DEVICE_MCU, 3);
    char version[40];
    uint32_t length = 0;

    // All 32 bytes of the record are the version: it is cut there and terminated.
    mcu.setVersion(Bytes(32, 'v'));
    std::fill(std::begin(version), std::end(version), 'x');
    ASSERT_EQ(upgrade->getVer(upgrade, &info, version, &length), 0);
    EXPECT_EQ(length, 32U);
    EXPECT_EQ(std::string(version), std::string(32, 'v'));

    mcu.setVersion(text("V1.2"));
    ASSERT_EQ(upgrade->getVer(upgrade, &info, version, &length), 0);
    EXPECT_STREQ(version, "V1.2");
    EXPECT_EQ(length, 4U);
    mcu.setVersion(Bytes(32));
    EXPECT_EQ(upgrade->getVer(upgrade, &info, version, &length), -1);
    EXPECT_EQ(board.logged("Mcu ver lenth=0"), 1);
    PeripheralUpgradeInfo other = recordOf(UPGRADE_DEVICE_STM32);
    EXPECT_EQ(upgrade->getVer(upgrade, &other, version, &length), -1);
    EXPECT_EQ(board.logged("Not support MCU version!"), 1);

    // The start takes the parameter of kinds 0 and 3 only; the wireless update starts the same way.
    constexpr uint32_t kStart = 0xc0044d07;
    constexpr uint32_t kWireless = 0xc0044d24;
    mcu.node().accept(kStart, 32).accept(kWireless, 32);
    info.mode = 7;
    info.parameter = 9;
    ASSERT_EQ(upgrade->begin(upgrade, &info), 0);
    ASSERT_EQ(upgrade->updateWirelessMcu(upgrade, &info), 0);
    info.target = 1;
    ASSERT_EQ(upgrade->begin(upgrade, &info), 0);
    const Bytes zeros(12);
    EXPECT_THAT(mcu.node().calls(kStart),
                ElementsAre(join({words({3, 0, 7, 0, 9}), zeros}), join({words({1, 0, 0, 0, 9}), zeros})));
    EXPECT_THAT(mcu.node().calls(kWireless), ElementsAre(join({words({3, 0, 7, 0, 9}), zeros})));
    EXPECT_EQ(upgrade->release(upgrade), 0);
}

TEST(PeripheralUpgrade, AnSdCardUpgradeBeginsAndReadsVersionsItsOwnWayInEveryUserOfTheProcess)
{
    const Board board = Board::ipCamera();
    McuChip& mcu = fitMcuChip(board);
    const Stm8Loader stm8{board, kLine};
    board.boot();
    PeripheralUpgrade* sd = nullptr;
    ASSERT_EQ(KEL_mcuUpgradeSD(&sd), 0);
    PeripheralUpgrade* other = createUpgrade();

    // The local part is shared, so the other object begins the special way too.
    PeripheralUpgradeInfo info = recordOf(UPGRADE_DEVICE_STM8, 0);
    ASSERT_EQ(other->begin(other, &info), 0);
    EXPECT_EQ(board.logged("enter : PERUPGRADE begin Special."), 1);
    EXPECT_EQ(stm8.frames().size(), 1U);
    PeripheralUpgradeInfo beyond = recordOf(UPGRADE_DEVICE_STM8, 5);
    EXPECT_EQ(sd->begin(sd, &beyond), -1);

    mcu.setVersion(text("M7"));
    char version[33] = {};
    uint32_t length = 0;
    PeripheralUpgradeInfo mcuInfo = recordOf(UPGRADE_DEVICE_MCU);
    ASSERT_EQ(sd->getVer(sd, &mcuInfo, version, &length), 0);
    EXPECT_STREQ(version, "M7");
    // The special version query has no STM8.
    EXPECT_EQ(sd->getVer(sd, &info, version, &length), -1);
    EXPECT_EQ(board.logged("Not support MCU version!"), 1);
    EXPECT_EQ(other->release(other), 0);
    EXPECT_EQ(sd->release(sd), 0);
}

namespace {

/// The camera module's answer to a version query: its head, its length of 25, the 16 characters at 8, and its sum.
Bytes cameraVersionAnswer()
{
    Bytes answer = join({hex("a8 12 34 81 01 00 19 00"), text("ABCDEFGHIJKLMNOP"), Bytes(0)});
    answer.resize(24, 0);
    uint8_t sum = 0;
    for (const uint8_t byte : answer)
        sum = static_cast<uint8_t>(sum + byte);
    answer.push_back(sum);
    return answer;
}

} // namespace

TEST(PeripheralUpgrade, AnSdCardUpgradeTakesTheCameraModulesLineAt38400AndAsksItsVersion)
{
    const Board board = Board::ipCamera();
    CameraModule camera{lineAt(board, kLine)};
    const Bytes answer = cameraVersionAnswer();
    camera.reply(CameraModule::Step::Version, {std::string{answer.begin(), answer.end()}});
    board.boot();
    PeripheralUpgrade* sd = nullptr;
    ASSERT_EQ(KEL_mcuUpgradeSD(&sd), 0);

    PeripheralUpgradeInfo beyond = recordOf(UPGRADE_DEVICE_CAMERA_MODULE, 5);
    EXPECT_EQ(sd->begin(sd, &beyond), -1);
    EXPECT_EQ(board.logged("get info is error, p1 = 2, p2 = (nil)."), 1);
    EXPECT_THAT(lineAt(board, kLine).wire().entries(), IsEmpty());

    PeripheralUpgradeInfo info = recordOf(UPGRADE_DEVICE_CAMERA_MODULE, 0);
    ASSERT_EQ(sd->begin(sd, &info), 0);
    EXPECT_EQ(board.logged("upgrade Device Type is CAM!"), 2);
    const termios line = lineAt(board, kLine).settings();
    EXPECT_EQ(cfgetospeed(&line), speed_t{B38400});

    // The query names module type 0.
    char version[33] = {};
    uint32_t length = 0;
    ASSERT_EQ(sd->getVer(sd, &info, version, &length), 0);
    EXPECT_EQ(lineAt(board, kLine).wire().entries().back().data, hex("a8 00 00 81 00 00 09 00 32"));
    EXPECT_STREQ(version, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(length, 16U);

    const Bytes code = noise(1500, 12);
    const Bytes header = cameraHeader(code);
    EXPECT_EQ(sd->write(sd, &info, header.data(), header.size()), 0);
    EXPECT_EQ(sd->write(sd, &info, code.data(), code.size()), 0);
    EXPECT_EQ(sd->end(sd, &info), 0);
    EXPECT_EQ(camera.image(0x8000, 2048), cameraFrames(code));

    // The module answers no further query.
    ASSERT_EQ(sd->begin(sd, &info), 0);
    EXPECT_EQ(sd->getVer(sd, &info, version, &length), -1);
    EXPECT_EQ(board.logged("PERUPGRADE get Ver Special fail, p1 = 3, p2 = -1."), 1);
    EXPECT_EQ(sd->end(sd, &info), 0);
    EXPECT_EQ(sd->release(sd), 0);
}

TEST(PeripheralUpgradeAcrossChips, UpgradesAnStm8OnTheSlaveChipByTheChipMask)
{
    const Board board = Board::twoChipCamera();
    const Board slave = board.chip(1);
    Stm8Loader stm8{slave, kLine};
    stm8.setVersion('4', '2');
    const Bytes image = noise(200, 10);
    board.run([&] {
        PeripheralUpgrade* upgrade = createUpgrade();
        ASSERT_NE(upgrade, nullptr);
        PeripheralUpgradeInfo info = recordOf(UPGRADE_DEVICE_STM8, 0);
        info.chipMask = 0x2;
        ASSERT_EQ(upgrade->begin(upgrade, &info), 0);
        for (size_t offset = 0; offset < image.size(); offset += 128)
            EXPECT_EQ(upgrade->write(upgrade, &info, image.data() + offset, std::min<size_t>(128, 200 - offset)), 132);
        EXPECT_EQ(upgrade->end(upgrade, &info), 0);

        // The slave gets room for the longest version, whatever the caller says.
        char version[33] = {};
        uint32_t length = 1;
        ASSERT_EQ(upgrade->getVer(upgrade, &info, version, &length), 0);
        EXPECT_STREQ(version, "42");
        EXPECT_EQ(length, 2U);

        // Both chips report the block size; a chip beyond the product fails.
        uint32_t caps[32] = {};
        EXPECT_EQ(upgrade->getCaps(upgrade, UPGRADE_DEVICE_STM8, caps), 0);
        EXPECT_EQ(caps[0], 128U);
        info.chipMask = 0x4;
        EXPECT_EQ(upgrade->begin(upgrade, &info), -1);

        // A camera module is no slave chip's on this product: its begin stays here, and other types go on.
        PeripheralUpgradeInfo camera = recordOf(UPGRADE_DEVICE_CAMERA_MODULE, 0);
        camera.chipMask = 0x2;
        EXPECT_EQ(upgrade->begin(upgrade, &camera), 0);
        EXPECT_EQ(upgrade->write(upgrade, &camera, image.data(), 16), 0);
        EXPECT_EQ(upgrade->end(upgrade, &camera), 0);
        info.chipMask = 0x2;
        EXPECT_EQ(upgrade->begin(upgrade, &info), 0);
        EXPECT_EQ(upgrade->end(upgrade, &info), 0);

        // The private data: the object's {count, chips, parts}, and the slave chip's part {count, channel, skipped
        // type, mask of the types it forwards}.
        const auto* record = static_cast<const uint32_t*>(upgrade->priv);
        EXPECT_EQ(record[0], 1U);
        ASSERT_EQ(record[1], 2U);
        PeripheralUpgrade* const* parts = *reinterpret_cast<PeripheralUpgrade* const* const*>(record + 2);
        const auto* proxy = static_cast<const uint32_t*>(parts[1]->priv);
        EXPECT_EQ(proxy[0], 1U);
        EXPECT_EQ(proxy[2], static_cast<uint32_t>(UPGRADE_DEVICE_CAMERA_MODULE));
        EXPECT_EQ(proxy[3], 1U);
        EXPECT_EQ(upgrade->release(upgrade), 0);
    });
    EXPECT_EQ(slice(stm8.image(), 0, 200), image);
    EXPECT_EQ(stm8.frames().size(), 3U) << "two starts and the version query";
    EXPECT_EQ(lineAt(board, kLine).wire().entries().size(), 0U);
    EXPECT_EQ(board.chip(1).logged("createPeripheralUpgrade OK!"), 1);
    // Two begins, two writes, two ends and the version: the camera module's calls stayed on the master, and the
    // release after them still reached the slave.
    EXPECT_EQ(board.chip(1).logged("chip = 2"), 7);
    EXPECT_EQ(board.chip(1).logged("free all ptr !"), 1);
    EXPECT_EQ(board.logged("begin err"), 0);
}

TEST(PeripheralUpgradeAcrossChips, BoundsWhatTheSlaveClaimsAndReachesAChipWithoutChannels)
{
    const Board board = Board::twoChipCamera();
    // Both channels on the master: the proxy still goes to chip 1.
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 0, 40, 1, 2}});
    board.chip(1).onBoot([] {
        KEL_adapterSlaveAttachProc(
            [](AdapterMsgHeader* message) {
                auto* payload = reinterpret_cast<int32_t*>(message + 1);
                payload[0] = 0;
                if (message->command == 3)
                    payload[0] = 2 * payload[66]; // A read that claims twice what it asked for.
                if (message->command == 8)
                    payload[66] = 33; // A version longer than 32.
                return 0;
            },
            3);
    });
    board.run([] {
        PeripheralUpgrade* upgrade = createUpgrade();
        ASSERT_NE(upgrade, nullptr);
        PeripheralUpgradeInfo info = recordOf(UPGRADE_DEVICE_SLAVE_EMMC);
        info.chipMask = 0x2;
        Bytes buffer(64, 0xEE);
        EXPECT_EQ(upgrade->read(upgrade, &info, buffer.data(), 32), -1);
        EXPECT_EQ(buffer, Bytes(64, 0xEE));
        char version[33] = {};
        uint32_t length = 0;
        EXPECT_EQ(upgrade->getVer(upgrade, &info, version, &length), -1);
        EXPECT_EQ(length, 0U);
        EXPECT_EQ(upgrade->begin(upgrade, &info), 0);
        EXPECT_EQ(upgrade->release(upgrade), 0);
    });
}

namespace {

/// A slave chip whose part answers the create and the release with 0, and every other request with -1.
void refuseOnTheSlave(const Board& board, int32_t createResult = 0)
{
    static int32_t created;
    created = createResult;
    board.chip(1).onBoot([] {
        KEL_adapterSlaveAttachProc(
            [](AdapterMsgHeader* message) {
                auto* payload = reinterpret_cast<int32_t*>(message + 1);
                payload[0] = message->command == 0 ? created : message->command == 2 ? 0 : -1;
                return 0;
            },
            3);
    });
}

} // namespace

TEST(PeripheralUpgradeAcrossChips, AMaskOfZeroTakesTheChipThatSucceedsAndAFailedAddRefKeepsTheCount)
{
    const Board board = Board::twoChipCamera();
    refuseOnTheSlave(board);
    board.run([] {
        PeripheralUpgrade* upgrade = createUpgrade();
        ASSERT_NE(upgrade, nullptr);
        // This chip begins a Wi-Fi module whose collector is not running with 0.
        PeripheralUpgradeInfo wifi = recordOf(UPGRADE_DEVICE_WIFI_COLLECTOR, 16);
        EXPECT_EQ(upgrade->begin(upgrade, &wifi), 0);
        wifi.chipMask = 0x3; // The lowest bit set: this chip.
        EXPECT_EQ(upgrade->begin(upgrade, &wifi), 0);
        wifi.chipMask = 0x2;
        EXPECT_EQ(upgrade->begin(upgrade, &wifi), -1);
        PeripheralUpgradeInfo unknown = recordOf(10);
        EXPECT_EQ(upgrade->begin(upgrade, &unknown), -1);

        // Chip 0 took its reference before chip 1 refused: the object's own count stays at 1.
        EXPECT_EQ(upgrade->addRef(upgrade), -1);
        EXPECT_EQ(upgrade->release(upgrade), 0);
        EXPECT_EQ(registryBit(), 1U);
    });
    EXPECT_EQ(board.logged("begin[1] err!"), 3);
    EXPECT_EQ(board.logged("begin[0] err!"), 1);
    EXPECT_EQ(board.logged("addRef[1] err!"), 1);
    EXPECT_EQ(board.logged("free all ptr !"), 1);
}

TEST(PeripheralUpgradeAcrossChips, AFactoryThatASlaveChipRefusesGivesNoObject)
{
    const Board board = Board::twoChipCamera();
    refuseOnTheSlave(board, -1);
    board.run([] {
        const PeripheralUpgradeDesc desc{};
        PeripheralUpgrade* upgrade = nullptr;
        EXPECT_EQ(createPeripheralUpgrade(&desc, &upgrade), -1);
        EXPECT_EQ(upgrade, nullptr);
        // This chip's part was made first: it gives back the reference that it took, or every failed create would
        // keep the shared local object, and a slave's part, for good.
        EXPECT_EQ(registryBit(), 0U);
    });
    EXPECT_EQ(board.logged("create err"), 1);
    EXPECT_EQ(board.logged("createPeripheralUpgrade[1] err!"), 1);
    EXPECT_EQ(board.logged("PerUpgrade adapter Create failed!"), 1);
}

TEST(PeripheralUpgradeAcrossChips, TheSlavesHandlerRefusesWhatItCannotRun)
{
    const Board board = Board::twoChipCamera();
    board.run([] {
        struct {
            AdapterMsgHeader header;
            int32_t payload[2];
        } message{{.nChipId = 1, .timeout = -1, .needReply = 1, .module = 3, .command = 1, .length = 8}, {7, 0}};
        EXPECT_EQ(KEL_adapterMasterProc(&message.header), 0);
        EXPECT_EQ(message.payload[0], -1);
        message.header = {.nChipId = 1, .timeout = -1, .needReply = 1, .module = 3, .command = 9, .length = 8};
        EXPECT_EQ(KEL_adapterMasterProc(&message.header), -1);
    });
    EXPECT_EQ(board.chip(1).logged("addRef is null !"), 1);
    EXPECT_EQ(board.chip(1).logged("Can't find cmd[9]"), 1);
}

TEST(PeripheralUpgrade, TheWifiModuleGivesZeroAndSendsNothingWhileItsCollectorIsNotRunning)
{
    const Board board = Board::ipCamera();
    board.boot();
    PeripheralUpgrade* upgrade = createUpgrade();
    PeripheralUpgradeInfo info = recordOf(UPGRADE_DEVICE_WIFI_COLLECTOR, 4096);
    const Bytes data = noise(4096, 11);
    const Stopwatch watch;
    EXPECT_EQ(upgrade->begin(upgrade, &info), 0);
    EXPECT_EQ(upgrade->write(upgrade, &info, data.data(), data.size()), 0);
    EXPECT_EQ(upgrade->end(upgrade, &info), 0);
    EXPECT_THAT(watch.elapsedMs(), Le(10U));
    EXPECT_EQ(board.logged("KEL_WifiUsbMassSend"), 0);
    EXPECT_EQ(upgrade->release(upgrade), 0);
}
