#include "sim/storage/rtc.h"
#include "tests/test.h"

#include <kel/record.h>
#include <kel/rtc.h>
#include <kel/sram_file.h>

#include <array>

namespace {

constexpr char kSubstitute[] = "/mnt/mtd/RtcSramFile";

using Time = std::array<uint32_t, RTC_TIME_WORDS>;

Bytes timeBytes(const Time& time)
{
    return bytesAt(time.data(), sizeof time);
}

} // namespace

TEST(Rtc, KeepsCellsAndTimeInTheClock)
{
    const Board board = Board::ipCamera();
    Rtc& rtc = board.part<Rtc>();
    const Time now = {26, 12, 28, 21, 5, 30, 1};
    std::ranges::copy(timeBytes(now), rtc.time.begin());
    board.boot();
    Node& node = board.node(kRtcNode);

    EXPECT_EQ(KEL_rtcIsDevExist(), 0);
    const uint8_t address[12] = {192, 168, 1, 10, 255, 255, 255, 0, 192, 168, 1, 1};
    ASSERT_EQ(KEL_rtcWriteSram(RTC_SRAM_IPADDR, address, sizeof address), 0);
    EXPECT_EQ(slice(rtc.sram, 44, 12), bytesAt(address, 12));
    EXPECT_EQ(slice(node.calls(0xc0045201).back(), 0, 8), words({44, 12}));
    rtc.sram[RTC_SRAM_NETRESET] = 'f';
    uint8_t cell = 0;
    ASSERT_EQ(KEL_rtcReadSram(RTC_SRAM_NETRESET, &cell, 1), 0);
    EXPECT_EQ(cell, 'f');
    EXPECT_EQ(slice(node.calls(0xc0045200).back(), 0, 8), words({39, 1}));

    Time read{};
    ASSERT_EQ(KEL_rtcReadTime(read.data()), 0);
    EXPECT_EQ(read, now);
    const Time later = {27, 1, 1, 0, 0, 0, 5};
    ASSERT_EQ(KEL_rtcWriteTime(later.data()), 0);
    EXPECT_EQ(Bytes(rtc.time.begin(), rtc.time.end()), timeBytes(later));

    node.refuse(0xc0045202).refuse(0xc0045201);
    EXPECT_EQ(KEL_rtcReadTime(read.data()), -1);
    EXPECT_EQ(read, now) << "a failure leaves the record as it was";
    EXPECT_EQ(KEL_rtcWriteSram(0, &cell, 1), -1);
    EXPECT_EQ(board.logged("Fail to ioctl rtc"), 2);
}

TEST(Rtc, WithoutTheClockKeepsTheCellsInAnSramFileOverAReboot)
{
    const Board board = Board::ipCamera();
    board.remove(kRtcNode);
    board.run([] {
        EXPECT_EQ(KEL_rtcIsDevExist(), -1);
        const uint8_t marker = 'f';
        ASSERT_EQ(KEL_rtcWriteSram(RTC_SRAM_NETRESET, &marker, 1), 0);
        Time time;
        time.fill(9);
        EXPECT_EQ(KEL_rtcReadTime(time.data()), 0);
        EXPECT_EQ(time, Time{});
        EXPECT_EQ(KEL_rtcWriteTime(time.data()), 0);
    });
    const std::string file = board.readFile(kSubstitute);
    ASSERT_EQ(file.size(), 251U);
    EXPECT_EQ(file[RTC_SRAM_NETRESET], 'f');
    EXPECT_EQ(slice(board.node(kSramFileNode).calls(0xc0045100).at(0), 8, 16), words({300000, 0, 1, 251}));
    EXPECT_EQ(board.logged("RTC Dev not exists,status = -1"), 1);

    board.boot();
    uint8_t cell = 0;
    ASSERT_EQ(KEL_rtcReadSram(RTC_SRAM_NETRESET, &cell, 1), 0);
    EXPECT_EQ(cell, 'f');
}

TEST(Rtc, WithNeitherClockNorSramFilesFailsEveryTransfer)
{
    const Board board = Board::ipCamera();
    board.remove(kRtcNode);
    board.remove(kSramFileNode);
    board.boot();

    uint8_t cell = 0;
    EXPECT_EQ(KEL_rtcReadSram(0, &cell, 1), -1);
    EXPECT_EQ(KEL_rtcWriteSram(0, &cell, 1), -1);
    EXPECT_EQ(board.logged("Rtc sramfile create failed!"), 1);
    EXPECT_EQ(board.logged("SramFile Dev not exists, status = -1"), 1);
}

TEST(SramFile, PassesItsRecordsToTheDriver)
{
    const Board board = Board::ipCamera();
    board.boot();
    Node& node = board.node(kSramFileNode);
    node.forgetCalls();

    const SramFileParam param{.pSramFileName = "/mnt/mtd/flgFile", .options = {0, 1, 0}, .size = 32};
    SramFileHandle file = 0;
    ASSERT_EQ(KEL_sramfileCreate(&param, &file), 0);
    EXPECT_NE(file, 0U);
    char bytes[4] = {'a', 'b', 'c', 'd'};
    const SramFileTransfer write{.buffer = bytes, .length = 4, .offset = 28};
    ASSERT_EQ(KEL_sramFileWrite(file, &write), 0);
    EXPECT_EQ(board.readFile("/mnt/mtd/flgFile"), std::string(28, '\0') + "abcd");
    char back[2] = {};
    const SramFileTransfer read{.buffer = back, .length = 2, .offset = 29};
    ASSERT_EQ(KEL_sramFileRead(file, &read), 0);
    EXPECT_EQ(std::string(back, 2), "bc");

    const std::vector<Bytes> creates = node.calls(0xc0045100);
    ASSERT_EQ(creates.size(), 1U);
    EXPECT_EQ(slice(creates[0], 0, 4), words({0}));
    EXPECT_EQ(slice(creates[0], 8, 16), words({0, 1, 0, 32}));
    EXPECT_EQ(slice(node.calls(0xc0045103)[0], 0, 4), words({file}));
    EXPECT_EQ(slice(node.calls(0xc0045103)[0], 8, 8), words({4, 28}));

    node.forgetCalls();
    const SramFileParam unnamed{};
    const SramFileTransfer nowhere{.length = 2};
    EXPECT_EQ(KEL_sramfileDelete(0), 0);
    EXPECT_EQ(KEL_sramfileCreate(&unnamed, &file) & KEL_sramfileCreate(nullptr, &file) &
                  KEL_sramfileCreate(&param, nullptr) & KEL_sramFileRead(file, &nowhere) &
                  KEL_sramFileWrite(0, &write) & KEL_sramFileRead(file, nullptr),
              -1);
    EXPECT_THAT(node.calls(), IsEmpty());
    EXPECT_EQ(board.logged("para:pParam->pSramFileName is NULL !"), 2);

    ASSERT_EQ(KEL_sramfileDelete(file), 0);
    EXPECT_THAT(node.calls(), ElementsAre(Call{0xc0045101, words({file})}));
    node.refuse(0xc0045102).refuse(0xc0045101);
    EXPECT_EQ(KEL_sramFileRead(file, &read), -1);
    EXPECT_EQ(KEL_sramfileDelete(file), -1);
    EXPECT_EQ(board.logged("Fail to KEL_sramFileRead!"), 1);
    EXPECT_EQ(board.logged("Fail to Delete sramfile!"), 1);
}

TEST(DeviceRecord, TellsTheDriverTheClocksTime)
{
    const Board board = Board::ipCamera();
    const Time now = {26, 12, 28, 21, 5, 30, 1};
    std::ranges::copy(timeBytes(now), board.part<Rtc>().time.begin());
    board.boot();
    Node& node = board.node(kRecordNode);
    EXPECT_THAT(node.calls(0xc0045206), ElementsAre(timeBytes(now)));

    const RecordMacChange change{.kind = RECORD_MAC_WIFIADDR, .mac = {2, 0, 0, 0xaa, 0xbb, 0xcc}};
    ASSERT_EQ(KEL_recordSetMacChange(&change), 0);
    EXPECT_THAT(node.calls(0xc0045205), ElementsAre(join({timeBytes(now), hex("02 02 00 00 aa bb cc")})));

    uint32_t buffer = 0;
    EXPECT_THAT((std::array{KEL_recordGetRunTime(&buffer), KEL_recordGetUpdateTime(&buffer), KEL_recordGetMac(5, 6),
                            KEL_recordCompleteUpdate()}),
                Each(0));
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&buffer));
    EXPECT_THAT(node.calls(0xc0045200), ElementsAre(words({address})));
    EXPECT_THAT(node.calls(0xc0045202), ElementsAre(words({address})));
    EXPECT_THAT(node.calls(0xc0045203), ElementsAre(words({5, 6})));
    EXPECT_EQ(node.calls(0xc0045201).size(), 1U);

    node.refuse(0xc0045203);
    EXPECT_EQ(KEL_recordGetMac(5, 6), -1);
    EXPECT_EQ(board.logged("Fail to ioctl record"), 1);
}

TEST(DeviceRecord, WithoutTheNodeFailsEveryCall)
{
    const Board board = Board::ipCamera();
    board.remove(kRecordNode);
    board.boot();

    const RecordMacChange change{.kind = RECORD_MAC_ETHADDR};
    uint32_t buffer = 0;
    EXPECT_EQ(KEL_recordSetMacChange(&change) & KEL_recordGetRunTime(&buffer) & KEL_recordGetUpdateTime(&buffer) &
                  KEL_recordGetMac(0, 0) & KEL_recordCompleteUpdate(),
              -1);
    EXPECT_EQ(board.logged("Record device isn't exist!"), 5);
    EXPECT_EQ(board.logged("Record device is not exists"), 1);
}
