// The motor PTZ object: creation and deletion, the reply queue and its reads, the status, and the kind of PTZ that the
// serial-port map names.
#include "sim/process.h"
#include "sim/serial/serial_ports.h"
#include "sim/storage/rtc.h"
#include "tests/motion/ptz_test.h"

#include <kel/comm_port.h>

#include <dirent.h>
#include <thread>

namespace {

// The request that reads the serial-port map; a test refuses it on the misc node to make that read
// fail.
constexpr uint32_t kMapRequest = 0xc0044d08;

// Counts "." and ".." too, and for /proc/self/fd also the descriptor that opendir() itself holds.
// These extras are the same each time, so the numbers are only good for comparing with each other.
// A folder that cannot be opened counts as 0.
size_t entriesOf(const char* folder)
{
    size_t count = 0;
    if (DIR* directory = opendir(folder)) {
        while (readdir(directory))
            ++count;
        closedir(directory);
    }
    return count;
}

// Text for a failed thread count, so that the message names the threads still there. Each comm
// file ends in a newline, which puts one name on a line.
std::string threadNames()
{
    std::string names;
    if (DIR* directory = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(directory)) {
            if (entry->d_name[0] == '.')
                continue;
            FILE* file = fopen((std::string("/proc/self/task/") + entry->d_name + "/comm").c_str(), "r");
            char name[32]{};
            // A thread may end between the listing and this open. It then adds nothing, as the
            // name starts out empty.
            if (file) {
                fgets(name, sizeof name, file);
                fclose(file);
            }
            names += name;
        }
        closedir(directory);
    }
    return names;
}

/// A dome whose driver asks for the self test at every start, and whose head never ends it.
Board selfTestingDome()
{
    const Board board = motorDome();
    PtzHeadConfig config;
    config.startUpMode = 1;
    board.part<MotorPtzHead>().configure(config);
    // The self test runs until endSelfTest() is called, so a creation that waits for it would wait
    // for good.
    board.part<MotorPtzHead>().setSelfTestLength(MotorPtzHead::kEndless);
    return board;
}

/// What a leak would make grow.
struct Footprint {
    // The readings are taken by the member initialisers, so declaring a Footprint is the
    // measurement, and where the declaration stands decides what it covers.
    size_t descriptors = entriesOf("/proc/self/fd");
    size_t threads = entriesOf("/proc/self/task");
    size_t heap = heapInUse();
};

/// A preset reply of an empty record, whose number tells the replies apart: pan 0 and tilt step 0, 20 degrees below
/// the tilt origin, and the lens's wide end.
Bytes presetReply(uint8_t number)
{
    Bytes frame = hex("3f 01 0a 0c 00 00 ff 38 01");
    frame.push_back(number);
    frame.push_back(1);
    // The last byte is the low byte of the sum of all those before it. The nine fixed bytes add up
    // to 0x18E, so number 1 and the 1 after it give 0x190, sent as 0x90, and each higher number
    // adds one.
    frame.push_back(uint8_t(0x90 + number - 1));
    return frame;
}

} // namespace

TEST(MotorPtz, CreatesOnceAndDeletesOnce)
{
    const Board board = motorDome();
    board.boot();
    const PtzHandle handle = createPtz();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(board.logged("KEL_ptzCreate OK!"), 1);
    EXPECT_EQ(board.logged("zoomMaxStep,afMaxStep = [3000,2000]!"), 1);
    EXPECT_EQ(board.logged("zoomPtz!"), 1);
    EXPECT_EQ(board.logged("No current preset point!"), 1);
    // 25 user presets, the virtual point and the track preset make 27 records: 4 + 16 × 27 = 436
    // bytes here and 32 × 27 = 864 in the second file.
    EXPECT_EQ(board.readFile(kPresetFile).size(), 436U);
    EXPECT_EQ(board.readFile(kPresetExFile).size(), 864U);

    const PtzDesc desc{};
    PtzHandle again = nullptr;
    ASSERT_EQ(KEL_ptzCreate(&desc, &again), 0);
    // A second creation hands out the same object and counts no holders, so a single deletion ends
    // it for both.
    EXPECT_EQ(again, handle);
    EXPECT_EQ(board.logged("ptz already Create OK!"), 1);
    EXPECT_EQ(KEL_ptzSetAttribute(handle), 0);
    EXPECT_EQ(KEL_ptzCreate(nullptr, &again), -1);

    ASSERT_EQ(KEL_ptzDelete(handle), 0);
    EXPECT_EQ(KEL_ptzDelete(handle), -1) << "the object is gone for every holder";
    // The old handle is still not null, and the calls have to recognise it as deleted and refuse
    // it.
    EXPECT_EQ(KEL_ptzSetAttribute(handle), -1);
    EXPECT_EQ(readReply(handle), Bytes{});
    EXPECT_EQ(KEL_ptzDelete(nullptr), -1);
    EXPECT_EQ(board.logged("The paramenter hPtz is NULL!"), 1);
}

TEST(MotorPtz, AFailedCreationLeavesNothingBehind)
{
    const Board board = motorDome();
    const MotorPtzHead& head = board.part<MotorPtzHead>();
    const MotorLens& lens = board.part<MotorLens>();
    board.boot();
    const PtzDesc desc{};
    PtzHandle handle = nullptr;
    // The lens is reached through channel 0's video input, which the application has not made yet.
    EXPECT_EQ(KEL_ptzCreate(&desc, &handle), -1);
    EXPECT_EQ(board.logged("ERROR  (KEL_ptzCreate|"), 2);
    EXPECT_EQ(board.logged("createVideoInput failed"), 1);
    makeVideoInput();
    // Kept so that the fault which removes the file can put the same bytes back.
    const std::string config = board.readFile(PtzGeometryFiles::kConfigFile);
    // The faults strike at different stages of the creation, so each leaves a different amount to
    // undo. mend() has to take back all that make() did, or the next creation fails for the wrong
    // reason.
    struct Fault {
        const char* logged;
        std::function<void()> make;
        std::function<void()> mend;
    };
    const Fault faults[] = {
        {"Failed to get driver config!", [&] { head.refuse(kPtzGetConfig); }, [&] { head.allow(kPtzGetConfig); }},
        {"Failed to init PTZ alg!", [&] { board.remove(PtzGeometryFiles::kConfigFile); },
         [&] { board.writeFile(PtzGeometryFiles::kConfigFile, config); }},
        {"VIDEOINPUT_getDZoom failed!", [&] { lens.reply(MotorLens::Replies::Refuse); },
         [&] { lens.reply(MotorLens::Replies::Answer); }},
    };
    // One whole cycle before the measurement, so that what the first creation sets up for good is
    // not taken for a leak.
    ASSERT_EQ(KEL_ptzCreate(&desc, &handle), 0);
    ASSERT_EQ(KEL_ptzDelete(handle), 0);
    const Footprint before;
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.logged);
        fault.make();
        handle = nullptr;
        EXPECT_EQ(KEL_ptzCreate(&desc, &handle), -1);
        // A failed creation must not hand out a handle.
        EXPECT_EQ(handle, nullptr);
        EXPECT_GE(board.logged(fault.logged), 1);
        const Footprint after;
        EXPECT_EQ(after.descriptors, before.descriptors);
        // A joined thread may stay listed a moment longer; one that was not joined stays for good.
        EXPECT_TRUE(waitUntil([&] { return entriesOf("/proc/self/task") <= before.threads; }, 1000)) << threadNames();
        fault.mend();
        // With the cause gone the object can be made again, so the failure has not blocked later
        // creations.
        ASSERT_EQ(KEL_ptzCreate(&desc, &handle), 0);
        ASSERT_EQ(KEL_ptzDelete(handle), 0);
    }
}

TEST(MotorPtz, SizesThePresetFilesByTheGeometrysCountOr25)
{
    // The virtual point and the track preset follow the user presets.
    for (const auto& [userPresets, records] : {std::pair{0U, 27U}, {3U, 5U}}) {
        SCOPED_TRACE(userPresets);
        const Board board = motorDome();
        board.part<PtzGeometryFiles>().setConfig(PtzGeometryFiles::config(userPresets));
        board.run([&] {
            const PtzHandle handle = createPtz();
            // A count of 0 stands for 25 and gives 27 records, 436 bytes. A count of 3 gives 5
            // records: 4 + 16 × 5 = 84 bytes here and 32 × 5 = 160 in the second file.
            EXPECT_EQ(board.readFile(kPresetFile).size(), 4 + 16 * records);
            EXPECT_EQ(board.readFile(kPresetExFile).size(), 32 * records);
            EXPECT_EQ(PTZ_addPreset(handle, records), 0) << "the track preset";
            // Numbers start at 1, so the track preset has the number of the last record and the
            // next one is out of range.
            EXPECT_EQ(PTZ_addPreset(handle, records + 1), -1);
        });
    }
}

TEST(MotorPtz, RefusesAPresetCountThatWouldWrapTheFileSizes)
{
    const Board board = motorDome();
    // With the two extra records the count is 0x80000001. In 32 bits, 16 times that is 16 and 32
    // times that is 32, so the files would come out with room for a single record. The creation
    // has to fail before it writes either.
    board.part<PtzGeometryFiles>().setConfig(PtzGeometryFiles::config(0x7FFFFFFF));
    board.boot();
    makeVideoInput();
    const PtzDesc desc{};
    PtzHandle handle = nullptr;
    EXPECT_EQ(KEL_ptzCreate(&desc, &handle), -1);
    EXPECT_FALSE(board.exists(kPresetFile));
    EXPECT_EQ(board.logged("Too many presets for their files!"), 1);
}

TEST(MotorPtz, ElevenUnreadRepliesDropTheFirst)
{
    const Board board = motorDome();
    board.boot();
    const PtzHandle handle = createPtz();
    // Creation may have logged this already, so only the increase is checked.
    const int warnings = board.logged("que is FULL!");
    for (uint32_t number = 1; number <= 11; ++number)
        ASSERT_EQ(PTZ_preAddDelReply(handle, number, PTZ_PRESET_ADDED), 0);
    EXPECT_EQ(board.logged("WARN  (PTZ_preAddDelReply|"), 1);
    EXPECT_EQ(board.logged("que is FULL!"), warnings + 1);
    // The queue holds ten. The eleventh reply pushes out the oldest, number 1, and the others keep
    // their order.
    for (uint8_t number = 2; number <= 11; ++number)
        EXPECT_EQ(readReply(handle), presetReply(number));

    const size_t lines = board.log().size();
    uint8_t buffer[4]{};
    PtzData data{buffer, sizeof buffer};
    EXPECT_EQ(KEL_ptzRead(handle, &data), -1);
    EXPECT_EQ(data.len, 0U);
    EXPECT_EQ(board.log().size(), lines) << "an empty queue is no failure to tell";

    // After overflowing and being emptied, the queue takes and returns a reply as before.
    ASSERT_EQ(PTZ_preActionReply(handle), 0);
    EXPECT_EQ(readReply(handle), hex("3a 01 51 00 00 00 00 00 8c"));
}

TEST(MotorPtz, ReadsAReplyInPieces)
{
    const Board board = motorDome();
    board.boot();
    const PtzHandle handle = createPtz();
    ASSERT_EQ(PTZ_preAddDelReply(handle, 1, PTZ_PRESET_ADDED), 0);
    ASSERT_EQ(PTZ_preActionReply(handle), 0);

    // A read without room succeeds and uses up nothing: the first piece below still starts at byte
    // 0.
    PtzData noRoom{nullptr, 0};
    ASSERT_EQ(KEL_ptzRead(handle, &noRoom), 0);
    EXPECT_EQ(noRoom.len, 0U);
    const Bytes whole = presetReply(1);
    // The reply has 12 bytes, so the third read gets 2 although there is room for 5 and another
    // reply is waiting. A read does not run on into the next reply.
    for (const auto& [from, size] : {std::pair{0, 5}, {5, 5}, {10, 2}}) {
        uint8_t buffer[5]{};
        PtzData data{buffer, sizeof buffer};
        ASSERT_EQ(KEL_ptzRead(handle, &data), 0);
        EXPECT_EQ(Bytes(buffer, buffer + data.len), slice(whole, from, size));
    }
    // Only then does the next reply begin.
    EXPECT_EQ(readReply(handle), hex("3a 01 51 00 00 00 00 00 8c"));
    uint8_t buffer[5]{};
    PtzData data{buffer, sizeof buffer};
    EXPECT_EQ(KEL_ptzRead(handle, &data), -1);
    EXPECT_EQ(data.len, 0U);
    EXPECT_EQ(KEL_ptzRead(handle, nullptr), -1);
}

TEST(MotorPtz, ReportsWhereTheHeadIsAndWhatItDoes)
{
    const Board board = motorDome();
    const MotorPtzHead& head = board.part<MotorPtzHead>();
    board.boot();
    const PtzHandle handle = createPtz();
    // A hundred steps make a degree and tilt counts from step 2000. So 9000 is 90.0 degrees, given
    // as 900, and 4000 is 20.0 degrees, given as 200.
    head.place({9000, 4000});
    board.part<MotorLens>().set(
        {.flags = kDigitalZoomMoves, .dzoomPosition = 250, .zoomMaxStep = 3000, .afMaxStep = 2000});

    // The driver's code 0 is standing still and 0x100 has a motion of its own, 2, while the other
    // codes tried, 1 and 5, both give 1.
    for (const auto& [code, motion] : {std::pair{0U, 0}, {1U, 1}, {5U, 1}, {0x100U, 2}}) {
        head.reportMotion(code);
        PtzStatus status{};
        ASSERT_EQ(KEL_ptzGetStatus(handle, &status), 0);
        // The two angles are followed by single bytes for motion, zoom and zoom moving. A digital
        // zoom of 250 hundredths is cut to 2.
        EXPECT_EQ(bytesOf(status), join({words({900, 200}), Bytes{uint8_t(motion), 2, 1}})) << code;
    }
    head.refuse(kPtzGetStatus);
    PtzStatus status{};
    EXPECT_EQ(KEL_ptzGetStatus(handle, &status), -1);
    EXPECT_EQ(board.logged("ERROR  (PTZ_getStatus|"), 1);
    EXPECT_EQ(KEL_ptzGetStatus(handle, nullptr), -1);
    EXPECT_EQ(board.logged("The paramenter pPtzStatus is NULL!"), 1);
}

TEST(MotorPtz, ReportsTheMotionOfTheKindThatThePortMapNames)
{
    struct Case {
        std::vector<MapPort> ports;
        uint32_t motion;
    };
    // The motor PTZ is named by function 1 on bus type 2, or by function 30. In the third case the
    // right entry is there, but on port 1 behind a port 0 with another function, and does not
    // count.
    const Case cases[] = {
        {{{.port = 0, .function = 1, .busType = 2}}, 2},
        {{{.port = 0, .function = 30}}, 2},
        {{{.port = 0, .function = 6}, {.port = 1, .function = 1, .busType = 2}}, 0},
        {{{.port = 0, .function = 1, .busType = 3}}, 0},
        {{{.port = 0, .function = 29}}, 0},
        {{{.port = 0}}, 0},
    };
    for (const Case& each : cases) {
        const Board board = motorDome();
        setSerialMap(board, each.ports);
        // Code 0x100 is reported as 2, so a result of 0 can only mean that the head's state was
        // not used.
        board.part<MotorPtzHead>().reportMotion(0x100);
        board.run([&] {
            uint32_t motion = 9;
            ASSERT_EQ(KEL_getAllPtzStatus(&motion), 0);
            EXPECT_EQ(motion, 0U) << "no object";
            createPtz();
            // The guard thread's own request comes first, and the next only once the clock moves.
            settle();
            board.node(kMotorPtzNode).forgetCalls();
            ASSERT_EQ(KEL_getAllPtzStatus(&motion), 0);
            EXPECT_EQ(motion, each.motion);
            // For another kind of PTZ the driver is not even asked, so the 0 does not come from
            // the head.
            EXPECT_EQ(board.node(kMotorPtzNode).calls(kPtzGetStatus).size(), each.motion != 0 ? 1U : 0U);
        });
        EXPECT_EQ(board.logged(" getPtzType "), 1) << "the map is read once";
    }
}

TEST(MotorPtz, ReadsThePortMapAgainAfterItFailed)
{
    const Board board = motorDome();
    board.boot();
    board.node(kMiscNode).refuse(kMapRequest);
    uint32_t motion = 0;
    EXPECT_EQ(KEL_getAllPtzStatus(&motion), -1);
    EXPECT_EQ(board.logged("KEL_getPtzType fail"), 1);
    setSerialMap(board, {{.port = 0, .function = 30}});
    // A failed read is not remembered as an answer, so this call asks for the map again and
    // succeeds.
    EXPECT_EQ(KEL_getAllPtzStatus(&motion), 0);
    EXPECT_EQ(KEL_getAllPtzStatus(nullptr), -1);
}

TEST(MotorPtz, DeletesWithinARoundAndLeavesNothingBehind)
{
    const Board board = selfTestingDome();
    const MotorPtzHead& head = board.part<MotorPtzHead>();
    board.boot();
    makeVideoInput();
    const PtzDesc desc{};
    PtzHandle handle = nullptr;
    const auto cycle = [&](int round) {
        ASSERT_EQ(KEL_ptzCreate(&desc, &handle), 0);
        // Pauses from 0 to 900 ms in steps of 150, so that the deletions catch the threads at
        // different points of their rounds.
        sleepMs(round % 7 * 150);
        const Stopwatch watch;
        ASSERT_EQ(KEL_ptzDelete(handle), 0);
        // Deletion must not wait for the self test, which here would never end.
        EXPECT_LT(watch.elapsedMs(), 1000U) << round;
    };
    // The heap settles after the first threads have come and gone.
    for (int round = 0; round < 10; ++round)
        cycle(round);
    const Footprint before;
    for (int round = 0; round < 30; ++round)
        cycle(round);
    EXPECT_TRUE(head.moving()) << "the self test never ends";
    // 10 + 30 cycles with one self test each: every creation started its own.
    EXPECT_EQ(head.selfTests(), 40U);
    const Footprint after;
    EXPECT_EQ(after.descriptors, before.descriptors);
    // A joined thread may stay listed a moment longer; one that was not joined stays for good.
    EXPECT_TRUE(waitUntil([&] { return entriesOf("/proc/self/task") <= before.threads; }, 1000)) << threadNames();
    // An object and its tables take some 2 kB: one left behind a cycle would pass this 30 times over.
    EXPECT_LT(after.heap, before.heap + 2048) << int(after.heap - before.heap);
}

TEST(MotorPtz, WaitsForTheSelfTestBeforeReturningToTheVirtualPoint)
{
    const Board board = selfTestingDome();
    const MotorPtzHead& head = board.part<MotorPtzHead>();
    board.makeFolder("/mnt/mtd/Config");
    Record file{436};
    // Record 26, at byte 404, follows the 25 user presets and is the virtual point. It lies away
    // from home, so the move below can only come from this file.
    file.put(4 + 16 * 25, presetRecord(5000, 3000));
    board.writeFile(kPresetFile, file);
    board.boot();
    makeVideoInput();

    // Written by the creating thread while this one looks at it, hence atomic. The handle is plain
    // and may be read only after the join.
    std::atomic<bool> created = false;
    PtzHandle handle = nullptr;
    // The creation blocks until the self test ends, and only this thread can end it, so the call
    // needs a thread of its own.
    std::thread creation{[&] {
        const PtzDesc desc{};
        EXPECT_EQ(KEL_ptzCreate(&desc, &handle), 0);
        created = true;
    }};
    sleepMs(60'000);
    EXPECT_FALSE(created);
    // The wait logs about once a second; one line fewer than 60 is allowed for the start.
    EXPECT_GE(board.logged("waiting for ptz autoTest finished!"), 59);
    head.endSelfTest();
    creation.join();
    // The first absolute move goes to the stored point at the highest speeds. A move home before
    // it would take its place in the list.
    EXPECT_EQ(board.node(kMotorPtzNode).calls(kPtzMoveAbsolute).at(0),
              join({words({5000, 3000, 610, 305, 1, 0}), Bytes(kPtzRecordSize - 24)}));
    const Stopwatch watch;
    ASSERT_EQ(KEL_ptzDelete(handle), 0);
    EXPECT_LT(watch.elapsedMs(), 1000U);
}

TEST(MotorPtz, ThePtzPortCreatesReadsAndDeletesTheObject)
{
    const Board board = motorDome();
    board.boot();
    makeVideoInput();
    const CommPortDesc desc{.port = kMotorDomePtzPort};
    CommPort* port = nullptr;
    ASSERT_EQ(createCommPort(&desc, &port), 0);
    ASSERT_EQ(port->open(port), 0);
    EXPECT_EQ(board.logged("KEL_ptzCreate OK!"), 1);

    const PtzDesc ptzDesc{};
    PtzHandle handle = nullptr;
    // The port has made the object already, so this returns the port's own, and the reply queued
    // through the handle is the one that the port reads.
    ASSERT_EQ(KEL_ptzCreate(&ptzDesc, &handle), 0);
    ASSERT_EQ(PTZ_preActionReply(handle), 0);
    uint8_t buffer[5]{};
    EXPECT_EQ(port->read(port, buffer, 5), 5);
    EXPECT_EQ(Bytes(buffer, buffer + 5), hex("3a 01 51 00 00"));
    // The reply has 9 bytes, so the second read returns the 4 that are left. With the queue empty
    // the next one returns -1, not 0.
    EXPECT_EQ(port->read(port, buffer, 5), 4);
    EXPECT_EQ(port->read(port, buffer, 5), -1);

    ASSERT_EQ(port->close(port), 0);
    EXPECT_EQ(KEL_ptzSetAttribute(handle), -1) << "closing the port deleted the object";
    // A closed port refuses another close and any read, so the deleted object is not reached
    // through it.
    EXPECT_EQ(port->close(port), -1);
    EXPECT_EQ(port->read(port, buffer, 5), -1);
}
