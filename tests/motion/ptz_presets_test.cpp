// The motor PTZ's presets: their two files, the moves to them, the positioning at start-up, and the guard thread that
// reports the end of a motion and keeps the virtual point.
#include "sim/storage/rtc.h"
#include "tests/motion/ptz_test.h"

#include <kel/reserved_ram.h>

#include <bit>

namespace {

constexpr uint32_t kSramWrite = 0xc0045103;

/// The lens's state with a zoom position and a digital zoom, on the motor dome's zoom lens.
MotorLensState lensAt(float zoomPosition, uint32_t dzoomPosition = 100)
{
    return {.zoomPosition = zoomPosition, .dzoomPosition = dzoomPosition, .zoomMaxStep = 3000, .afMaxStep = 2000};
}

/// An extended record: set, with a lens position.
Bytes lensRecord(float zoomPosition)
{
    return Record{32}.u32(0, 1).u32(4, std::bit_cast<uint32_t>(zoomPosition));
}

Bytes moveAbsolute(uint32_t pan, uint32_t tilt)
{
    return join({words({pan, tilt, 610, 305, 1, 0}), Bytes(kPtzRecordSize - 24)});
}

Bytes lensMessage(std::initializer_list<uint32_t> fields)
{
    return join({words(fields), Bytes(76 - 4 * fields.size())});
}

Bytes fileBytes(const Board& board, const char* file)
{
    const std::string content = board.readFile(file);
    return Bytes(content.begin(), content.end());
}

constexpr uint32_t kUnchanged = std::bit_cast<uint32_t>(-1.0F);

} // namespace

TEST(MotorPtzPresets, KeepTheirFilesByteForByteThroughStoreCallDeleteAndReboot)
{
    const Board board = motorDome();
    const MotorPtzHead& head = board.part<MotorPtzHead>();
    const MotorLens& lens = board.part<MotorLens>();
    Record presets{436};
    presets.u32(0, 3).put(4 + 16 * 2, presetRecord(9000, 4000)).put(4 + 16 * 4, presetRecord(0, 0, 0, 100));
    Record extended{864};
    extended.put(32 * 2, lensRecord(0.5F));

    board.run([&] {
        const PtzHandle handle = createPtz();
        lens.set(lensAt(0.5F));
        head.place({9000, 4000});
        ASSERT_EQ(PTZ_addPreset(handle, 3), 0);
        EXPECT_EQ(readReply(handle), hex("3f 01 0a 0c 03 84 00 c8 41 03 01 ea"));
        lens.set(lensAt(0.25F, 200));
        head.place({100, 2500});
        ASSERT_EQ(PTZ_addPreset(handle, 5), 0);
        EXPECT_EQ(readReply(handle), hex("3f 01 0a 0c 00 0a 00 32 21 05 01 b9"));
        EXPECT_EQ(slice(fileBytes(board, kPresetFile), 4 + 16 * 4, 16), presetRecord(100, 2500, 1, 200));

        head.place({20000, 6000});
        ASSERT_EQ(PTZ_watchPreset(handle, 3), 0);
        EXPECT_EQ(board.node(kMotorPtzNode).calls(kPtzMoveAbsolute).back(), moveAbsolute(9000, 4000));
        settle();
        const std::vector<Bytes> sent = lens.sent(MotorLens::kAdjustFocus);
        ASSERT_GE(sent.size(), 2U);
        EXPECT_EQ(sent[sent.size() - 2], lensMessage({0, 0, 0, 1, 100})) << "the digital zoom";
        EXPECT_EQ(sent.back(), lensMessage({kUnchanged, std::bit_cast<uint32_t>(0.5F)})) << "the lens";
        const std::vector<uint32_t> types = lens.types();
        EXPECT_EQ(types[types.size() - 2], MotorLens::kStopFocus);
        const size_t writes = board.node(kSramFileNode).calls(kSramWrite).size();
        ASSERT_EQ(PTZ_watchPreset(handle, 3), 0);
        EXPECT_EQ(board.node(kSramFileNode).calls(kSramWrite).size(), writes) << "preset 3 is the one called last";

        ASSERT_EQ(PTZ_delPreset(handle, 5), 0);
        EXPECT_EQ(readReply(handle), hex("3f 01 0a 0c 00 00 ff 38 01 05 00 93"));
        ASSERT_EQ(PTZ_delPreset(handle, 3), 0);
        EXPECT_EQ(board.logged("the curPresetPoint:3 has been delete!"), 1);
        readReply(handle);
        head.place({9000, 4000});
        lens.set(lensAt(0.5F));
        ASSERT_EQ(PTZ_addPreset(handle, 3), 0);
        EXPECT_EQ(fileBytes(board, kPresetFile), presets);
        EXPECT_EQ(fileBytes(board, kPresetExFile), extended);
        ASSERT_EQ(KEL_ptzDelete(handle), 0);
    });
    board.run([&] {
        const PtzHandle handle = createPtz();
        EXPECT_EQ(fileBytes(board, kPresetFile), presets);
        head.place({0, 2000});
        ASSERT_EQ(PTZ_watchPreset(handle, 3), 0);
        EXPECT_EQ(board.node(kMotorPtzNode).calls(kPtzMoveAbsolute).back(), moveAbsolute(9000, 4000));
        EXPECT_EQ(PTZ_watchPreset(handle, 5), -1);
        EXPECT_EQ(board.logged("WARN  : watchPreNum:5,0,0, has not been set, watch Preset failed"), 1);
        ASSERT_EQ(KEL_ptzDelete(handle), 0);
    });
    EXPECT_EQ(fileBytes(board, kPresetFile), presets);
    EXPECT_EQ(fileBytes(board, kPresetExFile), extended);
}

TEST(MotorPtzPresets, RefuseNumbersBeyondTheTable)
{
    const Board board = motorDome();
    board.boot();
    const PtzHandle handle = createPtz();
    EXPECT_EQ(PTZ_addPreset(handle, 0), -1);
    EXPECT_EQ(PTZ_addPreset(handle, 28), -1);
    EXPECT_EQ(board.logged("ERROR  (PTZ_addPreset|"), 2);
    EXPECT_EQ(PTZ_addPreset(handle, 27), 0) << "the track preset";
    EXPECT_EQ(PTZ_watchPreset(handle, 28), -1);
    EXPECT_EQ(board.logged("watchPreNum number: 28 out of range"), 1);
    EXPECT_EQ(PTZ_setPos(handle, 2), -1);
    EXPECT_EQ(board.logged("watchPreNum:2,0,0, has not been set"), 1);
    // Each would reach a record before or after the table.
    EXPECT_EQ(PTZ_delPreset(handle, 0), -1);
    EXPECT_EQ(PTZ_delPreset(handle, 28), -1);
    EXPECT_EQ(PTZ_preAddDelReply(handle, 0, PTZ_PRESET_ADDED), -1);
    EXPECT_EQ(PTZ_preAddDelReply(handle, 28, PTZ_PRESET_ADDED), -1);
    EXPECT_EQ(PTZ_addPreset(nullptr, 1), -1);
    EXPECT_EQ(board.logged("ERROR  (PTZ_addPreset|"), 3);
    EXPECT_EQ(board.logged("The paramenter hPtz is NULL!"), 1);
}

TEST(MotorPtzPresets, DeletingAllEmptiesTheLibrarysOwnRecordsToo)
{
    const Board board = motorDome();
    const MotorPtzHead& head = board.part<MotorPtzHead>();
    board.run([&] {
        const PtzHandle handle = createPtz();
        head.place({5000, 3000});
        for (const uint32_t number : {1U, 26U, 27U})
            ASSERT_EQ(PTZ_addPreset(handle, number), 0);
        while (!readReply(handle).empty()) {
        }
        ASSERT_EQ(PTZ_watchPreset(handle, 1), 0);
        ASSERT_EQ(PTZ_delAllPreset(handle), 0);
        EXPECT_EQ(readReply(handle), Bytes{});
        Record presets{436};
        presets.u32(0, 1);
        for (size_t index = 0; index < 27; ++index)
            presets.put(4 + 16 * index, presetRecord(0, 0, 0, 100));
        EXPECT_EQ(fileBytes(board, kPresetFile), presets);
        EXPECT_EQ(fileBytes(board, kPresetExFile), Bytes(864));
    });
    board.node(kMotorPtzNode).forgetCalls();
    board.run([&] {
        createPtz();
        EXPECT_EQ(board.logged("No current preset point!"), 2);
        EXPECT_TRUE(board.node(kMotorPtzNode).calls(kPtzMoveAbsolute).empty());
    });
}

TEST(MotorPtzPresets, StartUpDeclaresOrReturnsToTheVirtualPoint)
{
    struct Case {
        uint32_t mode;
        uint8_t startUp;
        bool selfTest;
        bool declares;
    };
    for (const Case& each : {Case{0, 4, false, false}, Case{1, 4, false, true}, Case{1, 2, true, false}}) {
        SCOPED_TRACE(testing::Message() << each.mode << " " << int(each.startUp));
        const Board board = motorDome();
        const MotorPtzHead& head = board.part<MotorPtzHead>();
        PtzHeadConfig config;
        config.startUpMode = each.mode;
        head.configure(config);
        head.setSelfTestLength(3000);
        board.makeFolder("/mnt/mtd/Config");
        board.writeFile(kPresetFile, Record{436}.put(4 + 16 * 25, presetRecord(5000, 3000)));
        board.writeFile(kPresetExFile, Record{864}.put(32 * 25, lensRecord(0.25F)));
        board.run([] { ASSERT_EQ(KEL_setStartUpFlag(0), 0); });
        board.run([&] { ASSERT_EQ(KEL_setStartUpFlag(each.startUp), 0); });
        board.run([&] {
            const Stopwatch watch;
            createPtz();
            const Node& node = board.node(kMotorPtzNode);
            EXPECT_EQ(node.calls(kPtzSelfTest).size(), each.selfTest ? 1U : 0U);
            EXPECT_EQ(node.calls(kPtzSetPosition),
                      each.declares ? std::vector<Bytes>{join({words({5000, 3000}), Bytes(kPtzRecordSize - 8)})}
                                    : std::vector<Bytes>{});
            EXPECT_EQ(node.calls(kPtzMoveAbsolute),
                      each.declares ? std::vector<Bytes>{} : std::vector<Bytes>{moveAbsolute(5000, 3000)});
            if (each.selfTest) {
                EXPECT_GE(watch.elapsedMs(), 3000U) << "the head returns once its self test is over";
                EXPECT_GE(board.logged("waiting for ptz autoTest finished!"), 3);
            }
            if (!each.declares) {
                settle();
                EXPECT_EQ(board.part<MotorLens>().sent(MotorLens::kAdjustFocus).back(),
                          lensMessage({kUnchanged, std::bit_cast<uint32_t>(0.25F)}));
            }
        });
    }
}

TEST(MotorPtzPresets, TheGuardReportsTheEndOfAMoveAndThenKeepsTheVirtualPoint)
{
    const Board board = motorDome();
    const MotorPtzHead& head = board.part<MotorPtzHead>();
    board.part<MotorLens>().setMoveTime(0);
    board.boot();
    const PtzHandle handle = createPtz();
    head.place({0, 2000});
    ASSERT_EQ(PTZ_addPreset(handle, 1), 0);
    readReply(handle);
    // 6100 steps at the maximum speed take a second.
    head.place({6100, 2000});
    ASSERT_EQ(PTZ_watchPreset(handle, 1), 0);

    const Stopwatch watch;
    std::optional<uint64_t> stopped;
    std::optional<uint64_t> completed;
    while (!completed) {
        sleepMs(50);
        if (!stopped && !head.moving())
            stopped = nowMs();
        if (const Bytes reply = readReply(handle); !reply.empty()) {
            EXPECT_EQ(reply, hex("3a 01 51 00 00 00 00 00 8c"));
            completed = nowMs();
        }
        ASSERT_LT(watch.elapsedMs(), 10'000U);
    }
    ASSERT_TRUE(stopped);
    EXPECT_GE(*completed - *stopped, 1000U - 50);
    EXPECT_LE(*completed - *stopped, 2000U + 50);

    Bytes reply;
    while (reply.empty()) {
        sleepMs(50);
        reply = readReply(handle);
        ASSERT_LT(nowMs(), *completed + 40'000);
    }
    EXPECT_EQ(reply, hex("3f 01 0a 0c 00 00 00 00 01 1a 01 72")) << "the virtual point";
    EXPECT_GT(nowMs() - *completed, 29'000U);
    EXPECT_LE(nowMs() - *completed, 31'050U);
    EXPECT_EQ(board.logged("Add preset point to virtual point"), 1);
    EXPECT_EQ(slice(fileBytes(board, kPresetFile), 4 + 16 * 25, 16), presetRecord(0, 2000));
    sleepMs(60'000);
    EXPECT_EQ(readReply(handle), Bytes{}) << "stored once";
}
