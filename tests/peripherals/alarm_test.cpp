/*
 * Drives the alarm and air quality calls of the library against a simulated board. The tests boot
 * the board, make the calls and compare the results with the log lines and requests that it
 * recorded. Device nodes can be told to answer, accept or refuse after boot as well, so one test
 * covers success first and refusal last.
 */
#include "tests/test.h"

#include "sim/system/devices.h"

#include <kel/alarm.h>

#include <thread>

TEST(Alarm, ADoorStationWaitsForTheInputsToChange)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setItem(19, 4);
    const Alarms& alarms = board.part<Alarms>();
    alarms.setInputs(0x5);
    board.boot();

    uint32_t state = 0;
    // The first read returns the present inputs without waiting; the second must block until they
    // differ from 0x5.
    ASSERT_EQ(KEL_alarmGet(&state), 0);
    EXPECT_EQ(state, 0x5U);
    std::thread changer([&alarms] {
        sleepMs(1'000);
        alarms.setInputs(0x4);
    });
    const uint64_t start = nowMs();
    ASSERT_EQ(KEL_alarmGet(&state), 0);
    changer.join();
    EXPECT_EQ(state, 0x4U);
    // The lower bound proves that the call waited for the change at 1,000 ms, the upper one that
    // it noticed it within 50 ms.
    EXPECT_THAT(nowMs() - start, AllOf(Ge(1'000U), Le(1'050U)));
    EXPECT_EQ(board.logged("alarm :4"), 1);

    board.node(kMiscNode).refuse(0xc0044d01);
    EXPECT_EQ(KEL_alarmGet(&state), -1);
    EXPECT_EQ(board.logged("Fail to get alarm"), 1);
}

TEST(Alarm, OtherProductsReadOnceAndSetTheOutputs)
{
    const Board board = Board::ipCamera();
    const Alarms& alarms = board.part<Alarms>();
    alarms.setInputs(0x3);
    board.node(kMiscNode).accept(0xc0044d02, 4).accept(0xc0044d45, 8).accept(0xc0044d17, 16);
    board.boot();

    uint32_t state = 0;
    ASSERT_EQ(KEL_alarmGet(&state), 0);
    ASSERT_EQ(KEL_alarmGet(&state), 0);
    // Two calls over unchanged inputs make two reads, so neither waited for a change.
    EXPECT_EQ(alarms.reads(), 2);
    uint32_t outputs = 0x2;
    PirThreshold pir{.reserved0 = {}, .dutyCycle = 30, .distance = 5, .reserved6 = {}};
    uint8_t mix[16] = {0x81};
    EXPECT_EQ(KEL_alarmSet(&outputs), 0);
    EXPECT_EQ(KEL_alarmSetPirThr(&pir), 0);
    EXPECT_EQ(KEL_mixAlarmSet(mix), 0);
    // Duty cycle 30 is 0x1e at byte 4 and distance 5 is byte 5, after four reserved bytes.
    EXPECT_THAT(board.node(kMiscNode).calls(),
                testing::IsSupersetOf({Call{0xc0044d02, words({2})}, Call{0xc0044d45, hex("00 00 00 00 1e 05 00 00")},
                                       Call{0xc0044d17, Record{16}.u8(0, 0x81)}}));
    board.node(kMiscNode).refuse(0xc0044d02);
    EXPECT_EQ(KEL_alarmSet(&outputs), -1);
}

TEST(AirQuality, SamplesThroughAHandle)
{
    const Board board = Board::ipCamera();
    board.boot();
    const int param = 0;
    AirQualityHandle* handle = nullptr;
    EXPECT_EQ(KEL_airQualityCreate(&param, &handle), -1);
    EXPECT_EQ(board.logged("[libkel] air quality Dev not exists, status = -1"), 1);
    EXPECT_EQ(KEL_airQualityDelete(nullptr), 0);

    const Bytes sample = Record{48}.u32(0, 0).u32(16, 21).u32(20, 50).u32(32, 400).u32(36, 7);
    board.node("/dev/kemAirQuality").answer(0xc0045600, sample, 48);
    ASSERT_EQ(KEL_airQualityCreate(&param, &handle), 0);
    AirQualitySample read{};
    read.input = 9;
    ASSERT_EQ(KEL_airQualitySample(handle, &read), 0);
    // Only the input word goes to the driver, in a record otherwise zero; the answer then
    // overwrites it, so 9 becomes 0.
    EXPECT_EQ(board.node("/dev/kemAirQuality").calls(0xc0045600).back(), Record{48}.u32(0, 9));
    EXPECT_EQ(bytesOf(read), sample);

    board.node("/dev/kemAirQuality").refuse(0xc0045600);
    // A refused sample must leave the caller's record as it was.
    AirQualitySample kept = read;
    EXPECT_EQ(KEL_airQualitySample(handle, &kept), -1);
    EXPECT_EQ(bytesOf(kept), bytesOf(read));
    EXPECT_EQ(KEL_airQualityDelete(handle), 0);
}
