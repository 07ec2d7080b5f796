// The lens process's requests by channel number and the calibration requests: the bytes that reach the lens process,
// the wait and time-out that it sees, and what its answers give the caller.
#include "tests/motion/lens_test.h"

#include <kel/lens_requests.h>
#include <kel/notify.h>
#include <kel/video_input.h>

#include <functional>

namespace {

// The channel is a word at 0 and the id a word at 4, so 264 - 8 = 256 bytes are left for what a
// request carries. The last check of the notify test counts on that.
constexpr size_t kLensMessage = 264;
constexpr uint8_t kWaits = 1;
// In the table below, the rows with this flag expect 0 from the call although the peer's script
// answers every request with numbers. What the lens process says to such a request does not reach
// the caller.
constexpr uint8_t kSendsOnly = 0;

/// A lens message as the lens process receives it.
Record lensMessage(uint32_t channel, uint32_t id)
{
    // Tests compare whole records, so a byte that a row does not set is checked as well, and a
    // stray value anywhere in the 264 bytes fails the row.
    Record record{kLensMessage};
    record.u32(0, channel).u32(4, id);
    return record;
}

/// The lens process answers every request with words that tell the id: 1000 + id at 8, 2000 + id at 12, and so on to
/// 5000 + id at 24.
Answers numberedAnswer(ByteView request)
{
    const uint32_t id = u32At(request, 4);
    // The thousands tell which word of the answer a caller was given and the rest tells which
    // request it answers: 3165 is the word at 16 in the answer to id 165. A call that reads the
    // wrong offset therefore cannot pass by chance.
    return {BinderPeer::echo(request,
                             {{8, 1000 + id}, {12, 2000 + id}, {16, 3000 + id}, {20, 4000 + id}, {24, 5000 + id}})};
}

/// A 128-byte record whose bytes count up from @p first.
Bytes counting(size_t size, uint8_t first = 1)
{
    Bytes bytes(size);
    // The size is the caller's choice, and the values wrap at 256: with first at 1, byte 254 is
    // 255, byte 255 is 0 and byte 256 is 1 again.
    for (size_t at = 0; at < size; ++at)
        bytes[at] = uint8_t(first + at);
    return bytes;
}

// One row of the table: a call, the one request that it must cause and what it must return. The
// call is held as a function so that it runs inside the loop, after the counts have been taken.
struct Case {
    const char* name;
    std::function<int()> call;
    // The whole record, header included, since it is compared byte for byte with what the peer
    // received.
    Bytes sent;
    uint8_t flags;
    // The time-out that the peer sees on the request, not a time that this test waits.
    int timeoutMs;
    // For calls that hand back a word of the answer, this is one of the numbers of numberedAnswer,
    // so it fixes the offset too. 1172 is the word at 8 for id 172, and 5177 the word at 24 for id
    // 177.
    int result;
    /// The line that tells the request through, where it has one.
    const char* line = nullptr;
};

} // namespace

TEST(LensRequests, EachRequestSendsItsBytesWithItsWaitAndTimeOutAndGivesTheAnswer)
{
    // Three channels, because the rows use 0, 1 and 2.
    const Board board = lensDome({DomeChannel{}, DomeChannel{}, DomeChannel{}});
    const BinderPeer& lens = board.part<LensPeers>().lens;
    lens.answer(numberedAnswer);
    board.boot();

    // The video-in requests carry all 128 bytes at 8, while LensSetProCtlFocus is given the same
    // pointer and must send only the first 64.
    const Bytes focus = counting(128);
    const Bytes fileData = counting(100, 0x40);
    // The getters below write these through references, so they must outlive the table. At -1 they
    // match no expected reading, and the second getter's numbers differ from those that the first
    // one leaves behind.
    int32_t a = -1;
    int32_t b = -1;
    uint32_t value = 0;
    // Some calls do not send their arguments as given. KEL_setZoomRealValueWithPt sends its last
    // two times 100, so 35 and -7 go out as 3500 and -700, but its 20 goes unchanged.
    // KEL_oisAdjustGyroStage reorders: 1, 2, 3, 4 go to offsets 20, 16, 8 and 12. The different
    // argument values within a row make a swap visible.
    const Case cases[] = {
        {"LensSetVideoInFocus", [&] { return LensSetVideoInFocus(0, focus.data()); }, lensMessage(0, 3).put(8, focus),
         kSendsOnly, 10000, 0},
        {"LensSetVideoInZoom", [&] { return LensSetVideoInZoom(2, focus.data()); }, lensMessage(2, 4).put(8, focus),
         kSendsOnly, 10000, 0},
        {"KEL_setZoomValue", [] { return KEL_setZoomValue(0, 300); }, lensMessage(0, 109).u32(8, 300), kSendsOnly,
         10000, 0, "send KEL_setZoomValue\n"},
        {"KEL_setZoomMapValue", [] { return KEL_setZoomMapValue(0, 7); }, lensMessage(0, 115).u32(8, 7), kWaits, 10000,
         0, "send KEL_setZoomMapValue 7\n"},
        {"LensSetHallIrisValue", [] { return LensSetHallIrisValue(0, 12); }, lensMessage(0, 144).u32(8, 12), kSendsOnly,
         10000, 0},
        {"KEL_setZoomRealValueWithPt", [] { return KEL_setZoomRealValueWithPt(1, 20, 35, -7); },
         lensMessage(1, 156).u32(8, 20).u32(12, 3500).u32(16, uint32_t(-700)), kSendsOnly, 10000, 0,
         "send KEL_setZoomRealValueWithPt\n"},
        {"LensSetOisState", [] { return LensSetOisState(0, 1); }, lensMessage(0, 158).u32(8, 1), kSendsOnly, 10000, 0},
        {"LensSetProCtlFocus", [&] { return LensSetProCtlFocus(0, focus.data()); },
         lensMessage(0, 159).put(8, slice(focus, 0, 64)), kSendsOnly, 10000, 0},
        {"LensSetLenStop", [] { return LensSetLenStop(2); }, lensMessage(2, 172), kWaits, 10000, 1172,
         "[libkel] LensSetLenStop!!\n"},
        {"LensSetLenLimitVal", [] { return LensSetLenLimitVal(0, 5); }, lensMessage(0, 173).u32(8, 5), kWaits, 100000,
         1173, "[libkel] LensSetLenLimitVal!!\n"},
        {"LensSetLenSpeed", [] { return LensSetLenSpeed(0, 8); }, lensMessage(0, 174).u32(8, 8), kSendsOnly, 10000, 0},
        {"LensSetToMcu", [] { return LensSetToMcu(0, 9); }, lensMessage(0, 202).u32(8, 9), kSendsOnly, 20000, 0},
        {"KEL_AdjCurveStart", [] { return KEL_AdjCurveStart(0); }, lensMessage(0, 160), kWaits, 10000, 1160,
         "[libkel] Start CurveAdj!!\n"},
        {"KEL_AdjCurveStop", [] { return KEL_AdjCurveStop(0); }, lensMessage(0, 161), kWaits, 10000, 1161,
         "[libkel] Stop LensSetCurveStop!!\n"},
        {"KEL_AdjCurveStopExt", [] { return KEL_AdjCurveStopExt(0); }, lensMessage(0, 162), kWaits, 10000, 1162,
         "[libkel] Stop LensSetCurveStopExt!!\n"},
        {"KEL_AdjCurveInitPI", [] { return KEL_AdjCurveInitPI(0, 11, 12); }, lensMessage(0, 163).u32(8, 11).u32(12, 12),
         kWaits, 80000, 1163, "[libkel] Start LensSetCurveInitPI!!\n"},
        {"KEL_AdjCurveSetMotorPos", [] { return KEL_AdjCurveSetMotorPos(0, 13, 14); },
         lensMessage(0, 164).u32(8, 13).u32(12, 14), kWaits, 40000, 1164, "[libkel] LensSetCurveSetMotorPos!!\n"},
        {"KEL_AdjCurveGetMotorPos",
         [&] {
             // Three words of one answer are used: 8 goes to the first output, 12 to the second
             // and 16 becomes the result.
             const int result = KEL_AdjCurveGetMotorPos(0, &a, &b);
             EXPECT_EQ(a, 1165);
             EXPECT_EQ(b, 2165);
             return result;
         },
         lensMessage(0, 165), kWaits, 10000, 3165, "[libkel] LensSetCurveGetMotorPos!!\n"},
        {"KEL_AdjCurveSetAfRange", [] { return KEL_AdjCurveSetAfRange(0, 15, 16); },
         lensMessage(0, 166).u32(8, 15).u32(12, 16), kWaits, 10000, 1166, "[libkel] LensSetCurveSetAfRange!!\n"},
        {"KEL_AdjCurveGetAfRange",
         [&] {
             const int result = KEL_AdjCurveGetAfRange(0, &a, &b);
             EXPECT_EQ(a, 1167);
             EXPECT_EQ(b, 2167);
             // The line is made from the readings themselves, so it is checked here, beside them,
             // and the row's own line stays the fixed one.
             EXPECT_EQ(board.logged("[libkel] nearPos 1167, far Pos 2167\n"), 1);
             return result;
         },
         lensMessage(0, 167), kWaits, 10000, 3167, "[libkel] LensSetCurveGetAfRange!!\n"},
        {"KEL_AdjCurveTriggerAf",
         [] {
             // The call takes a pointer and must send the word behind it, 17, at offset 8.
             const int32_t given = 17;
             return KEL_AdjCurveTriggerAf(0, &given);
         },
         lensMessage(0, 168).u32(8, 17), kWaits, 40000, 3168},
        {"KEL_AdjCurveRecvFile", [&] { return KEL_AdjCurveRecvFile(0, 1, 2, fileData.data(), 100); },
         lensMessage(0, 169).u32(8, 1).u32(12, 2).u32(16, 100).put(20, fileData), kWaits, 10000, 1169,
         "[libkel] LensSetCurveRecvFile!!\n"},
        {"KEL_AdjCurveCheckFile", [] { return KEL_AdjCurveCheckFile(0, 18); }, lensMessage(0, 170).u32(8, 18), kWaits,
         80000, 1170, "[libkel] LensSetCurveCheckFile!!\n"},
        {"KEL_AdjCurveExtGet",
         [&] {
             // Here the answer's word at 8 goes to the output alone and the call returns 0, unlike
             // the neighbouring rows that return a word of the answer.
             const int result = KEL_AdjCurveExtGet(0, &value);
             EXPECT_EQ(value, 1171U);
             return result;
         },
         lensMessage(0, 171), kWaits, 10000, 0, "[libkel] LensSetCurveExtGet!!\n"},
        {"KEL_curveAdjustOnePush", [] { return KEL_curveAdjustOnePush(0); }, lensMessage(0, 132), kSendsOnly, 10000, 0,
         "[libkel] LensCurveAdjustOnePush!!\n"},
        {"KEL_curveGetOnePush", [] { return KEL_curveGetOnePush(0, 19); }, lensMessage(0, 175).u32(8, 19), kWaits,
         10000, 2175, "[libkel] LensCurveGetOnePush!!\n"},
        {"KEL_oisAdjustParam", [] { return KEL_oisAdjustParam(0, 4); }, lensMessage(0, 176).u32(8, 4), kWaits, 120000,
         2176, "[libkel] LensOisAdjustParam!!\n"},
        {"KEL_oisAdjustGyroStart", [] { return KEL_oisAdjustGyroStart(0, 5, 6, 7, -1, 9); },
         lensMessage(0, 177).u32(8, 6).u32(12, 7).u8(16, 5).u8(17, 0xff).u32(20, 9), kWaits, 10000, 5177,
         "[libkel] LensOisAdjustGyroStart!!\n"},
        {"KEL_oisAdjustGyroStop", [] { return KEL_oisAdjustGyroStop(0, 21); }, lensMessage(0, 178).u32(8, 21), kWaits,
         10000, 2178, "[libkel] LensOisAdjustGyroStop!!\n"},
        {"KEL_oisAdjustGyroZoom", [] { return KEL_oisAdjustGyroZoom(0, 22, 23); },
         lensMessage(0, 179).u32(8, 22).u32(12, 23), kWaits, 120000, 3179, "[libkel] LensOisAdjustGyroZoom!!\n"},
        {"KEL_oisAdjustGyroStage", [] { return KEL_oisAdjustGyroStage(0, 1, 2, 3, 4); },
         lensMessage(0, 180).u32(8, 3).u32(12, 4).u32(16, 2).u32(20, 1), kWaits, 10000, 5180,
         "[libkel] LensOisAdjustGyroStage!!\n"},
        {"KEL_oisAdjustGyroDiff", [] { return KEL_oisAdjustGyroDiff(0, 1, 2, 3); },
         lensMessage(0, 181).u32(8, 2).u32(12, 3).u32(16, 1), kWaits, 40000, 4181,
         "[libkel] LensOisAdjustGyroDiff!!\n"},
        {"LensSetTomboParam",
         [] {
             // The words start at offset 8 of the record, so words[0] is sent at 8 and words[4]
             // comes back from 8 + 4 * 4 = 24, which holds 5000 + 182. The structure is both input
             // and output.
             LensCalibParam param{.words = {24}};
             const int result = LensSetTomboParam(0, &param);
             EXPECT_EQ(param.words[4], 5182);
             return result;
         },
         lensMessage(0, 182).u32(8, 24), kWaits, 20000, 0, "[libkel] LensSetTomboParam!!\n"},
        {"KEL_oisGetTomboParam",
         [&] {
             // The output is the word at 12 and the result the word at 16. The row's line shows
             // the output, 2186, not the result.
             const int result = KEL_oisGetTomboParam(0, 25, &value);
             EXPECT_EQ(value, 2186U);
             return result;
         },
         lensMessage(0, 186).u32(8, 25), kWaits, 20000, 3186, "[libkel] LensGetTomboParam!! param is 2186\n"},
        {"KEL_hallSetQRCode", [] { return KEL_hallSetQRCode(0, 26, 27); }, lensMessage(0, 194).u32(8, 26).u32(12, 27),
         kWaits, 20000, 3194, "[libkel] LensSetHallQRParam!! status is 3194\n"},
        {"KEL_lenSetToMcu", [] { return KEL_lenSetToMcu(0, 28); }, lensMessage(0, 202).u32(8, 28), kSendsOnly, 20000,
         0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The peer keeps its requests from row to row, so each row looks only at what was added
        // since this count.
        const size_t before = lens.requests().size();
        // The log is kept across rows as well, so the line must appear once more than before, not
        // once in all. The count is taken before the call for that reason.
        const int linesBefore = test.line ? board.logged(test.line) : 0;

        EXPECT_EQ(test.call(), test.result);

        // A call that only sends may return before the lens process has taken the message, so its
        // arrival is waited for. The assertion also keeps back() below from running on an empty
        // list.
        ASSERT_TRUE(waitUntil([&] { return lens.requests().size() > before; }));
        const std::vector<BinderPeer::Request> requests = lens.requests();
        // Exactly one request for each call. A second one would also spoil the counts of the rows
        // after it, so the test stops here.
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().bytes, test.sent);
        EXPECT_EQ(requests.back().flags, test.flags);
        EXPECT_EQ(requests.back().timeoutMs, test.timeoutMs);
        if (test.line) {
            EXPECT_EQ(board.logged(test.line), linesBefore + 1);
        }
    }
}

TEST(LensRequests, ASilentLensProcessFailsInTimeLeavesOutputsAndTheNextRequestWorks)
{
    const Board board = lensDome();
    const BinderPeer& lens = board.part<LensPeers>().lens;
    // An empty list of answers means that the request is received and never answered, which is how
    // a hung lens process looks to the caller.
    const auto silent = [](ByteView) { return Answers{}; };
    // Only these five ids are silent. The ids 115 and 172 are left out, and the calls that send
    // them at the end of the test give 0.
    lens.answer(BinderPeer::byId({{173, silent}, {186, silent}, {165, silent}, {167, silent}, {168, silent}}));
    board.boot();

    // Each waits out its own time-out on the board's clock.
    uint64_t start = nowMs();
    EXPECT_EQ(LensSetLenLimitVal(0, 5), -1);
    EXPECT_THAT(nowMs() - start, AboutMs(100000));
    EXPECT_EQ(board.logged("send LensSetLenLimitVal failed!\n"), 1);
    // A value that no answer would give, so that an output written on failure would show.
    uint32_t value = 77;
    start = nowMs();
    EXPECT_EQ(KEL_oisGetTomboParam(0, 1, &value), -1);
    EXPECT_THAT(nowMs() - start, AboutMs(20000));
    EXPECT_EQ(value, 77U);
    EXPECT_EQ(board.logged("LensGetTomboParam Failed!\n"), 1);
    LensCalibParam param{.words = {1, 2, 3}};
    // This call and KEL_AdjCurveGetMotorPos below use id 165, but the one that takes a whole
    // parameter structure leaves it as it was when the request fails.
    EXPECT_EQ(LensSetCurveGetMotorPos(0, &param), -1);
    EXPECT_EQ(param.words[2], 3);

    // The readings of a failed request are the zeroed record's words, and the failure is told.
    int32_t nearPos = 5;
    // Both start away from zero, so the zeros expected below must have been written by the failed
    // call.
    int32_t farPos = 6;
    EXPECT_EQ(KEL_AdjCurveGetAfRange(0, &nearPos, &farPos), -1);
    EXPECT_EQ(nearPos, 0);
    EXPECT_EQ(farPos, 0);
    EXPECT_EQ(KEL_AdjCurveGetMotorPos(0, &nearPos, &farPos), -1);
    const int32_t given = 4;
    EXPECT_EQ(KEL_AdjCurveTriggerAf(0, &given), -1);

    // After six time-outs in a row the next requests must still get through and find their own
    // answers, with nothing left over from the earlier ones.
    EXPECT_EQ(KEL_setZoomMapValue(0, 3), 0);
    EXPECT_EQ(LensSetLenStop(0), 0);
    const std::vector<BinderPeer::Request> requests = lens.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().bytes, lensMessage(0, 172));
}

TEST(LensRequests, BadArgumentsSendNothing)
{
    const Board board = lensDome();
    const BinderPeer& lens = board.part<LensPeers>().lens;
    board.boot();

    // A usable record, so that where it is passed with channel 6 the channel alone is the reason
    // for the refusal. The same holds for param below.
    const uint8_t record[128]{};
    int32_t word = 0;
    uint32_t value = 0;
    LensCalibParam param{};
    EXPECT_EQ(KEL_setZoomValue(6, 1), -1);
    EXPECT_EQ(LensSetLenStop(6), -1);
    EXPECT_EQ(KEL_oisAdjustGyroStage(6, 1, 2, 3, 4), -1);
    EXPECT_EQ(LensSetVideoInFocus(0, nullptr), -1);
    EXPECT_EQ(LensSetProCtlFocus(6, record), -1);
    EXPECT_EQ(LensSetCurveGetMotorPos(0, nullptr), -1);
    EXPECT_EQ(LensOisAdjustParam(6, &param), -1);
    // Each getter with two outputs is tried with one of them null, the first here and the second
    // in the next check. One missing output is enough to refuse the call.
    EXPECT_EQ(KEL_AdjCurveGetMotorPos(0, nullptr, &word), -1);
    EXPECT_EQ(KEL_AdjCurveGetAfRange(0, &word, nullptr), -1);
    EXPECT_EQ(KEL_AdjCurveTriggerAf(0, nullptr), -1);
    EXPECT_EQ(KEL_AdjCurveExtGet(0, nullptr), -1);
    EXPECT_EQ(KEL_oisGetTomboParam(0, 1, nullptr), -1);
    // The record holds 180 bytes of a curve file.
    EXPECT_EQ(KEL_AdjCurveRecvFile(0, 1, 2, record, 181), -1);
    EXPECT_EQ(KEL_AdjCurveRecvFile(0, 1, 2, nullptr, 4), -1);
    EXPECT_EQ(LensSendNotifyMsg(0, nullptr, 3, 4), -1);
    EXPECT_EQ(board.logged("msgValue is NULL!\n"), 1);
    // The notify service goes on with its other receivers.
    EXPECT_EQ(LensSendNotifyMsg(6, record, 3, 4), 0);
    EXPECT_EQ(board.logged("LensSendNotifyMsg failed, channelId: 6 msgType 3\n"), 1);
    EXPECT_EQ(value, 0U);

    // An empty list proves nothing until a message sent by mistake has had time to arrive.
    settle();
    EXPECT_THAT(lens.requests(), IsEmpty());
}

TEST(LensRequests, ANotifyItemReachesTheLensProcessAsOneMessageOfAtMost256Bytes)
{
    const Board board = lensDome({DomeChannel{}, DomeChannel{}});
    const BinderPeer& lens = board.part<LensPeers>().lens;
    board.boot();
    // A channel's lens starts the notify service's deliveries.
    ASSERT_NE(createLensOf(1), nullptr);

    const Bytes item = counting(72);
    // The author's msgType becomes the id of the lens message and AuthorChannel its channel, which
    // is why lensMessage(1, 117) is expected.
    const NotifyAuthor author{.msgType = 117, .Author = NOTIFY_AUTHOR_LENS, .AuthorChannel = 1};
    // Registering is repeated until it succeeds, and only then is the item updated, so the update
    // finds a receiver.
    ASSERT_TRUE(waitUntil([&] { return KEL_notifyData(NotifyKey(NOTIFY_KEY_POSITION + 1), author) == 0; }));
    ASSERT_EQ(KEL_updateSthByKey(NotifyKey(NOTIFY_KEY_POSITION + 1), item.data(), uint32_t(item.size())), 0);

    ASSERT_TRUE(waitUntil([&] { return !lens.requests().empty(); }));
    // The first arrival does not show that there was only one. A repeated delivery would turn up
    // during this pause.
    settle();
    const std::vector<BinderPeer::Request> requests = lens.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].bytes, lensMessage(1, 117).put(8, item));
    EXPECT_EQ(requests[0].flags, kSendsOnly);

    // A longer item is cut to what the message holds.
    const Bytes longer = counting(300);
    // The cut is no error to the caller: 300 bytes are given, 256 are sent and the call still
    // returns 0.
    ASSERT_EQ(LensSendNotifyMsg(0, longer.data(), 9, uint32_t(longer.size())), 0);
    ASSERT_TRUE(waitUntil([&] { return lens.requests().size() == 2; }));
    EXPECT_EQ(lens.requests()[1].bytes, lensMessage(0, 9).put(8, slice(longer, 0, 256)));
}

TEST(LensRequests, AResetOfADomeChannelWithALensProcessStopsTheLensAndWaits)
{
    // Both kinds of channel take the same path through reset, and each gets a board of its own so
    // that requests and log lines do not mix.
    for (const bool lensProcess : {true, false}) {
        SCOPED_TRACE(lensProcess);
        const Board board = lensDome({DomeChannel{.lensProcess = lensProcess}});
        const BinderPeer& lens = board.part<LensPeers>().lens;
        // The stop is a request that waits, so the peer must answer id 172 or the reset would sit
        // out the time-out.
        lens.answer(BinderPeer::byId({{172, [](ByteView request) { return Answers{BinderPeer::echo(request)}; }}}));
        const Ending ending = board.run([&] {
            VideoInputDesc desc{.channel = 0};
            VideoInput* input = nullptr;
            ASSERT_EQ(createVideoInput(&desc, &input), 0);

            EXPECT_EQ(input->reset(input), 0);

            const std::vector<BinderPeer::Request> requests = lens.requests();
            // Without a lens process the reset must still succeed but send nothing. The return
            // leaves only the lambda, and the ending is checked after it.
            if (!lensProcess) {
                EXPECT_THAT(requests, IsEmpty());
                return;
            }
            // No waiting is needed before this check, because reset returns only after the stop
            // request has been answered.
            ASSERT_EQ(requests.size(), 1U);
            EXPECT_EQ(requests[0].bytes, lensMessage(0, 172));
            EXPECT_EQ(requests[0].flags, kWaits);
            EXPECT_EQ(board.logged("[libkel] LensSetLenStop!!\n"), 1);
            EXPECT_EQ(board.logged("LensSetLenStop Failed!"), 0);
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}
