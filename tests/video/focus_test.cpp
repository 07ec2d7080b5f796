// Focus and zoom: the bytes that reach the motor process, the video daemon and the lens process, and what the motor's
// status replies give back.
#include "tests/video/image_test.h"

#include "sim/core/identity.h"

#include <functional>
#include <optional>

namespace {

// The whole motor message, and the length a status reply must have: 8 bytes of header and 76 of
// fields. A reply of 80 bytes is refused.
constexpr size_t kMsg = 84;
// Masks that fill the motor's slots, and have the focus mode go to the motor.
constexpr uint32_t kFun1 = 0x00000008;
constexpr uint32_t kFun2 = 0x0000003f;

// The type is at byte 4 and the fields start at byte 8. Whatever a test does not set is expected
// as zero.
Record motor(uint32_t type)
{
    return Record{kMsg}.u32(4, type);
}

// Sets up channel 0 and has to run before the library starts in board.run(). With fun1 at 0 the
// focus does not go to the motor; with focusByDaemon at 1 it goes to the video daemon too. Both
// binders are named in either case, so a missing message comes from these two settings.
void describe(const Board& board, uint32_t fun1 = kFun1, uint8_t focusByDaemon = 0)
{
    VideoConfig::Input& input = board.part<VideoConfig>().input(0);
    input.words.u32(20, fun1).u32(24, kFun2).u32(32, VIDEO_BINDER_MOTOR | VIDEO_BINDER_VIDEO_DAEMON);
    input.caps.u8(77, focusByDaemon);
}

/// A status reply with a different value in every byte.
Bytes statusReply(ByteView request, size_t size = kMsg)
{
    // The request's first 8 bytes are echoed, so the type matches. The noise has a fixed seed: a
    // test can build the same reply again from the request and compare with it.
    Record reply{size};
    reply.put(8, noise(size - 8, 258)).put(0, slice(request, 0, 8));
    return reply;
}

/// The log lines that name the function and hold the text.
int loggedUnder(const Board& board, const std::string& function, std::string_view text)
{
    // The bracket and the bar bound the name. Without the bar, VIDEOINPUT_adjustFocus would also
    // match the lines of VIDEOINPUT_adjustFocusByMsg.
    const std::string name = "(" + function + "|";
    return int(std::ranges::count_if(board.log(), [&](const std::string& line) {
        return line.find(name) != line.npos && line.find(text) != line.npos;
    }));
}

} // namespace

TEST(Focus, EachMotorMessageCarriesItsFields)
{
    // A case passes when call returns 0 and the motor has received exactly the messages of sent,
    // in order. Cases with two calls show what the second message keeps from the first.
    struct Case {
        const char* name;
        std::function<int(VideoInput*)> call;
        std::vector<Bytes> sent;
    };
    const uint32_t five[] = {1, 2, 3, 4, 5};
    const Case cases[] = {
        {"adjust", [](VideoInput* in) { return in->adjustFocus(in, 5, 7); }, {motor(255).u32(8, 5).u32(12, 7)}},
        {"adjust by message",
         [](VideoInput* in) { return in->adjustFocusByMsg(in, 8, 9); },
         {motor(257).u32(8, 8).u32(12, 9)}},
        {"auto focus after an adjustment clears the fields",
         [](VideoInput* in) { return in->adjustFocus(in, 5, 7) | in->autoFocus(in); },
         {motor(255).u32(8, 5).u32(12, 7), motor(256)}},
        {"region",
         [](VideoInput* in) {
             // The region lands in bytes 28 to 47, and the adjustment's 5 and 7 at bytes 8 and 12
             // are back to zero.
             const VideoInRegionFocus region{2, 10, 20, 30, 40};
             return in->adjustFocus(in, 5, 7) | in->regionFocus(in, &region);
         },
         {motor(255).u32(8, 5).u32(12, 7), motor(259).u32(28, 2).u32(32, 10).u32(36, 20).u32(40, 30).u32(44, 40)}},
        {"stop keeps the last fields",
         [](VideoInput* in) { return in->adjustFocus(in, 5, 7) | in->stopFocus(in); },
         {motor(255).u32(8, 5).u32(12, 7), motor(260).u32(8, 5).u32(12, 7)}},
        {"PTZ control's zoom",
         [&five](VideoInput* in) { return VIDEOINPUT_setDZoom(in, five, 255); },
         {motor(255).put(8, words({1, 2, 3, 4, 5}))}},
        {"PTZ control's status query goes without waiting",
         [&five](VideoInput* in) { return VIDEOINPUT_setDZoom(in, five, 258); },
         {motor(258).put(8, words({1, 2, 3, 4, 5}))}},
        {"focus mode keeps the other fields",
         [](VideoInput* in) {
             // Only mode and value2 reach the motor, at bytes 8 and 10. Bytes 9 and 11 keep the
             // 0xff of the adjustment before, which gives 0xff03ff02; 0x11 and 0x33 must not
             // appear.
             const VideoInFocus focus{.mode = 2, .value1 = 0x11, .value2 = 3, .value3 = 0x33};
             return in->adjustFocus(in, 0xffffffff, 7) | in->setFocus(in, &focus);
         },
         {motor(255).u32(8, 0xffffffff).u32(12, 7), motor(261).u32(8, 0xff03ff02).u32(12, 7)}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new board and a new process for each case, because the fields of the last motor
        // message carry over into the next one.
        const Board board = Board::ipCamera();
        describe(board);
        const BinderPeer peer{board, kMotorBinder};
        const Ending ending = board.run([&] {
            VideoInput* input = create(0);
            // A failed ASSERT leaves this lambda and not the test, so the ending is checked
            // separately after the run.
            ASSERT_NE(input, nullptr);

            ASSERT_EQ(test.call(input), 0);

            EXPECT_EQ(image::receivedFrom(peer, 0, test.sent.size()), test.sent);
            // The status query that does not wait is no exception: it goes with flags 0 like the
            // others.
            for (const BinderPeer::Request& request : peer.requests())
                EXPECT_EQ(request.flags, 0);
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(Focus, StatusRepliesFillTheRecordsAndBadOnesFail)
{
    // What the peer answers to a status query: its length and type. With a null logged the reply
    // is good and the records are compared; otherwise both queries must fail with that text.
    struct Case {
        const char* name;
        size_t length;
        uint32_t type;
        const char* logged;
    };
    const Case cases[] = {
        {"whole", kMsg, 258, nullptr},
        {"80 bytes", 80, 258, "Fail to get data!"},
        {"of another type", kMsg, 259, "The data type 259 isn't correct!"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = Board::ipCamera();
        describe(board);
        const BinderPeer peer{board, kMotorBinder};
        peer.answer([&test](ByteView request) {
            Record reply{test.length};
            // The good reply goes in first and its type is overwritten after, so the third case
            // differs from a good reply in the type alone.
            reply.put(0, statusReply(request, test.length)).u32(4, test.type);
            return Answers{{reply}};
        });
        const Ending ending = board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            ASSERT_EQ(input->adjustFocus(input, 5, 7), 0);
            VideoInFocusStatus status;
            // The filler shows afterwards which bytes the library wrote and which it left alone.
            memset(&status, 0xee, sizeof status);
            VideoInDZoomStatus dzoom;
            memset(&dzoom, 0xee, sizeof dzoom);

            const int focusResult = input->getFocusStatus(input, &status);
            const int dzoomResult = VIDEOINPUT_getDZoom(input, &dzoom);

            // The query goes with the fields that the last motor message left.
            const std::vector<Bytes> sent = image::receivedFrom(peer, 0, 3);
            // One adjustment and two queries. The assertion guards the indexing of sent[1] below.
            ASSERT_EQ(sent.size(), 3U);
            EXPECT_EQ(sent[1], motor(258).u32(8, 5).u32(12, 7));
            const Bytes reply = statusReply(sent[1]);
            if (test.logged) {
                EXPECT_EQ(focusResult, -1);
                EXPECT_EQ(dzoomResult, -1);
                // The query's own line, then the focus status's.
                EXPECT_EQ(loggedUnder(board, "VIDEOINPUT_getFocusByMsg", test.logged), 2);
                EXPECT_EQ(loggedUnder(board, "VIDEOINPUT_getFocusStatus", "Fail to get focus params!"), 1);
                // A failed query leaves the caller's record as it was, all 76 bytes.
                EXPECT_EQ(Bytes(bytesAt(&dzoom, sizeof dzoom)), Bytes(76, 0xee));
                return;
            }
            ASSERT_EQ(focusResult, 0);
            ASSERT_EQ(dzoomResult, 0);
            // The focus status picks its fields from the reply: bytes 4 to 11 from the reply's 8
            // to 15, byte 12 from 16, byte 13 from 60, and bytes 16 to 23 from 48 to 55. The first
            // four are zeroed, and bytes 14 and 15 keep the filler because nothing writes them.
            Record expected{24};
            expected.put(4, slice(reply, 8, 8)).u8(12, reply[16]).u8(13, reply[60]).u8(14, 0xee).u8(15, 0xee);
            expected.put(16, slice(reply, 48, 8));
            EXPECT_EQ(Bytes(bytesAt(&status, sizeof status)), Bytes(expected));
            // The PTZ control's status is the reply without its header: 76 bytes from byte 8.
            EXPECT_EQ(Bytes(bytesAt(&dzoom, sizeof dzoom)), slice(reply, 8, 76));
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(Focus, WithoutTheMotorEachSenderNamesItselfAndEachQueryTheQuery)
{
    // Both queries share one sender, so their cases name VIDEOINPUT_getFocusByMsg and not the
    // function that was called.
    struct Case {
        const char* name;
        std::function<int(VideoInput*)> call;
        const char* function; ///< The one whose line says that the send failed.
    };
    const uint32_t five[] = {1, 2, 3, 4, 5};
    const VideoInRegionFocus region{2, 10, 20, 30, 40};
    const Case cases[] = {
        {"adjust", [](VideoInput* in) { return in->adjustFocus(in, 5, 7); }, "VIDEOINPUT_adjustFocus"},
        {"adjust by message", [](VideoInput* in) { return in->adjustFocusByMsg(in, 5, 7); },
         "VIDEOINPUT_adjustFocusByMsg"},
        {"auto focus", [](VideoInput* in) { return in->autoFocus(in); }, "VIDEOINPUT_autoFocus"},
        {"region", [&region](VideoInput* in) { return in->regionFocus(in, &region); }, "VIDEOINPUT_regionFocus"},
        {"stop", [](VideoInput* in) { return in->stopFocus(in); }, "VIDEOINPUT_stopFocus"},
        {"PTZ control's zoom", [&five](VideoInput* in) { return VIDEOINPUT_setDZoom(in, five, 255); },
         "VIDEOINPUT_setDZoom"},
        {"focus status",
         [](VideoInput* in) {
             VideoInFocusStatus status{};
             return in->getFocusStatus(in, &status);
         },
         "VIDEOINPUT_getFocusByMsg"},
        {"PTZ control's status",
         [](VideoInput* in) {
             VideoInDZoomStatus status{};
             return VIDEOINPUT_getDZoom(in, &status);
         },
         "VIDEOINPUT_getFocusByMsg"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // No motor peer is set up on this board, so the sends have nobody to reach. Creating the
        // input still succeeds.
        const Board board = Board::ipCamera();
        describe(board);
        const Ending ending = board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            EXPECT_EQ(test.call(input), -1);
        });
        EXPECT_EQ(ending, Ending::Finished);
        // Once in the whole log and once under the expected name: together these say that no other
        // function logged the failure.
        EXPECT_EQ(board.logged("Fail to send message!\n"), 1);
        EXPECT_EQ(loggedUnder(board, test.function, "Fail to send message!\n"), 1);
    }
}

TEST(Focus, ASilentMotorFailsInItsTimeAndTheNextQueryWorks)
{
    const Board board = Board::ipCamera();
    describe(board);
    const BinderPeer peer{board, kMotorBinder};
    peer.answer(
        [calls = 0](ByteView request) mutable { return ++calls == 1 ? Answers{} : Answers{{statusReply(request)}}; });
    const Ending ending = board.run([&] {
        VideoInput* input = create(0);
        ASSERT_NE(input, nullptr);
        VideoInFocusStatus status{};
        const Stopwatch watch;

        EXPECT_EQ(input->getFocusStatus(input, &status), -1);

        // The wait is 10 seconds and happens once; a second attempt would take the call past the
        // upper limit. The test therefore runs for more than 10 seconds.
        EXPECT_GE(watch.elapsedMs(), 10000U);
        EXPECT_LT(watch.elapsedMs(), 11000U);
        // The query that timed out must not leave the connection in a state that spoils the next
        // one.
        EXPECT_EQ(input->getFocusStatus(input, &status), 0);
        EXPECT_EQ(status.reserved0, 0U);
    });
    EXPECT_EQ(ending, Ending::Finished);
}

TEST(Focus, WrongCallsSendNothing)
{
    const Board board = Board::ipCamera();
    describe(board);
    const BinderPeer peer{board, kMotorBinder};
    const Ending ending = board.run([&] {
        VideoInput* input = create(0);
        ASSERT_NE(input, nullptr);
        const uint32_t five[5] = {};
        VideoInDZoomStatus dzoom{};
        // A channel that has no IP-camera video input.
        VideoIn_Priv otherPriv{};
        // describe() sets up input 0 alone. The object has nothing but priv filled in, so it can
        // be passed to the VIDEOINPUT_ functions, while its own function pointers are null and
        // must not be called.
        otherPriv.channel = 5;
        VideoInput other{};
        other.priv = &otherPriv;

        // 255 and 258 are the types that setDZoom sends in the tests above; 259 is refused
        // although regionFocus uses it in a message.
        EXPECT_EQ(VIDEOINPUT_setDZoom(input, five, 259), -1);
        EXPECT_EQ(VIDEOINPUT_setDZoom(input, nullptr, 255), -1);
        EXPECT_EQ(VIDEOINPUT_setDZoom(nullptr, five, 255), -1);
        EXPECT_EQ(VIDEOINPUT_setDZoom(&other, five, 255), -1);
        EXPECT_EQ(VIDEOINPUT_getDZoom(&other, &dzoom), -1);
        EXPECT_EQ(VIDEOINPUT_getDZoom(input, nullptr), -1);
        EXPECT_EQ(input->getFocusStatus(input, nullptr), -1);
        EXPECT_EQ(input->regionFocus(input, nullptr), -1);
        EXPECT_EQ(input->setFocus(input, nullptr), -1);

        EXPECT_EQ(board.logged("msgType invalide!"), 1);
        EXPECT_EQ(board.logged("pVideoInputCtl is NULL!"), 2);
        EXPECT_EQ(board.logged("regionFocus is NULL"), 1);
        // Checked after all the calls, so it also covers those refused without a log line looked
        // for here.
        EXPECT_TRUE(peer.received().empty());
    });
    EXPECT_EQ(ending, Ending::Finished);
}

TEST(Focus, TheFocusGoesWhereTheChannelTakesIt)
{
    // toMotor and toDaemon are numbers of messages, 0 or 1, and result is what setFocus returns.
    struct Case {
        const char* name;
        uint32_t fun1;
        uint8_t focusByDaemon;
        bool motorAnswers;
        int result;
        size_t toMotor;
        size_t toDaemon;
    };
    const Case cases[] = {
        {"motor and video daemon", kFun1, 1, true, 0, 1, 1},
        {"video daemon only", 0, 1, true, 0, 0, 1},
        {"neither", 0, 0, true, 0, 0, 0},
        {"a failed motor message stops it", kFun1, 1, false, -1, 0, 0},
    };
    Record focus{128};
    // Bytes 0 and 2 are the ones that the motor takes. The values at bytes 4 to 7 and at the last
    // byte must reach the daemon, which gets all 128, and must not reach the motor.
    focus.u8(0, 1).u8(2, 2).u32(4, 0x04040404).u8(127, 0x7f);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = Board::ipCamera();
        describe(board, test.fun1, test.focusByDaemon);
        // Empty in the last case, so that the motor's message fails for want of a receiver.
        std::optional<BinderPeer> motorPeer;
        if (test.motorAnswers)
            motorPeer.emplace(board, kMotorBinder);
        // Present in all four cases, so no message here means that the library chose not to send
        // one.
        const BinderPeer daemon{board, kVideoDaemonBinder};
        const Ending ending = board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);

            // The motor comes before the daemon. When its message fails, setFocus returns -1 and
            // the daemon gets nothing. With no destination at all the call still returns 0.
            EXPECT_EQ(input->setFocus(input, reinterpret_cast<const VideoInFocus*>(focus.data())), test.result);

            if (motorPeer) {
                EXPECT_EQ(image::receivedFrom(*motorPeer, 0, test.toMotor),
                          std::vector<Bytes>(test.toMotor, motor(261).u8(8, 1).u8(10, 2)));
            }
            // The daemon's message has 264 bytes, with type 20 at byte 4 and the focus from byte
            // 8. A count of 0 makes the expected list empty.
            EXPECT_EQ(image::receivedFrom(daemon, 0, test.toDaemon),
                      std::vector<Bytes>(test.toDaemon, Record{264}.u32(4, 20).put(8, focus)));
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(Focus, ADomesLensTakesTheFocusAndZoom)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setItem(19, 3);
    setChannelMap(board, {{0, 0, 40, 0, 3}});
    board.part<VideoConfig>().input(0).words.u32(20, 0x18).u32(32, VIDEO_BINDER_ISP).u32(56, 1).u32(60, 1);
    const BinderPeer isp{board, kIspBinder};
    const BinderPeer lens{board, kLensBinder};
    const Ending ending = board.run([&] {
        VideoInput* input = create(0);
        ASSERT_NE(input, nullptr);
        Record focus{128};
        // Focus and zoom get different seeds, so one sent in place of the other would not compare
        // equal.
        focus.put(0, noise(128, 42));
        Record zoom{128};
        zoom.put(0, noise(128, 43));

        EXPECT_EQ(input->setFocus(input, reinterpret_cast<const VideoInFocus*>(focus.data())), 0);
        EXPECT_EQ(input->setZoom(input, reinterpret_cast<const VideoInZoom*>(zoom.data())), 0);

        // Only the fields that the lens reads go, the rest zero.
        const std::vector<Bytes> sent = image::receivedFrom(lens, 0, 2);
        ASSERT_EQ(sent.size(), 2U);
        // Of the 128 bytes, the focus sends its first 12 and the zoom below its first 2. The
        // comparison covers the header and all 128 bytes of fields, so any further byte that
        // slipped through would show.
        EXPECT_EQ(slice(sent[0], 0, 8 + 128), Bytes(Record{136}.u32(4, 3).put(8, slice(focus, 0, 12))));
        EXPECT_EQ(slice(sent[1], 0, 8 + 128), Bytes(Record{136}.u32(4, 4).put(8, slice(zoom, 0, 2))));
        EXPECT_EQ(board.logged("VIDEOINPUT_setFocus successed!"), 1);
        EXPECT_EQ(board.logged("VIDEOINPUT_setZoom successed!"), 1);
    });
    EXPECT_EQ(ending, Ending::Finished);
}
