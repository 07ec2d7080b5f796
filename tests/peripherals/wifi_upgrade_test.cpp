#include "tests/peripherals/python_crc.h"
#include "tests/test.h"

#include "sim/peripherals/wifi_module.h"

#include <kel/peripheral_upgrade.h>

namespace {

constexpr uint32_t kImageSize = 4096;
constexpr uint32_t kBlock = 1024;

struct Outcome {
    int begin;
    std::vector<int> writes;
    int end;
};

/// A whole type-8 upgrade through the upgrade object, in blocks of 1024 bytes.
Outcome upgrade(const Bytes& image)
{
    const PeripheralUpgradeDesc desc{};
    PeripheralUpgrade* object = nullptr;
    EXPECT_EQ(createPeripheralUpgrade(&desc, &object), 0);
    PeripheralUpgradeInfo info{};
    info.deviceType = UPGRADE_DEVICE_WIFI_COLLECTOR;
    info.target = static_cast<uint32_t>(image.size());
    Outcome outcome{};
    outcome.begin = object->begin(object, &info);
    for (size_t at = 0; at < image.size(); at += kBlock)
        outcome.writes.push_back(object->write(object, &info, image.data() + at, kBlock));
    outcome.end = object->end(object, &info);
    EXPECT_EQ(object->release(object), 0);
    return outcome;
}

} // namespace

TEST(WifiModuleUpgrade, SendsTheImageThroughTheCollectorsPipe)
{
    const Board board = *Board::named("wifi-camera");
    UsbPipeDriver& driver = usbPipeDriverOf(board);
    driver.answerUpgrade(4, 6);
    board.boot();
    const Bytes image = noise(kImageSize, 8);
    const Outcome outcome = upgrade(image);
    EXPECT_EQ(outcome.begin, 0);
    EXPECT_THAT(outcome.writes, ElementsAre(0, 0, 0, 0));
    EXPECT_EQ(outcome.end, 0);
    EXPECT_EQ(board.logged("recv upgrade ack, start to upgrade"), 1);
    EXPECT_EQ(board.logged("success to upgrade"), 1);

    const std::vector<Journal::Entry> sent = driver.wire().entries();
    ASSERT_EQ(sent.size(), 5U);
    EXPECT_EQ(pythonCrc(slice(sent[0].data, 16, 12)), 0x2281d508U);
    EXPECT_EQ(sent[0].data, hex("55 45 49 78 00 00 00 03 00 00 00 0c 22 81 d5 08 00 00 00 02 00 00 00 01 00 00 10 00"));
    for (uint32_t i = 0; i < 4; ++i) {
        const Bytes payload = join({wireWords({2, 2, i, kBlock, i == 3 ? 3U : 0U}), slice(image, i * kBlock, kBlock)});
        EXPECT_EQ(sent[i + 1].data, wifiPacket(3, payload)) << i;
        EXPECT_EQ(u32At(sent[i + 1].data, 12), __builtin_bswap32(pythonCrc(payload))) << i;
    }
}

TEST(WifiModuleUpgrade, FailsOnTheModulesRefusalItsSilenceOrAPartialSend)
{
    const struct {
        uint32_t start;
        uint32_t last;
        int sendResult;
        Outcome expected;
        const char* logged;
    } cases[] = {
        {4, 5, 0, {0, {0, 0, 0, 0}, -1}, "upgrade fail"},
        {0, 0, 0, {0, {-1, -1, -1, -1}, 0}, "The peripheral is no respond, give up"},
        {4, 6, 9, {-1, {-1, -1, -1, -1}, 0}, "USB_putFull fail!"},
    };
    for (const auto& row : cases) {
        const Board board = *Board::named("wifi-camera");
        usbPipeDriverOf(board).answerUpgrade(row.start, row.last).sendResult(row.sendResult);
        board.run([&] {
            const Outcome outcome = upgrade(noise(kImageSize, 3));
            EXPECT_EQ(outcome.begin, row.expected.begin) << row.logged;
            EXPECT_EQ(outcome.writes, row.expected.writes) << row.logged;
            EXPECT_EQ(outcome.end, row.expected.end) << row.logged;
        });
        EXPECT_GE(board.logged(row.logged), 1) << row.logged;
    }
}
