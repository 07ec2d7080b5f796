#include "sim/process.h"
#include "sim/serial/sensor_nodes.h"
#include "tests/test.h"

#include <kel/module_upgrade.h>

#include <numeric>

namespace {

constexpr uint32_t kIBeaconStart = 0xc0045503;
constexpr uint32_t kIBeaconEnd = 0xc0045505;
constexpr uint32_t kUltraStart = 0xc0045502;
constexpr uint32_t kUltraEnd = 0xc0045503;

PeripheralUpgradeInfo record(uint32_t type, uint32_t word1 = 0, uint32_t word2 = 0)
{
    PeripheralUpgradeInfo info{};
    info.deviceType = type;
    info.target = word1;
    info.location = word2;
    return info;
}

std::vector<Bytes> writes(const Journal& wire)
{
    std::vector<Bytes> all;
    for (const Journal::Entry& entry : wire.entries())
        all.push_back(entry.data);
    return all;
}

uint8_t sumOf(ByteView bytes)
{
    return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0U));
}

Bytes acknowledgeBlocksAndEnd(ByteView received)
{
    return received.size() == 132 || (received.size() == 1 && received[0] == 0x04) ? Bytes{0x06} : Bytes{};
}

/// A board with the radio or the sensor on it.
template <class Model>
struct Fitted {
    explicit Fitted(Model& (*fit)(const Board&)) : model{fit(board)} { board.boot(); }

    Board board = Board::ipCamera();
    Model& model;
};

} // namespace

TEST(IBeaconUpgrade, LeavesTheImageInTheRadioInPacketsThatSumToZero)
{
    Fitted<IBeaconRadio> radio{fitIBeacon};
    uint32_t block = 0;
    ASSERT_EQ(KEL_iBeaconUpgradeGaps(&block), 0);
    EXPECT_EQ(block, 64U);

    const Bytes image = join({Bytes(64, 0x00), Bytes(138, 0xFF)});
    PeripheralUpgradeInfo info = record(14, 0, static_cast<uint32_t>(image.size()));
    ASSERT_EQ(KEL_iBeaconUpgradeStart(&info), 0);
    const Stopwatch clock;
    for (size_t at = 0; at < image.size(); at += 64) {
        const int length = static_cast<int>(std::min<size_t>(64, image.size() - at));
        EXPECT_EQ(KEL_ibeaconUpgradeWrite(&info, image.data() + at, 0, length), 71) << at;
    }
    EXPECT_THAT(clock.elapsedMs(), Ge(4 * 30U));
    EXPECT_EQ(KEL_iBeaconUpgradeEnd(&info), 0);

    const std::vector<Bytes> packets = writes(radio.model.wire());
    ASSERT_EQ(packets.size(), 4U);
    EXPECT_EQ(packets[0], join({hex("fe 42 4d 01 00 00"), Bytes(64, 0), hex("72")}));
    Bytes kept;
    for (size_t index = 0; index < packets.size(); ++index) {
        ASSERT_EQ(packets[index].size(), 71U);
        EXPECT_EQ(slice(packets[index], 0, 6), join({hex("fe 42 4d 01 00"), {static_cast<uint8_t>(index * 0x10)}}));
        EXPECT_EQ(sumOf(packets[index]), 0) << index;
        kept = join({kept, slice(packets[index], 6, 64)});
    }
    EXPECT_EQ(slice(kept, 0, image.size()), image);
    EXPECT_EQ(slice(packets[3], 16, 54), Bytes(54, 0));
    // The end carries the 16-bit sum of the data, 138 x 0xFF = 0x8976, as a signed value.
    EXPECT_THAT(radio.model.calls(),
                ElementsAre(Call{kIBeaconStart, words({0})}, Call{kIBeaconEnd, words({0xFFFF8976})}));
}

TEST(IBeaconUpgrade, AWrongSizeEndsWithNoSumAndANewUpgradeStartsAfresh)
{
    Fitted<IBeaconRadio> radio{fitIBeacon};
    const int before = sim::openDescriptorCount();
    PeripheralUpgradeInfo info = record(14, 0, 100);
    // The node stays open after an end; each start opens it anew.
    for (int start = 0; start < 3; ++start)
        ASSERT_EQ(KEL_iBeaconUpgradeStart(&info), 0);
    EXPECT_EQ(sim::openDescriptorCount(), before + 1);
    const Bytes data = noise(64);
    ASSERT_EQ(KEL_ibeaconUpgradeWrite(&info, data.data(), 0, 64), 71);

    EXPECT_EQ(KEL_iBeaconUpgradeEnd(&info), -1);
    EXPECT_EQ(radio.board.logged("Fail to IBeacon_end size= 64 filesize=100"), 1);
    EXPECT_THAT(radio.model.calls(kIBeaconEnd), ElementsAre(words({0})));

    radio.model.wire().clear();
    radio.model.forgetCalls();
    info.location = 64;
    ASSERT_EQ(KEL_iBeaconUpgradeStart(&info), 0);
    ASSERT_EQ(KEL_ibeaconUpgradeWrite(&info, data.data(), 0, 64), 71);
    EXPECT_EQ(KEL_iBeaconUpgradeEnd(&info), 0);
    const std::vector<Bytes> packets = writes(radio.model.wire());
    ASSERT_EQ(packets.size(), 1U);
    EXPECT_EQ(slice(packets[0], 4, 2), hex("00 00"));
    EXPECT_THAT(radio.model.calls(kIBeaconEnd), ElementsAre(words({std::accumulate(data.begin(), data.end(), 0U)})));
    EXPECT_EQ(sim::openDescriptorCount(), before + 1);
}

TEST(IBeaconUpgrade, FailsWithoutSendingWhatTheRadioShouldNotGet)
{
    Board board = Board::ipCamera();
    board.boot();
    PeripheralUpgradeInfo info = record(14, 0, 0);
    const Bytes data(65, 0x11);
    EXPECT_EQ(KEL_iBeaconUpgradeStart(&info), -1);
    EXPECT_EQ(board.logged("Not found ibeacon driver."), 1);

    IBeaconRadio& radio = fitIBeacon(board);
    EXPECT_EQ(KEL_ibeaconUpgradeWrite(&info, data.data(), 0, 1), -1);
    EXPECT_EQ(board.logged("iBeaconDevFd is 0"), 1);
    PeripheralUpgradeInfo ultrasonic = record(9);
    EXPECT_EQ(KEL_iBeaconUpgradeStart(&ultrasonic), -1);
    EXPECT_EQ(KEL_iBeaconUpgradeEnd(&ultrasonic), -1);
    EXPECT_THAT(radio.calls(), IsEmpty());

    ASSERT_EQ(KEL_iBeaconUpgradeStart(&info), 0);
    for (int length : {-1, 65})
        EXPECT_EQ(KEL_ibeaconUpgradeWrite(&info, data.data(), 0, length), -1) << length;
    EXPECT_EQ(KEL_ibeaconUpgradeWrite(&info, nullptr, 0, 1), -1);
    radio.refuseWrites();
    EXPECT_EQ(KEL_ibeaconUpgradeWrite(&info, data.data(), 0, 1), -1);
    EXPECT_THAT(radio.wire().entries(), IsEmpty());

    radio.refuse(kIBeaconStart).refuse(kIBeaconEnd);
    EXPECT_EQ(KEL_iBeaconUpgradeStart(&info), -1);
    EXPECT_EQ(KEL_iBeaconUpgradeEnd(&info), -1);
    EXPECT_EQ(board.logged("Fail to ioctl IBeacon_start!"), 1);
    EXPECT_EQ(board.logged("Fail to ioctl IBeacon_end!"), 1);
}

TEST(IBeaconUpgrade, CountsAWriteThatFindsNoNodeTowardsTheEnd)
{
    Board board = Board::ipCamera();
    board.boot();
    PeripheralUpgradeInfo info = record(14, 0, 64);
    ASSERT_EQ(KEL_iBeaconUpgradeStart(&info), -1);
    fitIBeacon(board);
    const Bytes data(64, 0x11);
    EXPECT_EQ(KEL_ibeaconUpgradeWrite(&info, data.data(), 0, 64), -1);

    // The bytes are counted even though they went nowhere, so the end finds the size whole and only its request fails.
    EXPECT_EQ(KEL_iBeaconUpgradeEnd(&info), -1);
    EXPECT_EQ(board.logged("Fail to IBeacon_end size="), 0);
    EXPECT_EQ(board.logged("Fail to ioctl IBeacon_end!"), 1);
}

TEST(UltrasonicUpgrade, LeavesTheImageInTheSensorAfterItsLateNak)
{
    Fitted<UltrasonicSensor> sensor{fitUltrasonic};
    sensor.model.readWait(500).onReceive(acknowledgeBlocksAndEnd);
    uint32_t block = 0;
    ASSERT_EQ(KEL_ultraUpgradeGaps(&block), 0);
    EXPECT_EQ(block, 128U);
    const int before = sim::openDescriptorCount();

    // A byte of another kind, then the NAK half a second after the second read has begun.
    sensor.model.send(hex("43"));
    sensor.model.send(hex("15"), 1500);
    PeripheralUpgradeInfo info = record(9);
    const Stopwatch clock;
    ASSERT_EQ(KEL_ultraUpgradeStart(&info), 1);
    EXPECT_THAT(clock.elapsedMs(), AboutMs(1500));
    EXPECT_EQ(sensor.board.logged("Start upgrade ultra. ackId=0x15, readTimes=2"), 1);

    const Bytes image = join({noise(128), hex("10 20 30")});
    EXPECT_EQ(KEL_ultraUpgradeWrite(&info, image.data(), 128), 132);
    EXPECT_EQ(KEL_ultraUpgradeWrite(&info, image.data() + 128, 3), 132);
    EXPECT_EQ(KEL_ultraUpgradeEnd(&info), 0);

    const std::vector<Bytes> sent = writes(sensor.model.wire());
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_EQ(sent[0], join({hex("01 01 fe"), slice(image, 0, 128), {sumOf(slice(image, 0, 128))}}));
    EXPECT_EQ(sent[1], join({hex("01 02 fd 10 20 30"), Bytes(125, 0), hex("60")}));
    EXPECT_EQ(sent[2], hex("04"));
    EXPECT_THAT(sensor.model.calls(), ElementsAre(Call{kUltraStart, words({0})}, Call{kUltraEnd, words({0})}));
    EXPECT_EQ(sim::openDescriptorCount(), before);

    // The next upgrade numbers its blocks from 1 again.
    sensor.model.wire().clear();
    sensor.model.send(hex("15"));
    ASSERT_EQ(KEL_ultraUpgradeStart(&info), 1);
    EXPECT_EQ(KEL_ultraUpgradeWrite(&info, image.data(), 3), 132);
    EXPECT_EQ(slice(writes(sensor.model.wire()).at(0), 0, 3), hex("01 01 fe"));
}

TEST(UltrasonicUpgrade, StartsAfterSevenBytesWithoutNakAndEndsOnSilence)
{
    Fitted<UltrasonicSensor> sensor{fitUltrasonic};
    struct Case {
        Bytes sent;
        int result;
        uint64_t elapsedMs;
        const char* logged;
    };
    const Case cases[] = {
        {Bytes(7, 0x43), 1, 6000, "Start upgrade ultra. ackId=0x43, readTimes=7"},
        {Bytes(9, 0x43), 1, 6000, "Start upgrade ultra. ackId=0x43, readTimes=7"},
        {{}, 0, 0, "read error"},
        {hex("43 43"), 0, 2000, "Waiting for mcu ack......times=2"},
    };
    PeripheralUpgradeInfo info = record(9);
    for (const Case& test : cases) {
        const std::string name = std::to_string(test.sent.size()) + " bytes";
        sensor.model.send(test.sent);
        const int logged = sensor.board.logged(test.logged);
        const Stopwatch clock;
        EXPECT_EQ(KEL_ultraUpgradeStart(&info), test.result) << name;
        EXPECT_THAT(clock.elapsedMs(), AboutMs(test.elapsedMs)) << name;
        EXPECT_EQ(sensor.board.logged(test.logged), logged + 1) << name;
        sensor.model.forget();
    }
}

TEST(UltrasonicUpgrade, TakesTheAckAsTheSensorGivesItAndKeepsTheNumberOfABlockNotTaken)
{
    Fitted<UltrasonicSensor> sensor{fitUltrasonic};
    struct Case {
        uint8_t data; ///< 0x06 makes the packet's last byte 0x06, which some sensors echo first.
        Bytes reply;
        int result;
    };
    const Case cases[] = {
        {0x10, hex("06"), 132},      // ACK
        {0x06, hex("06"), 132},      // what looks like the echo, then silence: it was the ACK
        {0x06, hex("06 06"), 132},   // the echo, then the ACK
        {0x06, hex("06 15"), -1},    // the echo, then NAK
        {0x10, hex("15 06"), 132},   // a NAK in the first place does not end the wait
        {0x10, hex("43 15 06"), -1}, // a later one does
        {0x10, {}, -1},              // silence
        {0x10, Bytes(60, 0x43), -1}, // chatter, which the wait gives up
    };
    sensor.model.send(hex("15"));
    PeripheralUpgradeInfo info = record(9);
    ASSERT_EQ(KEL_ultraUpgradeStart(&info), 1);
    uint8_t number = 1;
    for (const Case& test : cases) {
        sensor.model.forget();
        sensor.model.onReceive([&](ByteView) { return test.reply; });
        sensor.model.wire().clear();
        EXPECT_EQ(KEL_ultraUpgradeWrite(&info, &test.data, 1), test.result) << testing::PrintToString(test.reply);
        const std::vector<Bytes> sent = writes(sensor.model.wire());
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(slice(sent[0], 0, 4), Bytes({1, number, static_cast<uint8_t>(0xFF - number), test.data}));
        EXPECT_EQ(sent[0][131], test.data);
        if (test.result > 0)
            ++number;
    }
}

TEST(UltrasonicUpgrade, AnEndThatTheSensorOrTheDriverDoesNotTakeFails)
{
    Fitted<UltrasonicSensor> sensor{fitUltrasonic};
    struct Case {
        const char* name;
        std::function<Bytes(ByteView)> reply;
        bool refuseWrites;
        bool refuseEnd;
        int result;
        size_t eots;
        size_t endRequests;
        const char* logged;
        uint32_t type = 9;
    };
    int eotsSeen = 0;
    const auto secondEot = [&](ByteView received) {
        return received.size() == 1 && ++eotsSeen == 2 ? Bytes{0x06} : Bytes{};
    };
    const Case cases[] = {
        {"silent", [](ByteView) { return Bytes{}; }, false, false, -1, 3, 0, "transfer error!"},
        {"unwritable", acknowledgeBlocksAndEnd, true, false, -1, 0, 1, "Fail to write ultra."},
        {"end refused", acknowledgeBlocksAndEnd, false, true, -1, 1, 1, "Fail to ioctl KEM_ULTRA_UPGRADE_END!"},
        // The transfer ends, but the driver is not asked to end another device's upgrade.
        {"other type", acknowledgeBlocksAndEnd, false, false, 0, 1, 0, "unknow type.", 14},
        {"second taken", secondEot, false, false, 0, 2, 1, nullptr},
    };
    const int before = sim::openDescriptorCount();
    PeripheralUpgradeInfo info = record(9);
    for (const Case& test : cases) {
        sensor.model.send(hex("15"));
        // A start closes what a failed end left open.
        ASSERT_EQ(KEL_ultraUpgradeStart(&info), 1) << test.name;
        EXPECT_EQ(sim::openDescriptorCount(), before + 1) << test.name;
        sensor.model.wire().clear();
        sensor.model.forgetCalls();
        sensor.model.onReceive(test.reply).refuseWrites(test.refuseWrites);
        if (test.refuseEnd)
            sensor.model.refuse(kUltraEnd);
        const int logged = test.logged ? sensor.board.logged(test.logged) : 0;

        PeripheralUpgradeInfo ended = record(test.type);
        EXPECT_EQ(KEL_ultraUpgradeEnd(&ended), test.result) << test.name;
        EXPECT_EQ(writes(sensor.model.wire()), std::vector<Bytes>(test.eots, hex("04"))) << test.name;
        EXPECT_EQ(sensor.model.calls(kUltraEnd).size(), test.endRequests) << test.name;
        if (test.logged) {
            EXPECT_EQ(sensor.board.logged(test.logged), logged + 1) << test.name;
        }
        sensor.model.refuseWrites(false).onValue(kUltraEnd);
    }
    EXPECT_EQ(sim::openDescriptorCount(), before);
}

TEST(UltrasonicUpgrade, RefusesBadCallsWithoutWriting)
{
    Fitted<UltrasonicSensor> sensor{fitUltrasonic};
    const Bytes data(129, 0x22);
    PeripheralUpgradeInfo info = record(9);
    EXPECT_EQ(KEL_ultraUpgradeWrite(&info, data.data(), 1), -1);
    PeripheralUpgradeInfo beacon = record(14);
    EXPECT_EQ(KEL_ultraUpgradeStart(&beacon), -1);
    EXPECT_THAT(sensor.model.calls(), IsEmpty());

    sensor.model.send(hex("15"));
    ASSERT_EQ(KEL_ultraUpgradeStart(&info), 1);
    for (int length : {-1, 129})
        EXPECT_EQ(KEL_ultraUpgradeWrite(&info, data.data(), length), -1) << length;
    EXPECT_EQ(KEL_ultraUpgradeWrite(&info, nullptr, 1), -1);
    sensor.model.refuseWrites();
    EXPECT_EQ(KEL_ultraUpgradeWrite(&info, data.data(), 1), -1);
    EXPECT_THAT(sensor.model.wire().entries(), IsEmpty());

    sensor.board.remove(kUltrasonicNode);
    EXPECT_EQ(KEL_ultraUpgradeStart(&info), -1);
    EXPECT_EQ(sensor.board.logged("Not found ultra driver."), 1);
}

TEST(RadarData, CollectsTheImageWithoutItsHeaderForTheApplicationToRead)
{
    Board board = Board::ipCamera();
    board.boot();
    const Bytes header = Record{36}.text(8, "~QXSRAAA");
    const Bytes body = noise(100);
    PeripheralUpgradeInfo info = record(15, 136);
    ASSERT_EQ(KEL_upgradeRadarSdDataBegin(&info), 0);

    Bytes out(100, 0xEE);
    EXPECT_EQ(KEL_upgradeRadarSdDataGet(out.data(), 10), 0);
    EXPECT_EQ(out, Bytes(100, 0xEE));
    const Bytes first = join({header, slice(body, 0, 40)});
    EXPECT_EQ(KEL_upgradeRadarSdDataWrite(first.data(), static_cast<uint32_t>(first.size())), 0);
    EXPECT_EQ(KEL_upgradeRadarSdDataWrite(body.data() + 40, 59), 0);
    EXPECT_EQ(KEL_upgradeRadarSdDataWrite(body.data() + 99, 2), -1);
    EXPECT_EQ(KEL_upgradeRadarSdDataWrite(body.data() + 99, 1), 0);
    EXPECT_EQ(KEL_upgradeRadarSdDataEnd(), 0);

    RadarSdDataCaps caps{};
    ASSERT_EQ(KEL_upgradeRadarSdDataGetCaps(&caps), 0);
    EXPECT_EQ(bytesOf(caps), join({hex("01 00 00 00"), words({100})}));
    const Bytes state = bytesAt(exportedData("gRadarSDObj"), 20);
    EXPECT_EQ(slice(state, 0, 4), hex("01 00 00 00"));
    EXPECT_EQ(slice(state, 8, 12), words({100, 0, 100}));

    EXPECT_EQ(KEL_upgradeRadarSdDataGet(out.data(), 60), 0);
    for (int length : {41, -1})
        EXPECT_EQ(KEL_upgradeRadarSdDataGet(out.data() + 60, length), -1) << length;
    EXPECT_EQ(KEL_upgradeRadarSdDataGet(out.data() + 60, 40), 0);
    EXPECT_EQ(out, body);
    EXPECT_EQ(KEL_upgradeRadarSdDataGet(out.data(), 1), -1);
}

TEST(RadarData, RefusesWhatDoesNotFitAndKeepsAnImageWithAnotherMark)
{
    Board board = Board::ipCamera();
    board.boot();
    const Bytes block = join({Record{36}.text(8, "~QXSRAAB"), hex("a1 a2 a3")});
    EXPECT_EQ(KEL_upgradeRadarSdDataWrite(block.data(), 3), -1);
    for (uint32_t size : {0U, 35U}) {
        PeripheralUpgradeInfo info = record(15, size);
        EXPECT_EQ(KEL_upgradeRadarSdDataBegin(&info), -1) << size;
    }
    EXPECT_EQ(KEL_upgradeRadarSdDataBegin(nullptr), -1);

    PeripheralUpgradeInfo info = record(15, 39);
    ASSERT_EQ(KEL_upgradeRadarSdDataBegin(&info), 0);
    EXPECT_EQ(KEL_upgradeRadarSdDataWrite(block.data(), 35), -1);
    EXPECT_EQ(KEL_upgradeRadarSdDataWrite(nullptr, 1), -1);
    EXPECT_EQ(KEL_upgradeRadarSdDataWrite(block.data(), static_cast<uint32_t>(block.size())), 0);
    EXPECT_EQ(KEL_upgradeRadarSdDataEnd(), 0);
    RadarSdDataCaps caps{};
    ASSERT_EQ(KEL_upgradeRadarSdDataGetCaps(&caps), 0);
    EXPECT_EQ(bytesOf(caps), join({hex("01 00 ff ff"), words({3})}));
    Bytes out(3);
    EXPECT_EQ(KEL_upgradeRadarSdDataGet(out.data(), 3), 0);
    EXPECT_EQ(out, hex("a1 a2 a3"));
    EXPECT_EQ(KEL_upgradeRadarSdDataGet(nullptr, 0), -1);

    // A new begin drops the last image.
    ASSERT_EQ(KEL_upgradeRadarSdDataBegin(&info), 0);
    ASSERT_EQ(KEL_upgradeRadarSdDataGetCaps(&caps), 0);
    EXPECT_EQ(bytesOf(caps), join({hex("00 00 ff ff"), words({3})}));
}

TEST(WifiModuleUpgrade, GivesZeroAndWaitsForNothingWhileTheCollectorIsNotRunning)
{
    Board board = Board::ipCamera();
    board.boot();
    const Bytes data = noise(256);
    const Stopwatch clock;
    EXPECT_EQ(KEL_sendWifiMacUpgradeStart(256), 0);
    EXPECT_EQ(KEL_sendWifiMacUpgradeData(data.data(), 256), 0);
    EXPECT_EQ(KEL_sendWifiMacUpgradeData(data.data(), 0), 0);
    EXPECT_EQ(KEL_sendWifiMacUpgradeEnd(), 0);
    EXPECT_THAT(clock.elapsedMs(), Le(2U));
    EXPECT_EQ(board.logged("The data length"), 0);
}
