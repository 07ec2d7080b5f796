/*
 * Checks the state that the PTZ controller publishes beside the command ring in the shared block,
 * and the serial-style dome ports built on it. Records are overwritten by each update and can be
 * read repeatedly once they are marked valid; the byte queues give each byte out once, in order.
 * Writes to a dome port become commands in the ring, and reads drain the queue that belongs to the
 * port. On a slave chip only some of the readers are served, and the rest fail.
 */
#include "tests/serial/ptz_test.h"

#include <kel/dome_ports.h>
#include <kel/serial_map.h>

namespace {

// Takes a record through its life: unreadable before the first update, then stored unchanged at
// the offset, with the word right behind it set to 1 to mark it valid.
template <class Record>
void checkRecord(ViscaCommHandle* handle, size_t offset, int (*update)(ViscaCommHandle*, const Record*, int),
                 int (*get)(ViscaCommHandle*, Record*, int))
{
    const Bytes content = noise(sizeof(Record), offset);
    Record record;
    EXPECT_EQ(get(handle, &record, 0), -1);
    memcpy(&record, content.data(), sizeof record);
    EXPECT_EQ(update(handle, &record, 0), 0);
    EXPECT_EQ(blockBytes(handle, offset, sizeof record + 4), join({content, words({1})}));
    // Reading twice shows that a get does not use the record up.
    for (int count = 0; count < 2; ++count) {
        record = {};
        EXPECT_EQ(get(handle, &record, 0), 0);
        EXPECT_EQ(bytesOf(record), content);
    }
}

/// The library is not loaded when this program starts, so its functions have no addresses yet.
#define LATE(function) reinterpret_cast<decltype(&function)>(exportedData(#function))

} // namespace

TEST(PtzState, RecordsStandAtTheirOffsetsAndAreValidOncePublished)
{
    const Board board = Board::ipCamera();
    ViscaCommHandle* handle = bootAndCreate(board);

    checkRecord(handle, 21568, LATE(KEL_updateSwitchStatus), LATE(KEL_getSwitchStatus));
    checkRecord(handle, 21700, LATE(KEL_updateNorthPosition), LATE(KEL_getNorthPosition));
    checkRecord(handle, 21788, LATE(KEL_updatePtzSetStatus), LATE(KEL_getPtzSetStatus));
    // This update takes the word by value, so a small function adapts it to the pointer form. The
    // record type is named explicitly because it cannot be deduced from a lambda.
    checkRecord<uint32_t>(
        handle, 21492, [](ViscaCommHandle* on, const uint32_t* word, int) { return KEL_updateAlarmIO(on, *word, 0); },
        LATE(KEL_getAlarmIO));
    EXPECT_EQ(board.logged("KEL_getNorthPosition channel[0] failed"), 1);

    PtzAbsPos position{1, -2, 3, {4}};
    const PtzPatternProgress progress{{5, 6, 7}, {8}};
    EXPECT_EQ(KEL_updateAbsPositon(handle, &position, 0), 0);
    EXPECT_EQ(KEL_updatePatternProgress(handle, &progress, 0), 0);
    // The 16-bit fields are little-endian, so -2 reads fe ff. The progress follows the 32 bytes of
    // the position, and one word at byte 64 marks them valid.
    EXPECT_EQ(blockBytes(handle, 21408, 68),
              Record{68}.put(0, hex("01 00 fe ff 03 00 04")).put(32, hex("05 06 07 08")).u32(64, 1));
    position = {};
    EXPECT_EQ(KEL_getAbsPositon(handle, &position, 0), 0);
    EXPECT_EQ(bytesOf(position), blockBytes(handle, 21408, 32));

    // One semaphore guards the position and also the protocol queue, so while the test keeps it
    // all three calls below must fail after a bounded wait.
    sem_wait(&inBlock<sem_t>(handle, 21476));
    const Stopwatch watch;
    EXPECT_EQ(KEL_updateAbsPositon(handle, &position, 0), -1);
    EXPECT_EQ(KEL_getAbsPositon(handle, &position, 30), -1);
    EXPECT_EQ(KEL_readProtoData(handle, &position, 1), -1);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(130));
    EXPECT_EQ(board.logged("wait sem for update pt timeout"), 2);
}

TEST(PtzState, EachQueueHolds64BytesInOrder)
{
    ViscaCommHandle* handle = bootAndCreate(Board::ipCamera());
    const struct {
        size_t offset;
        int (*write)(ViscaCommHandle*, const void*, int);
        int (*read)(ViscaCommHandle*, void*, int);
    } queues[] = {
        {21500, LATE(KEL_updateProtoData), LATE(KEL_readProtoData)},
        {21720, LATE(KEL_updateProtoGpsData), LATE(KEL_readProtoGpsData)},
        {21824, LATE(KEL_updateProtoPtzlogData), LATE(KEL_readPtzlogProtoData)},
        {21892, LATE(KEL_updatePeripheralFuncData), LATE(KEL_readPeripheralFuncData)},
    };
    // More than 64 bytes or a negative length gives -1 as a bad argument; a length that is valid
    // but finds too little room gives -4.
    for (const auto& [offset, write, read] : queues) {
        const Bytes sent = noise(65, offset);
        Bytes got(65);
        EXPECT_EQ(write(handle, sent.data(), 65), -1);
        EXPECT_EQ(write(handle, sent.data(), -1), -1);
        EXPECT_EQ(write(handle, sent.data(), 64), 64);
        EXPECT_EQ(write(handle, &sent[64], 1), -4);
        // The second half of the header word is the number of bytes queued, here 0x40.
        EXPECT_EQ(blockBytes(handle, offset, 68), join({hex("01 00 40 00"), slice(sent, 0, 64)}));
        EXPECT_EQ(read(handle, got.data(), -1), -1);
        EXPECT_EQ(read(handle, got.data(), 0), 0);
        EXPECT_EQ(read(handle, got.data(), 10), 10);
        // Ten bytes are free after the read. A write of 11 is refused as a whole and not cut, so
        // the single byte that follows makes 54 + 1 = 55 left to read.
        EXPECT_EQ(write(handle, sent.data(), 11), -4);
        EXPECT_EQ(write(handle, &sent[64], 1), 1);
        EXPECT_EQ(read(handle, &got[10], 55), 55);
        EXPECT_EQ(got, sent);
        EXPECT_EQ(read(handle, got.data(), 65), 0);

        // The count now claims 65535 bytes; the read must still stop at the 64 the queue can hold.
        inBlock(handle, offset) = 0xffff0001;
        EXPECT_EQ(read(handle, got.data(), 65), 64);
    }
}

TEST(PtzState, ItemsOfTheProcess)
{
    const Board board = Board::ipCamera();
    ViscaCommHandle* handle = bootAndCreate(board);

    PtzUpdateParam parameter{1, {1, 2, 3, 4}};
    EXPECT_EQ(KEL_putUpdateParam(handle, &parameter, 0), -1);
    parameter.type = 0;
    EXPECT_EQ(KEL_putUpdateParam(handle, &parameter, 0), 0);
    parameter = {};
    EXPECT_EQ(KEL_getUpdataParam(handle, &parameter, 0), 0);
    EXPECT_EQ(bytesOf(parameter), hex("00 00 00 00 01 02 03 04"));
    // The parameter is handed out once, unlike the records in the block.
    EXPECT_EQ(KEL_getUpdataParam(handle, &parameter, 0), -1);

    // The copy has the same contents but another address; the calls go by the address and refuse
    // it.
    ViscaCommHandle copy = *handle;
    EXPECT_EQ(KEL_wpsFuncSet(&copy), -1);
    EXPECT_EQ(KEL_hardResetCam(&copy), -1);
    EXPECT_EQ(KEL_wpsFuncGet(), 0);
    EXPECT_EQ(KEL_wpsFuncSet(handle), 0);
    // Reading the request also clears it, so the second read gives 0.
    EXPECT_EQ(KEL_wpsFuncGet(), 1);
    EXPECT_EQ(KEL_wpsFuncGet(), 0);

    // 0x10 and 0x80 each have one bit of 0x90 and give 0; 0x90 and 0xff have both and give 1.
    for (const uint32_t status : {0x90, 0x10, 0xff, 0x80}) {
        EXPECT_EQ(KEL_phyStatusSet(handle, &status), 0);
        EXPECT_EQ(KEL_phyStatuscGet(), status >= 0x90);
    }
}

TEST(PtzState, ASlaveChipServesFourOfTheReaders)
{
    const Board board = domeOnSlave();
    // Command 117 is what a write to the SD port turns into, so the test decides when the slave
    // publishes its state.
    board.chip(1).part<PtzController>().on(117, [](ViscaCommHandle* channel, Record&) {
        const PtzAbsPos position{1, 2, 3};
        const PtzNorthPosition north{{4}};
        KEL_updateAbsPositon(channel, &position, 0);
        KEL_updateNorthPosition(channel, &north, 0);
        KEL_updateAlarmIO(channel, 5, 0);
        return KEL_updateProtoGpsData(channel, "$GPGGA", 6) == 6;
    });
    board.boot();
    SDCOM_obj* port = nullptr;
    ASSERT_EQ(SDCOM_open(&port, ""), 0);
    ViscaCommHandle* handle = openChannel(1);
    uint32_t alarms = 0;
    EXPECT_EQ(KEL_getAlarmIO(handle, &alarms, 100), -1);
    EXPECT_EQ(SDCOM_write(port, "go", 2), 2);
    // The write does not wait for the controller, so the slave gets time to publish before the
    // readers ask.
    sleepMs(50);

    PtzAbsPos position{};
    PtzNorthPosition north{};
    char gps[100]{};
    EXPECT_EQ(KEL_getAbsPositon(handle, &position, 100), 0);
    EXPECT_EQ(KEL_getNorthPosition(handle, &north, 100), 0);
    EXPECT_EQ(KEL_getAlarmIO(handle, &alarms, 100), 0);
    EXPECT_EQ(SDCOM_gpsread(port, gps, sizeof gps), 6);
    EXPECT_EQ(SDCOM_gpsread(port, gps, sizeof gps), 0);
    EXPECT_EQ(words({position.zoom, north.bytes[0], alarms}), words({3, 4, 5}));
    EXPECT_STREQ(gps, "$GPGGA");

    PtzSwitchStatus switches;
    EXPECT_EQ(SDCOM_read(port, gps, 1), -1);
    EXPECT_EQ(KEL_getSwitchStatus(handle, &switches, 0), -1);
    EXPECT_EQ(KEL_hardResetCam(handle), -1);
    // One message for each of the three calls before it: the port read, the switch status and the
    // camera reset.
    EXPECT_EQ(board.logged("not support!"), 3);
    EXPECT_EQ(SDCOM_release(port), 0);
}

TEST(DomePorts, WritesBecomeCommandsAndReadsTakeTheQueues)
{
    ViscaCommHandle* handle = bootAndCreate(Board::ipCamera());
    SDCOM_obj* port = nullptr;
    ASSERT_EQ(SDCOM_open(&port, ""), 0);
    // Each row ties a port's command code and its write and read to the update that fills the
    // queue this port reads from.
    const struct {
        uint32_t command;
        int (*write)(SDCOM_obj*, const void*, int);
        int (*read)(SDCOM_obj*, void*, int);
        int (*publish)(ViscaCommHandle*, const void*, int);
    } lines[] = {
        {117, LATE(SDCOM_write), LATE(SDCOM_read), LATE(KEL_updateProtoData)},
        {134, LATE(PTZCOM_write), LATE(PTZCOM_read), LATE(KEL_updateProtoPtzlogData)},
        {143, LATE(PeripheralFunc_write), LATE(PeripheralFunc_read), LATE(KEL_updatePeripheralFuncData)},
    };
    for (const auto& [command, write, read, publish] : lines) {
        const Bytes sent = noise(64, command);
        EXPECT_EQ(write(port, sent.data(), 65), -1);
        EXPECT_EQ(write(port, sent.data(), -1), -1);
        EXPECT_EQ(write(port, sent.data(), 64), 64);
        PtzCmdRecord taken{};
        ASSERT_EQ(KEL_commViscaGet(handle, &taken), 0);
        // The command wants no answer, waits up to 20,000 ms and carries the length at byte 16,
        // with the data from byte 20 on.
        EXPECT_EQ(bytesOf(taken), Record{648}.u32(0, command).u32(8, 20'000).u32(16, 64).put(20, sent));

        // Eight zeroed bytes leave a terminator behind the three that are read, which the string
        // comparison needs.
        char got[8]{};
        publish(handle, "abc", 3);
        EXPECT_EQ(read(port, got, sizeof got), 3);
        EXPECT_STREQ(got, "abc");
    }
    EXPECT_EQ(SDCOM_release(port), 0);
}

TEST(DomePorts, NeedADomeAmongSeveralChips)
{
    const Board board = Board::twoChipCamera();
    board.boot();
    SDCOM_obj* port = nullptr;
    // A board of several chips without a dome gives no channel to open, and the caller's pointer
    // stays null.
    EXPECT_EQ(SDCOM_open(&port, ""), -1);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(board.logged("can't find a SD channel"), 1);
}

TEST(DomePorts, TheReadyMadeDomeAnswersOnThePortOfItsFunction)
{
    Board::speedDome().boot();
    ComTtyInfo info{};
    ASSERT_EQ(getComTtyInfo(&info, 1), 0);
    EXPECT_EQ(words({info.function, info.busType}), words({COM_FUNCTION_DOME, COM_BUS_PTZ_CHANNEL}));

    SDCOM_obj* port = nullptr;
    ASSERT_EQ(SDCOM_open(&port, ""), 0);
    EXPECT_EQ(SDCOM_write(port, "ver\n", 4), 4);
    // One byte more than the longest read, so the text always ends in a zero.
    char answer[65]{};
    // The write returns before the dome has answered, so the port is polled until something
    // arrives.
    EXPECT_TRUE(waitUntil([&] { return SDCOM_read(port, answer, 64) > 0; }));
    EXPECT_STREQ(answer, "DEMO-DOME-MCU 1.0\n");
    EXPECT_EQ(SDCOM_release(port), 0);
}
