// The controller's frames against what reaches the head's driver and its motor process, the replies they queue and
// their results; a frame that ends early; refusals and silence on the way.
#include "sim/ready_made.h"
#include "tests/motion/ptz_frames.h"

#include <kel/product.h>

#include <cstring>
#include <memory>

namespace {

/// How the head is set up before the frame.
struct Setup {
    bool panReversed = false; ///< The geometry counts the pan steps the other way.
    // Turns the tilt only: up, which otherwise reaches the driver as direction 1, arrives as 2,
    // while right stays 1.
    bool flipped = false;
    // Turns the pan only: right becomes direction 2 instead of 1, and a fast locate shifts the
    // other way. Together with panReversed the two cancel out, and right is 1 again.
    bool mirrored = false;
    // Undoes the effect of panReversed on continuous moves and on the fast locate. It also makes
    // the fast locate's zoom drive the optical zoom besides the digital one.
    bool code44 = false;
    // Pan and tilt in driver steps, 100 to a degree. Tilt angle 0 lies at step 2000, so a frame's
    // 10.0 degrees (00 64, in tenths) becomes 2000 + 1000 = 3000. The locate cases start at pan
    // 18000, so that a shift of 3483 steps either way, to 21483 or 14517, stays clear of step 0.
    PtzSteps at{0, 2000};
};

/// The motor dome's geometry, whose pan steps count down from 36000 at angle 0.
Bytes reversedPanConfig()
{
    // Starts from the dome's own geometry and overwrites two words, so only the direction of the
    // pan differs from the plain board.
    Record config{128};
    config.put(0, PtzGeometryFiles::config());
    config.u32(32, 36000).u32(36, 0);
    return config;
}

/// The motor dome as an IP camera, whose video input keeps its mirror as well as its flip.
Board frameBoard(const Setup& setup)
{
    // Only sets the board up. The tests then create the object inside run() or after boot(), so
    // the identity, geometry and head position are in place before the object exists.
    const Board board = motorDome();
    board.part<Identity>().setItem(HWID_CATEGORY, PRODUCT_IP_CAMERA);
    setChannelMap(board, {{0, 0, kMasterSoc, 0, PRODUCT_IP_CAMERA}});
    if (setup.panReversed)
        board.part<PtzGeometryFiles>().setConfig(reversedPanConfig());
    if (setup.code44)
        setProductCode(board, 44);
    board.part<MotorPtzHead>().place(setup.at);
    return board;
}

/// Channel 0's video input and the object, with the picture turned as the setup says.
PtzHandle createOn(const Setup& setup)
{
    VideoInput* input = makeVideoInput();
    // With neither flag set, setRotate isn't called at all and the input keeps its initial state.
    // The rotation is set before the object is created.
    if (setup.flipped || setup.mirrored) {
        VideoInRotate rotate{};
        rotate.flip = setup.flipped ? 1 : 0;
        rotate.mirror = setup.mirrored ? 1 : 0;
        EXPECT_EQ(input->setRotate(input, &rotate), 0);
    }
    const PtzDesc desc{};
    // A fatal assertion needs a function that returns void, so a failed create is only recorded
    // here and the handle stays null. Callers must assert on the handle before they use it.
    PtzHandle handle = nullptr;
    EXPECT_EQ(KEL_ptzCreate(&desc, &handle), 0);
    return handle;
}

/// The preset reply of the track preset (27) or another, stored at angle 0 and 0 with the lens at 1x or `zoom`.
Bytes presetReply(uint8_t number, uint8_t action = 1, uint8_t zoom = 1)
{
    // Byte 3, 0c, is the length of the whole reply, 12 bytes: these eight, then zoom, number,
    // action and checksum.
    Bytes reply = hex("3f 01 0a 0c 00 00 00 00");
    reply.push_back(zoom);
    reply.push_back(number);
    reply.push_back(action);
    // The checksum is the sum of the eleven bytes before it, modulo 256. For the track preset, 3f
    // + 01 + 0a + 0c is 56, and 01 + 1b + 01 brings it to 73. The reply to deleting preset 3 adds
    // up to 191 and ends in 91, since the carry is dropped.
    uint8_t sum = 0;
    for (const uint8_t byte : reply)
        sum += byte;
    reply.push_back(sum);
    return reply;
}
// Queued when a movement or a zoom is stopped, and after the 3F absolute move. The 3F stop ends
// both the head's movement and the zoom, so it queues two.
const Bytes kTrackReply = presetReply(27);
// Follows a reset and self test 1, and ends with the same kind of checksum: 3a + 01 + 51 = 8c.
const Bytes kActionComplete = hex("3a 01 51 00 00 00 00 00 8c");

// One frame sent to a fresh board, with everything it must cause. The lists are compared whole and
// in order, so an empty list demands that nothing was sent.
struct FrameCase {
    const char* name;
    Bytes frame;
    // What KEL_ptzWrite returns. 0 doesn't mean that something happened: A5 82, self test 2 and a
    // 3A command other than 10 are accepted without any effect, while unknown commands of the
    // other kinds give -1.
    int result;
    // A continuous move holds pan direction (1 right, 2 left), tilt direction (1 up, 2 down), pan
    // speed and tilt speed. The pan speed is 100 + 2 × the frame's value and the tilt speed 50 +
    // the value: 80 and 80 give 356 and 178. Only the low byte counts, so 300 (01 2c) gives 100 +
    // 2 × 44 = 188. In the absolute move, a tilt speed of 0 comes out as 305, the same as 255.
    std::vector<Call> head;
    // Message type and fields. Type 257 carries the continuous zoom and focus, 255 a position or a
    // digital zoom. An optical zoom is sent as (times - 1) / 127, so 2x is 1/127 and 32x is
    // 31/127, and a stop of the focusing (260) comes before it.
    std::vector<std::pair<uint32_t, Bytes>> lens;
    std::vector<Bytes> replies;
    // A case names just the fields that differ from the defaults. Designated initialisers must
    // follow the order in which Setup declares them.
    Setup setup{};
};

} // namespace

// Writes each frame to a board of its own and compares the result, the head's driver calls, the
// lens messages and the queued replies with the table.
TEST(MotorPtzFrames, ReachTheHeadAndTheLensAndQueueTheirReplies)
{
    // Marks the half of a lens command that is to stay as it is. Zooming in sends it for the
    // focus, focusing for the zoom. The sign alone doesn't mean this, as focusing in is itself
    // -0.5.
    const float keep = -1.0F;
    // One case a line, or two where it is long.
    // clang-format off
    const FrameCase cases[] = {
        // 0xA5: right and down at 255 and 0 moves right only, at the pan's fastest.
        {"A5 right, down", hex("a5 00 05 ff 00"), 0, {{kPtzMoveContinuous, driverRecord({1, 0, 610, 0})}}, {}, {}},
        {"A5 right, mirrored", hex("a5 00 05 ff 00"), 0, {{kPtzMoveContinuous, driverRecord({2, 0, 610, 0})}}, {}, {},
         {.mirrored = true}},
        {"A5 right, pan reversed", hex("a5 00 05 ff 00"), 0, {{kPtzMoveContinuous, driverRecord({2, 0, 610, 0})}},
         {}, {}, {.panReversed = true}},
        {"A5 right, reversed and mirrored", hex("a5 00 05 ff 00"), 0,
         {{kPtzMoveContinuous, driverRecord({1, 0, 610, 0})}}, {}, {}, {.panReversed = true, .mirrored = true}},
        {"A5 right, reversed, code 44", hex("a5 00 05 ff 00"), 0,
         {{kPtzMoveContinuous, driverRecord({1, 0, 610, 0})}}, {}, {}, {.panReversed = true, .code44 = true}},
        {"A5 right and up, flipped", hex("a5 00 09 80 80"), 0, {{kPtzMoveContinuous, driverRecord({1, 2, 356, 178})}},
         {}, {}, {.flipped = true}},
        {"A5 both axes 3 stop", hex("a5 00 0f 10 10"), 0, {{kPtzMoveContinuous, driverRecord({})}}, {}, {kTrackReply}},
        {"A5 zoom in", hex("a5 00 41 00 00"), 0, {}, {{257, lensFields(keep, 0.5F, 1)}}, {}},
        {"A5 stop zooming", hex("a5 00 40 00 00"), 0, {}, {{257, lensFields(keep, 0.0F, 1)}}, {kTrackReply}},
        {"A5 focus in", hex("a5 00 48 00 00"), 0, {}, {{257, lensFields(-0.5F, keep, 1)}}, {}},
        {"A5 unknown lens", hex("a5 00 43 00 00"), -1, {}, {}, {}},
        {"A5 unknown", hex("a5 00 c0 00 00"), -1, {}, {}, {}},
        {"A5 store 3", hex("a5 00 81 00 03"), 0, {}, {}, {presetReply(3)}},
        {"A5 store 81", hex("a5 00 81 00 51"), 0, {}, {}, {}},
        {"A5 store 30 of 25", hex("a5 00 81 00 1e"), -1, {}, {}, {}},
        {"A5 call empty 5", hex("a5 00 83 00 05"), -1, {}, {}, {}},
        {"A5 reset", hex("a5 00 87 00 0b"), 0, {}, {}, {kActionComplete}},
        {"A5 ignored", hex("a5 00 82 00 00"), 0, {}, {}, {}},
        // 0x3F.
        {"3F location", hex("3f 01 09 05 00"), 0, {}, {}, {hex("3f 01 09 0c 00 00 00 00 01 00 00 56")}},
        {"3F location of length 6", hex("3f 01 09 06 00 00"), -1, {}, {}, {}},
        {"3F to 90 and 10 degrees", hex("3f 01 08 0f 03 84 00 10 00 64 00 20 00 00 00"), 0,
         {{kPtzMoveAbsolute, driverRecord({9000, 3000, 132, 82, 1, 0})}}, {}, {kTrackReply}},
        {"3F to 0 and 0 at 2x", hex("3f 01 08 0f 00 00 ff ff 00 00 00 00 02 00 00"), 0,
         {{kPtzMoveAbsolute, driverRecord({0, 2000, 610, 305, 1, 0})}},
         {{255, lensFields(0.0F, 0.0F, 1, 200)}, {260, kStopFocus}, {255, lensFields(keep, 1 / 127.0F)}},
         {presetReply(27, 1, 2)}},
        {"3F left at 20", hex("3f 01 07 0c ff ec 00 00 00 00 00 00"), 0,
         {{kPtzMoveContinuous, driverRecord({2, 0, 140, 0})}}, {{257, lensFields(keep, 0.0F, 1)}}, {kTrackReply}},
        {"3F right at 300, up, zoom out", hex("3f 01 07 0c 01 2c 00 01 ff 00 00 00"), 0,
         {{kPtzMoveContinuous, driverRecord({1, 1, 188, 51})}}, {{257, lensFields(keep, -0.5F, 1)}}, {}},
        {"3F stop", hex("3f 01 06 06 00 00"), 0, {{kPtzMoveContinuous, driverRecord({})}},
         {{257, lensFields(keep, 0.0F, 1)}}, {kTrackReply, kTrackReply}},
        {"3F self test", hex("3f 01 45 0a 00 00 00 00 01 00"), 0, {{kPtzSelfTest, driverRecord({})}}, {},
         {kActionComplete}},
        {"3F self test 2", hex("3f 01 45 0a 00 00 00 00 02 00"), 0, {}, {}, {}},
        {"3F delete 3", hex("3f 01 0b 06 03 00"), 0, {}, {}, {hex("3f 01 0a 0c 00 00 ff 38 01 03 00 91")}},
        {"3F delete all", hex("3f 01 0b 06 00 00"), 0, {}, {}, {}},
        {"3F delete 26", hex("3f 01 0b 06 1a 00"), -1, {}, {}, {}},
        {"3F unknown", hex("3f 01 05 05 00"), -1, {}, {}, {}},
        // 0x3A: the centre stays, a spot at the right edge turns the head, mirrored the other way.
        {"3A centre", hex("3a 01 10 10 00 10 00 00"), 0, {{kPtzMoveAbsolute, driverRecord({0, 2000, 610, 305, 1, 0})}},
         {}, {}},
        {"3A right edge", hex("3a 01 10 20 00 10 00 00"), 0,
         {{kPtzMoveAbsolute, driverRecord({21483, 2000, 610, 305, 1, 0})}}, {}, {}, {.at = {18000, 2000}}},
        {"3A right edge, mirrored", hex("3a 01 10 20 00 10 00 00"), 0,
         {{kPtzMoveAbsolute, driverRecord({14517, 2000, 610, 305, 1, 0})}}, {}, {},
         {.mirrored = true, .at = {18000, 2000}}},
        // Steps counted the other way turn the head the other way; with code 44 the frame's own shift is reversed too.
        {"3A right edge, pan reversed", hex("3a 01 10 20 00 10 00 00"), 0,
         {{kPtzMoveAbsolute, driverRecord({14517, 2000, 610, 305, 1, 0})}}, {}, {},
         {.panReversed = true, .at = {18000, 2000}}},
        {"3A right edge, pan reversed, code 44", hex("3a 01 10 20 00 10 00 00"), 0,
         {{kPtzMoveAbsolute, driverRecord({21483, 2000, 610, 305, 1, 0})}}, {}, {},
         {.panReversed = true, .code44 = true, .at = {18000, 2000}}},
        {"3A zoom 4", hex("3a 01 10 10 00 10 00 04"), 0,
         {{kPtzMoveAbsolute, driverRecord({0, 2000, 610, 305, 1, 0})}}, {{255, lensFields(0.0F, 0.0F, 1, 200)}}, {}},
        {"3A zoom out 4", hex("3a 01 10 10 00 10 00 84"), 0,
         {{kPtzMoveAbsolute, driverRecord({0, 2000, 610, 305, 1, 0})}}, {{255, lensFields(0.0F, 0.0F, 1, 50)}}, {}},
        {"3A zoom out 0", hex("3a 01 10 10 00 10 00 80"), 0,
         {{kPtzMoveAbsolute, driverRecord({0, 2000, 610, 305, 1, 0})}}, {{255, lensFields(0.0F, 0.0F, 1, 0)}}, {}},
        // With code 44 the optical zoom follows: 1 + 4 × 127 / 16 = 32.
        {"3A zoom 4, code 44", hex("3a 01 10 10 00 10 00 04"), 0,
         {{kPtzMoveAbsolute, driverRecord({0, 2000, 610, 305, 1, 0})}},
         {{255, lensFields(0.0F, 0.0F, 1, 200)}, {260, kStopFocus}, {255, lensFields(keep, 31 / 127.0F)}}, {},
         {.code44 = true}},
        {"3A other command", hex("3a 01 11 10 00 10 00 00"), 0, {}, {}, {}},
        // 0xA6.
        {"A6 mask on", hex("a6 01 00 17 00 01"), 0, {{kPtzSetMask, driverRecord({1})}}, {}, {}},
        {"A6 mask off while off", hex("a6 01 00 17 00 00"), -1, {}, {}, {}},
        {"A6 focus-zoom 0.5", hex("a6 01 00 80 11 00 00 00 00 00 00 00 00 20 00 00 00 00 00 01"), 0, {},
         {{260, kStopFocus}, {255, lensFields(keep, 0.5F)}}, {}},
        {"A6 focus-zoom at speed 0", hex("a6 01 00 80 11 00 00 00 00 00 00 00 00 20 00 00 00 00 00 00"), 0, {}, {},
         {}},
        {"A6 other position", hex("a6 01 00 80 12"), 0, {}, {}, {}},
        {"A6 unknown", hex("a6 01 00 18 00 00"), -1, {}, {}, {}},
        {"unsupported", hex("55 01 00 00 00"), -1, {}, {}, {}},
    };
    // clang-format on
    for (const FrameCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A new board for every case, because frames leave state behind: a stored preset, a moved
        // head, or the mask, which would swallow the frames after it.
        const Board board = frameBoard(test.setup);
        const MotorLens& lens = board.part<MotorLens>();
        board.run([&] {
            const PtzHandle handle = createOn(test.setup);
            // Returns from the lambda only, so a failed create ends this case and the loop goes on
            // with the next.
            ASSERT_NE(handle, nullptr);
            // Creating the object may already have reached the driver and the lens. The driver's
            // calls are dropped, and the lens messages are counted so that the comparison starts
            // after them.
            board.node(kMotorPtzNode).forgetCalls();
            const size_t before = lens.types().size();

            EXPECT_EQ(writeFrame(handle, test.frame), test.result);
            settle();
            EXPECT_EQ(headCommands(board), test.head);
            EXPECT_EQ(lensCommands(lens, before), test.lens);
            // Reads until the queue is empty, so a surplus reply fails the case as much as a
            // missing one.
            EXPECT_EQ(allReplies(handle), test.replies);
        });
    }
}

TEST(MotorPtzFrames, LogTheirLinesAtTheirLevelsUnderTheParsersName)
{
    // Compared with the tag of a journal entry. The values are not in order of severity: the
    // warning's 8 is the highest and the error's 1 the lowest.
    constexpr uint32_t kError = 1;
    constexpr uint32_t kWarning = 8;
    constexpr uint32_t kInfo = 2;
    struct LogCase {
        const char* frame;
        std::string_view start; ///< The line's beginning: the whole line, or its tag and the name that it logs under.
        // Empty where `start` already holds the whole line with its newline. The split is needed
        // because the line number between the two parts changes whenever the source is edited.
        std::string_view end;   ///< After the name's line number.
        uint32_t level;
    };
    // One head for all, in this order: the self test and the zoom last, since they change what follows.
    const LogCase cases[] = {
        {"a5 00 40 00 00", "[libkel] Stop zooming!\n", "", kInfo},
        {"a5 00 41 00 00", "[libkel] Zoom in!\n", "", kInfo},
        {"a5 00 42 00 00", "[libkel] Zoom out!\n", "", kInfo},
        {"a5 00 44 00 00", "[libkel] Focus out!\n", "", kInfo},
        {"a5 00 48 00 00", "[libkel] Focus in!\n", "", kInfo},
        {"a5 00 47 00 00", "[libkel] WARN  : Unknown MoveAction type !\n", "", kWarning},
        {"a5 00 86 00 00", "[libkel] WARN  : Unknown MoveAction type !\n", "", kWarning},
        {"a5 00 c0 00 00", "[libkel] Unknown A5 cmd!\n", "", kInfo},
        {"a5 00 81 00 1e", "[libkel] ERROR  (PTZ_talvoParse|", "): preset number out of range\n", kError},
        {"a5 00 83 00 05", "[libkel] ERROR  (PTZ_talvoParse|", "): PTZ_watchPreset failed!\n", kError},
        {"a5 00 87 00 0b", "[libkel] PTZ reset finish!\n", "", kInfo},
        {"3f 01 09 05 00", "[libkel] angleX = 0, angleY = 0\n", "", kInfo},
        {"3f 01 09 06 00 00", "[libkel] WARN  : Unknown 3F cmd!\n", "", kWarning},
        {"3f 01 0b 06 1a 00", "[libkel] ERROR  (PTZ_talvoParse|", "): preset number out of range\n", kError},
        {"a6 01 00 80 11 00 00 00 00 00 00 00 00 20 00 00 00 00 00 00", "[libkel] WARN  (PTZ_talvoParse|",
         "): Z speed is 0!\n", kWarning},
        {"a6 01 00 80 11 00 00 00 00 00 00 00 00 20 00 00 00 00 00 01", "[libkel] focusZoomPos = 0.500000\n", "",
         kInfo},
        {"a6 01 00 18 00 00", "[libkel] WARN  : Unknown A6 cmd!\n", "", kWarning},
        {"55 01 00 00 00", "[libkel] WARN  : Unsupported protocol[0x55]\n", "", kWarning},
        {"3f 01 45 0a 00 00 00 00 01 00", "[libkel] restart PTZ autotest finish!\n", "", kInfo},
        {"3a 01 10 10 00 10 00 04", "[libkel] PTZ: stepsX=0, stepsY=0\n", "", kInfo},
        {"3a 01 10 10 00 10 00 04", "[libkel] Target zoom times = 200\n", "", kInfo},
        {"3a 01 10 10 00 10 00 84", "[libkel] Target zoom times = -200\n", "", kInfo},
    };
    const Board board = frameBoard({});
    board.run([&] {
        const PtzHandle handle = createOn({});
        ASSERT_NE(handle, nullptr);
        // Collects the level of every journal line that matches. Comparing the result with a
        // one-element vector therefore checks the level and also that the line was logged exactly
        // once.
        const auto levelsOfLine = [&board](std::string_view start, std::string_view end) {
            std::vector<uint32_t> levels;
            for (const auto& entry : board.logJournal().entries()) {
                std::string line{entry.data.begin(), entry.data.end()};
                // An entry's data may go on after its terminating zero. Without the cut, ends_with
                // would look at those bytes instead of the end of the text.
                line.resize(std::strlen(line.c_str()));
                // The length check keeps `start` and `end` from matching the same characters of a
                // short line.
                if (line.starts_with(start) && line.ends_with(end) && line.size() >= start.size() + end.size())
                    levels.push_back(entry.tag);
            }
            return levels;
        };
        for (const LogCase& test : cases) {
            SCOPED_TRACE(test.frame);
            // The journal is cleared per frame, so a frame listed twice for its two lines finds
            // each of them once.
            board.logJournal().clear();
            writeFrame(handle, hex(test.frame));
            settle();
            EXPECT_EQ(levelsOfLine(test.start, test.end), std::vector<uint32_t>{test.level});
        }

        // The fast locate is the only 0x3A command; another is no fault of the head's.
        board.logJournal().clear();
        EXPECT_EQ(writeFrame(handle, hex("3a 01 11 10 00 10 00 00")), 0);
        EXPECT_THAT(board.log(), IsEmpty());

        // A self test that the driver refuses is acknowledged all the same.
        board.part<MotorPtzHead>().refuse(kPtzSelfTest);
        // Throws away the replies that the table's frames left, so that the last check sees this
        // self test's reply alone.
        allReplies(handle);
        EXPECT_EQ(writeFrame(handle, hex("3f 01 45 0a 00 00 00 00 01 00")), 0);
        EXPECT_EQ(levelsOfLine("[libkel] ERROR  (PTZ_RestartPtz|", "): restart PTZ autoset fail!\n"),
                  std::vector<uint32_t>{kError});
        EXPECT_EQ(allReplies(handle), std::vector<Bytes>{kActionComplete});
    });
}

// The virtual point comes about 30 s after the last command and shows as the reply of preset 26. A
// frame is sent 20 s into that wait, and the time of the reply tells whether the wait began anew.
TEST(MotorPtzFrames, ACommandOfTheHeadPutsOffTheVirtualPoint)
{
    // Every command of the lens counts, the unknown ones too; a preset command that is not known does not.
    const struct {
        const char* frame;
        bool command;
    } cases[] = {{"a5 00 43 00 00", true}, {"a5 00 85 00 00", false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.frame);
        const Board board = frameBoard({});
        board.part<MotorLens>().setMoveTime(0);
        board.run([&] {
            const PtzHandle handle = createOn({});
            ASSERT_NE(handle, nullptr);
            // The stop's end starts the wait for the virtual point.
            ASSERT_EQ(writeFrame(handle, hex("a5 00 00 00 00")), 0);
            ASSERT_EQ(allReplies(handle), std::vector<Bytes>{kTrackReply});
            const uint64_t begun = nowMs();
            // Each poll empties the queue, so the reply must be the only one read in that turn.
            // The limit turns a reply that never comes into a failure instead of an endless loop.
            while (allReplies(handle) != std::vector<Bytes>{kActionComplete}) {
                sleepMs(50);
                ASSERT_LT(nowMs() - begun, 5'000U);
            }
            const uint64_t ended = nowMs();
            sleepMs(20'000);
            // Both frames are refused with -1, so the result can't tell which of them restarts the
            // wait; only the timing can.
            EXPECT_EQ(writeFrame(handle, hex(test.frame)), -1);
            const uint64_t sent = nowMs();
            while (allReplies(handle) != std::vector<Bytes>{presetReply(26)}) {
                sleepMs(50);
                ASSERT_LT(nowMs() - sent, 40'000U);
            }
            // A restarted wait ends about 30 s after the frame, an undisturbed one about 10 s
            // after it, which is 30 s after the stop ended. Each limit rules out the other
            // outcome; the second one leaves room for the polling steps of 50 ms.
            if (test.command)
                EXPECT_GT(nowMs() - sent, 29'000U);
            else
                EXPECT_LE(nowMs() - ended, 31'050U);
        });
    }
}

// Sends every proper beginning of each frame and expects a refusal, one log line and no effect,
// then sends the whole frames to show that the last byte was all that was missing.
TEST(MotorPtzFrames, AFrameShorterThanItsCommandReadsDoesNothing)
{
    // Each frame whole, with the bytes that its command reads.
    const Bytes frames[] = {
        hex("a5 00 05 ff 00"),
        hex("a5 00 41"),
        hex("a5 00 81 00 03"),
        hex("3f 01 09 05 00"),
        hex("3f 01 0b 06 03 00"),
        hex("3f 01 08 0f 03 84 00 10 00 64 00 20 00 00 00"),
        hex("3f 01 07 0c ff ec 00 00 00 00 00 00"),
        hex("3f 01 06 06 00 00"),
        hex("3f 01 45 0a 00 00 00 00 01 00"),
        hex("3a 01 10 20 00 10 00 04"),
        hex("a6 01 00 80 11 00 00 00 00 00 00 00 00 20 00 00 00 00 00 01"),
        hex("a6 01 00 17 00 01"), // last: the mask lets few frames through
    };
    const Board board = frameBoard({});
    const MotorLens& lens = board.part<MotorLens>();
    board.boot();
    const PtzHandle handle = createOn({});
    ASSERT_NE(handle, nullptr);
    board.node(kMotorPtzNode).forgetCalls();
    const size_t before = lens.types().size();

    // Each piece ends its own allocation, so that a read past its end is a fault.
    const auto writeAtEnd = [handle](const Bytes& frame, size_t length) {
        const auto block = std::make_unique<uint8_t[]>(length);
        std::memcpy(block.get(), frame.data(), length);
        PtzData data{block.get(), uint32_t(length)};
        return KEL_ptzWrite(handle, &data);
    };
    int shortFrames = 0;
    for (const Bytes& frame : frames) {
        // From one byte up to one less than the frame, 89 pieces for the twelve frames. An empty
        // frame isn't tried.
        for (size_t length = 1; length < frame.size(); ++length) {
            // std::hex stays in force for the rest of the message, so the length is printed in hex
            // too: 14 appears as e.
            SCOPED_TRACE(testing::Message() << std::hex << int(frame[0]) << ' ' << int(frame[2]) << ": " << length);
            EXPECT_EQ(writeAtEnd(frame, length), -1);
            ++shortFrames;
        }
    }
    settle();
    EXPECT_THAT(headCommands(board), IsEmpty());
    EXPECT_THAT(lensCommands(lens, before), IsEmpty());
    EXPECT_THAT(allReplies(handle), IsEmpty());
    // One line for each piece: a piece refused for another reason, or logged twice, would upset
    // the count.
    EXPECT_EQ(board.logged("is too short for its command"), shortFrames);

    // Whole, each is handled.
    for (const Bytes& frame : frames) {
        SCOPED_TRACE(testing::Message() << std::hex << int(frame[0]) << ' ' << int(frame[2]));
        EXPECT_EQ(writeAtEnd(frame, frame.size()), 0);
    }
}

// Makes the driver and then the motor process fail in turn, on one board and one object, and
// checks that each failure reaches the caller and leaves nothing behind that blocks a later frame.
TEST(MotorPtzFrames, ARefusedRequestOrASilentMotorProcessFailsAndTheNextFrameWorks)
{
    const Board board = motorDome();
    const MotorPtzHead& head = board.part<MotorPtzHead>();
    const MotorLens& lens = board.part<MotorLens>();
    board.boot();
    const PtzHandle handle = createPtz();
    ASSERT_NE(handle, nullptr);
    const Bytes right = hex("a5 00 01 ff 00");
    const Bytes location = hex("3f 01 09 05 00");

    head.refuse(kPtzMoveContinuous);
    EXPECT_EQ(writeFrame(handle, right), -1);
    // The failure is logged twice, by the function that talks to the driver and by the parser that
    // called it.
    EXPECT_EQ(board.logged("ERROR  (PTZ_moveCon|"), 1);
    EXPECT_EQ(board.logged("Failed to move continuously!"), 1);
    EXPECT_EQ(board.logged("ERROR  (PTZ_talvoParse|"), 1);
    EXPECT_EQ(board.logged("PTZ_moveCon failed!"), 1);
    head.allow(kPtzMoveContinuous);
    // Forgets the refused attempt, so that the list below holds the repeated move alone.
    board.node(kMotorPtzNode).forgetCalls();
    EXPECT_EQ(writeFrame(handle, right), 0);
    EXPECT_EQ(headCommands(board), (std::vector<Call>{{kPtzMoveContinuous, driverRecord({1, 0, 610, 0})}}));

    // The location query needs the head's status and the lens's zoom. Here the first is missing,
    // below the second.
    head.refuse(kPtzGetStatus);
    EXPECT_EQ(writeFrame(handle, location), -1);
    EXPECT_EQ(board.logged("PTZ_locationReply failed!"), 1);
    head.allow(kPtzGetStatus);

    lens.reply(MotorLens::Replies::Silent);
    const Stopwatch silence;
    EXPECT_EQ(writeFrame(handle, location), -1);
    EXPECT_GE(silence.elapsedMs(), 10'000U) << "the motor process's wait ends";
    EXPECT_EQ(board.logged("Failed to get zoom!"), 1);
    // The journal isn't cleared in this test, so the counts add up: one from the refused status
    // above and one from the silent motor process.
    EXPECT_EQ(board.logged("PTZ_locationReply failed!"), 2);
    lens.reply(MotorLens::Replies::Refuse);
    EXPECT_EQ(writeFrame(handle, location), -1);
    EXPECT_EQ(board.logged("Failed to get zoom!"), 2);
    lens.reply(MotorLens::Replies::Answer);
    // Empties the queue first, so that the single reply counted below belongs to this query.
    allReplies(handle);
    EXPECT_EQ(writeFrame(handle, location), 0);
    // The head turns right at its fastest, a tenth of a turn in 0.59 s: it is moving.
    ASSERT_EQ(allReplies(handle).size(), 1U);
}

// While the mask is on, other frames are dropped yet still return 0, so the driver's call list and
// the reply count show what really got through.
TEST(MotorPtzFrames, TheMaskLetsOnlyItsOwnFramesAndTheLocationQueryThrough)
{
    const Board board = motorDome();
    const MotorPtzHead& head = board.part<MotorPtzHead>();
    board.boot();
    const PtzHandle handle = createPtz();
    ASSERT_NE(handle, nullptr);
    const Bytes maskOn = hex("a6 01 00 17 00 01");
    const Bytes maskOff = hex("a6 01 00 17 00 00");
    const Bytes right = hex("a5 00 01 ff 00");
    board.node(kMotorPtzNode).forgetCalls();

    ASSERT_EQ(writeFrame(handle, maskOn), 0);
    EXPECT_EQ(head.mask(), 1U);
    EXPECT_EQ(writeFrame(handle, right), 0);
    EXPECT_EQ(writeFrame(handle, hex("55")), 0) << "not even looked at";
    EXPECT_EQ(writeFrame(handle, hex("3f 01 09 05 00")), 0);
    EXPECT_EQ(allReplies(handle).size(), 1U);
    // Switching the mask on again is refused before it reaches the driver: the list below still
    // holds one mask request, and no move from the dropped frame.
    EXPECT_EQ(writeFrame(handle, maskOn), -1);
    EXPECT_EQ(board.logged("ERROR  (PTZ_setPriMask|"), 1);
    EXPECT_EQ(board.logged("NOT support set priMask enable again!"), 1);
    EXPECT_EQ(headCommands(board), (std::vector<Call>{{kPtzSetMask, driverRecord({1})}}));

    // Clears the mask, and the same move that was dropped before now starts the head.
    ASSERT_EQ(writeFrame(handle, maskOff), 0);
    EXPECT_EQ(writeFrame(handle, right), 0);
    EXPECT_TRUE(head.moving());

    // A mask that the driver refuses is kept all the same.
    head.refuse(kPtzSetMask);
    EXPECT_EQ(writeFrame(handle, maskOn), -1);
    EXPECT_EQ(board.logged("Failed to set mask!"), 1);
    EXPECT_EQ(board.logged("PTZ_setPriMask failed!"), 1);
    // The refused mask request is itself among the calls, so it is forgotten before the next frame
    // is tried.
    board.node(kMotorPtzNode).forgetCalls();
    // The head is still turning, and a stop that got through would appear in the list as a
    // continuous move of zeros. The result 0 with an empty list shows that the frame was dropped
    // by the mask.
    EXPECT_EQ(writeFrame(handle, hex("a5 00 00 00 00")), 0);
    EXPECT_THAT(headCommands(board), IsEmpty());
}
