// The IP camera's operations on the video daemon: the bytes that reach it, and what its replies give back.
#include "tests/video/video_input_test.h"

#include <bit>
#include <functional>

namespace {

// Eight bytes of channel and command, then 256 bytes of fields. The scenic spot's record, put at
// offset 8, fills the message to its last byte.
constexpr size_t kMsg = 264;
// Masks that fill the slots of the video daemon's operations; the IP camera's category adds the rest.
constexpr uint32_t kFun0 = 0x2C001002;
constexpr uint32_t kFun1 = 0x1640E100;

// Writes into the board's configuration that the operations use, so the tests here call it before
// the board boots. Offsets are bytes: the two masks go to 16 and 20, the kind of binder to 32.
void describe(const Board& board, uint32_t physical = 0)
{
    board.part<VideoConfig>().input(physical).words.u32(16, kFun0).u32(20, kFun1).u32(32, VIDEO_BINDER_VIDEO_DAEMON);
}

/// A video-daemon message of channel 0 with its command; fields are added by offset.
Record vd(uint32_t cmd, uint32_t channel = 0)
{
    Record msg{kMsg};
    msg.u32(0, channel).u32(4, cmd);
    return msg;
}

/// The channel's buffer as an operation that does not clear it leaves it: the last message with a new command and
/// some fields, sent with `length` bytes.
Bytes over(const Bytes& last, uint32_t cmd, size_t offset, ByteView fields, size_t length = kMsg)
{
    // The order of the writes matters: the old message goes in first, then the new command over
    // the old one, then the fields. The channel word at 0 stays the last message's, and so does
    // every byte that the fields do not cover.
    Record msg{kMsg};
    msg.put(0, last).u32(4, cmd).put(offset, fields);
    return slice(msg, 0, length);
}

// Views the bytes in place and copies nothing, so the pointer is good only while the buffer lives
// and keeps its storage. The template parameter hides the message builder Record inside this
// function.
template <class Record>
const Record* as(const Bytes& bytes)
{
    return reinterpret_cast<const Record*>(bytes.data());
}

// Overload for a buffer that is not const: a getter writes straight into the test's bytes, which
// can then be compared whole, untouched bytes included.
template <class Record>
Record* as(Bytes& bytes)
{
    return reinterpret_cast<Record*>(bytes.data());
}

/// Echoes each request that wants a reply, with the fields that each getter reads set to their own marks.
Answers replies(ByteView request)
{
    Record reply{kMsg};
    // Starts from the request, so the channel and the command come back right without being set. A
    // command that has no case below, such as the format's 18, gets its own request as the reply.
    reply.put(0, request);
    switch (u32At(request, 4)) {
    case 9:
        // The window's id at 12 stays as it was asked, and the four words of the window follow it
        // at 16.
        reply.put(16, words({11, 0xfffffff0, 33, 44}));
        break;
    case 17:
        reply.put(8, noise(64, 17));
        break;
    case 22:
        // The digits of each mark spell the decimal offset in the reply where it stands:
        // 0x20202020 is at 20. A field that lands in the wrong place of the caller's record shows
        // at once where it came from.
        reply.put(16, words({0x16161616, 0x20202020, 0x24242424, 0x28282828}));
        break;
    case 26:
        reply.put(8, noise(128, 26));
        break;
    default:
        break;
    }
    return {BinderPeer::Answer{reply}};
}

/// A board with the daemon's slots on channel 0, its daemon answering with replies().
struct DaemonBoard {
    // The board is declared before the daemon because members are initialised in that order and
    // the daemon is built on the board.
    Board board = Board::ipCamera();
    BinderPeer daemon{board, kVideoDaemonBinder};
    VideoInput* input = nullptr;

    // Sets up the masks and the script but does not boot, so that a test can still fill in
    // formats, counts and splices. Until boot() the input is null; tests that use board.run()
    // create one of their own inside it.
    explicit DaemonBoard(BinderPeer::Script script = replies)
    {
        describe(board);
        daemon.answer(std::move(script));
    }
    void boot()
    {
        board.boot();
        input = create(0);
    }
    /// The requests that came after the first `before`, once they have come.
    std::vector<BinderPeer::Request> since(size_t before, size_t count) const
    {
        // An EXPECT, so a timeout is recorded and the requests that did come are still returned.
        // Callers therefore assert the size before they index the result.
        EXPECT_TRUE(waitUntil([&] { return daemon.requests().size() >= before + count; }));
        const std::vector<BinderPeer::Request> all = daemon.requests();
        // The clamp keeps the range valid when too few came: with `before` 3 and two requests in
        // all, it starts at the end and the result is empty. Requests beyond `count` are kept, so
        // a surplus one fails the caller's size check.
        return {all.begin() + long(std::min(before, all.size())), all.end()};
    }
};

} // namespace

TEST(VideoDaemonOperations, EachSendsItsFieldsAndThoseThatDoNotClearKeepTheLastMessagesBytes)
{
    struct Case {
        const char* name;
        std::function<int(VideoInput*)> call;
        Bytes sent;
    };
    const Bytes spot = Record{256}.put(0, noise(256, 1)).u8(4, 9);
    const Bytes options = noise(16, 2);
    const Bytes block = noise(128, 3);
    const Bytes fishEye = noise(128, 4);
    const Bytes ePtz = noise(64, 5);
    const Bytes window = words({1, 2, 3, 4});
    const Bytes cover = noise(128, 6);
    const Bytes overlay = noise(64, 7);
    const Bytes rawFrame = noise(128, 8);
    const Bytes frameBuf = noise(128, 9);
    // The 16 option bytes are copied into the record, but the block is only pointed to, so the
    // block has to outlive the call. In the message the two stand one after the other.
    const VideoInSensorOptions sensorOptions = [&] {
        VideoInSensorOptions record{};
        std::ranges::copy(options, record.options);
        record.block = block.data();
        return record;
    }();

    // A chain of what the channel's buffer holds after each operation. One built with vd() starts
    // from zeros, as the operation clears the buffer; one built with over() inherits what the link
    // before it left.
    const Bytes afterSpot = vd(28).put(8, spot);
    // Only the byte at 8 is the mode. From 9 on, the message still carries the scenic spot's
    // bytes.
    const Bytes afterMonitor = over(afterSpot, 2, 8, Bytes{3});
    // Two writes but one message: the options take 8 to 23 and the block 24 to 151. What follows,
    // up to 263, is still the scenic spot's.
    const Bytes afterSensor = over(over(afterMonitor, 3, 8, options), 3, 24, block);
    const Bytes afterFishEye = vd(6).put(8, fishEye);
    // The 64 bytes of this record end at 71, and the fish-eye options show through from 72 to 135.
    // The links keep the full length because they describe the buffer; the table cuts them to the
    // 136 bytes that are sent.
    const Bytes afterEPtz = over(afterFishEye, 7, 8, ePtz);
    // The window's number goes to 12 and its four words to 16. Nothing is written at 8, so the
    // first word of the electronic PTZ record is still expected there.
    const Bytes afterWindow = over(over(afterEPtz, 8, 12, words({5})), 8, 16, window);
    const Bytes afterCamera = vd(32).u32(8, 0x01020304).u32(12, 0x05060708);
    // The rows depend on their order, since each one that does not clear the buffer expects the
    // leftovers of the rows before it. Moving, adding or removing a row means working out the
    // chain above again.
    const Case cases[] = {
        {"scenic spot", [&](VideoInput* in) { return in->setScenicSpot(in, as<VideoInScenicSpot>(spot)); }, afterSpot},
        {"monitor mode", [](VideoInput* in) { return in->setMonitorMode(in, 3); }, afterMonitor},
        {"sensor options", [&](VideoInput* in) { return in->setSensorOptions(in, &sensorOptions); }, afterSensor},
        {"fish-eye options",
         [&](VideoInput* in) { return in->setFishEyeOptions(in, as<VideoInFishEyeOptions>(fishEye)); }, afterFishEye},
        {"electronic PTZ", [&](VideoInput* in) { return in->setFishEyeEPtz(in, as<VideoInFishEyeEPtz>(ePtz)); },
         slice(afterEPtz, 0, 136)},
        {"fish-eye window",
         [&](VideoInput* in) { return in->setFishEyeWinInfo(in, 5, as<VideoInFishEyeWindow>(window)); },
         slice(afterWindow, 0, 136)},
        {"space cover", [&](VideoInput* in) { return in->setSpaceCover(in, as<VideoInCover>(cover)); },
         vd(24).put(8, cover)},
        {"fish-eye overlay",
         [&](VideoInput* in) { return in->setFishEyeOverlay(in, as<VideoInFishEyeOverlay>(overlay)); },
         vd(16).put(8, overlay)},
        {"raw frame release", [&](VideoInput* in) { return in->releaseRawFrameInfo(in, as<RawFrameInfo>(rawFrame)); },
         vd(23).put(8, rawFrame)},
        {"work mode",
         [](VideoInput* in) {
             // Two 16-bit fields, side by side at 8 and 10, where the camera mode below has two
             // 32-bit ones at 8 and 12.
             const VideoInWorkMode mode{{0x0102, 0x0304}};
             return in->setWorkMode(in, &mode);
         },
         vd(30).u16(8, 0x0102).u16(10, 0x0304)},
        {"camera mode",
         [](VideoInput* in) {
             const VideoInCameraMode mode{{0x01020304, 0x05060708}};
             return in->setCameraMode(in, &mode);
         },
         afterCamera},
        // In a buffer of its own: the channel's keeps the camera mode.
        {"frame buffer release",
         [&](VideoInput* in) { return in->releaseVideoFrameBuf(in, as<VideoInFrameBuf>(frameBuf)); },
         vd(27).put(8, frameBuf)},
        {"monitor mode again", [](VideoInput* in) { return in->setMonitorMode(in, 7); },
         over(afterCamera, 2, 8, Bytes{7})},
    };
    // One board serves every row: a fresh one would start with an empty buffer and the leftovers
    // could not be seen.
    DaemonBoard test;
    test.boot();
    ASSERT_NE(test.input, nullptr);

    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const size_t before = test.daemon.requests().size();

        ASSERT_EQ(row.call(test.input), 0);

        const std::vector<BinderPeer::Request> sent = test.since(before, 1);
        ASSERT_EQ(sent.size(), 1U);
        // Compares the length too, so a message of 264 bytes where 136 are due fails even if the
        // first 136 agree.
        EXPECT_EQ(sent[0].bytes, row.sent);
        // Flags 0 go with operations that wait for no reply; the getters and the format, in the
        // next test, are sent with 1.
        EXPECT_EQ(sent[0].flags, 0);
        EXPECT_EQ(sent[0].timeoutMs, 10000);
    }
}

TEST(VideoDaemonOperations, GettersAskWithTheirFieldsAndGiveBackTheReplysFields)
{
    struct Case {
        const char* name;
        std::function<int(VideoInput*, Bytes&)> call;
        size_t recordSize;
        Bytes sent;
        int timeoutMs;
        Bytes given; ///< The caller's record, filled with 0xee before.
    };
    // Byte 35 of this record lands at 43 in the message, as the record starts at 8. There the
    // message must hold 0, the channel's number, whatever the caller's record has.
    const Bytes format = noise(128, 10);
    const Case cases[] = {
        // Not cleared, and the first of the channel: zeros besides the window's id.
        {"fish-eye window",
         [](VideoInput* in, Bytes& out) { return in->getFishEyeWinInfo(in, 6, as<VideoInFishEyeWindow>(out)); }, 16,
         vd(9).u32(12, 6), 10000, words({11, 0xfffffff0, 33, 44})},
        {"fish-eye overlay",
         [](VideoInput* in, Bytes& out) { return in->getFishEyeOverlay(in, as<VideoInFishEyeOverlay>(out)); }, 64,
         vd(17), 10000, noise(64, 17)},
        {"raw frame",
         [](VideoInput* in, Bytes& out) {
             // These three fields are the caller's question, so they are set over the 0xee
             // filling. They travel at their own offset plus 8: 0, 4 and 28 go to 8, 12 and 32.
             RawFrameInfo* frame = as<RawFrameInfo>(out);
             frame->request0 = 0x01010101;
             frame->request4 = 0x04040404;
             frame->request28 = 0x1c1c1c1c;
             return in->getRawFrameInfo(in, frame);
         },
         128, vd(22).u32(8, 0x01010101).u32(12, 0x04040404).u32(32, 0x1c1c1c1c), 10000,
         [] {
             Record record{128};
             // The base is the record as the caller handed it in, because the getter must leave
             // the fields of the question alone.
             record.put(0, Bytes(128, 0xee)).u32(0, 0x01010101).u32(4, 0x04040404).u32(28, 0x1c1c1c1c);
             // The reply's words at 16, 20 and 24 go to the record at 8 less, but the one at 28
             // goes to 24, not 20. The bytes at 20 to 23 and from 32 on are not filled and keep
             // 0xee.
             return Bytes(record.u32(8, 0x16161616).u32(12, 0x20202020).u32(16, 0x24242424).u32(24, 0x28282828));
         }()},
        {"frame buffer, usual wait",
         [](VideoInput* in, Bytes& out) { return in->getVideoFrameBuf(in, as<VideoInFrameBuf>(out), 0); }, 128, vd(26),
         100, noise(128, 26)},
        {"frame buffer, the caller's wait",
         [](VideoInput* in, Bytes& out) { return in->getVideoFrameBuf(in, as<VideoInFrameBuf>(out), 250); }, 128,
         vd(26), 250, noise(128, 26)},
        // The binder's endless wait, which is no reason to fall back to the daemon's usual one.
        {"frame buffer, waiting for ever",
         [](VideoInput* in, Bytes& out) { return in->getVideoFrameBuf(in, as<VideoInFrameBuf>(out), 0xffffffff); }, 128,
         vd(26), -1, noise(128, 26)},
        // The daemon reads the channel where the record has its splice count.
        {"format",
         [&format](VideoInput* in, Bytes&) { return in->setFormat(in, as<VideoInFormat>(format)); },
         0,
         vd(18).put(8, format).u8(43, 0),
         10000,
         {}},
    };
    DaemonBoard test;
    test.boot();
    ASSERT_NE(test.input, nullptr);

    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const size_t before = test.daemon.requests().size();
        // The filling makes both faults visible: a field that was not copied stays 0xee, and a
        // byte written where none belongs no longer is. The format's row has size 0, so its
        // comparison is of two empty records.
        Bytes record(row.recordSize, 0xee);

        ASSERT_EQ(row.call(test.input, record), 0);

        EXPECT_EQ(record, row.given);
        const std::vector<BinderPeer::Request> sent = test.since(before, 1);
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(sent[0].bytes, row.sent);
        EXPECT_EQ(sent[0].flags, 1);
        EXPECT_EQ(sent[0].timeoutMs, row.timeoutMs);
    }
}

TEST(VideoDaemonOperations, AWrongOrMissingReplyFailsInBoardTimeCopiesNothingAndTheNextCallWorks)
{
    struct Case {
        const char* name;
        std::function<int(VideoInput*, Bytes&)> call;
        const char* logged;
        uint64_t elapsedMs;
    };
    // Window 1 is answered with the command of a set, window 2 properly; overlays are answered short; raw frames and
    // frame buffers not at all.
    DaemonBoard test{[](ByteView request) {
        switch (u32At(request, 4)) {
        case 9:
            // Offset 4 is the command. Window 1 gets 8 there, which does not match the 9 that was
            // asked, while window 2 gets 9 and is accepted.
            return Answers{BinderPeer::echo(request, 4, u32At(request, 12) == 1 ? 8 : 9, true)};
        case 17:
            // The overlay needs only 72 bytes, 8 and its 64, so 136 would hold it in full. The
            // reply has to be refused for its length, not for want of fields.
            return Answers{BinderPeer::Answer{slice(request, 0, 136)}};
        default:
            return Answers{};
        }
    }};
    const Case cases[] = {
        {"a reply of another command",
         [](VideoInput* in, Bytes& out) { return in->getFishEyeWinInfo(in, 1, as<VideoInFishEyeWindow>(out)); },
         "The data type 8 isn't correct!", 0},
        {"a short reply",
         [](VideoInput* in, Bytes& out) { return in->getFishEyeOverlay(in, as<VideoInFishEyeOverlay>(out)); },
         "Fail to get data!", 0},
        {"a silent daemon", [](VideoInput* in, Bytes& out) { return in->getRawFrameInfo(in, as<RawFrameInfo>(out)); },
         "(VIDEOINPUT_getRawFrameInfo|", 10000},
        {"a silent daemon at the frame rate",
         [](VideoInput* in, Bytes& out) { return in->getVideoFrameBuf(in, as<VideoInFrameBuf>(out), 0); },
         "(VIDEOINPUT_getVideoFrameBuf|", 100},
    };
    test.boot();
    ASSERT_NE(test.input, nullptr);

    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Large enough for the biggest record in the table, so one buffer and one check for
        // untouched bytes serve all the rows.
        Bytes record(128, 0xee);
        const Stopwatch watch;

        EXPECT_EQ(row.call(test.input, record), -1);

        // The first two rows fail as soon as the reply is there. The silent ones use up the
        // operation's whole wait: 10000 ms in general, 100 ms for a frame buffer asked for with 0.
        EXPECT_THAT(watch.elapsedMs(), AboutMs(row.elapsedMs));
        EXPECT_EQ(record, Bytes(128, 0xee));
        EXPECT_EQ(test.board.logged(row.logged), 1);

        VideoInFishEyeWindow window{};
        // Window 2 is the one that the script answers properly. A failed exchange, even one that
        // timed out, must not leave the channel unusable or a stale reply to be taken for this
        // one.
        EXPECT_EQ(test.input->getFishEyeWinInfo(test.input, 2, &window), 0);
    }
}

TEST(VideoDaemonOperations, RefuseAMissingObjectOrRecordAndSendNothing)
{
    struct Case {
        const char* name;
        std::function<int(VideoInput*)> call;
        const char* logged;
    };
    // Rows that pass a null object expect the text about thiz even where the record is null as
    // well: the object is checked first.
    const Case cases[] = {
        {"format", [](VideoInput* in) { return in->setFormat(in, nullptr); }, "Parameter pInfo is NULL!"},
        {"formats", [](VideoInput* in) { return in->getFormatCaps(in, 0, nullptr); }, "Parameter formats is NULL!"},
        {"cover", [](VideoInput* in) { return in->setCover(nullptr, nullptr); },
         "Parameter thiz or thiz->priv is NULL!"},
        {"sensor options",
         [](VideoInput* in) {
             // Value-initialised, so the record itself is there but its block pointer is null.
             // That is refused just as a missing record would be.
             const VideoInSensorOptions options{};
             return in->setSensorOptions(in, &options);
         },
         "VideoInSensorOptions para: option is NULL"},
        {"monitor mode", [](VideoInput* in) { return in->setMonitorMode(nullptr, 1); },
         "Parameter thiz or thiz->priv is NULL!"},
        {"denoise maps", [](VideoInput* in) { return in->setDenoiseParamsMaps(in, nullptr, nullptr, 2); },
         "Parameter header or maps is NULL!"},
        {"denoise file", [](VideoInput* in) { return in->setDenoiseParam(in, nullptr); }, "Parameter denoise is NULL!"},
        {"fish-eye options", [](VideoInput* in) { return in->setFishEyeOptions(nullptr, nullptr); },
         "param thiz or thiz->priv is null!"},
        {"electronic PTZ", [](VideoInput* in) { return in->setFishEyeEPtz(in, nullptr); },
         "Parameter thiz or thiz->priv or fishEyeEPtz is NULL!"},
        {"window", [](VideoInput* in) { return in->getFishEyeWinInfo(nullptr, 0, nullptr); },
         "Parameter thiz or thiz->priv or winInfo is NULL!"},
        {"overlay", [](VideoInput* in) { return in->getFishEyeOverlay(in, nullptr); }, "Parameter option is NULL!"},
        {"raw frame", [](VideoInput* in) { return in->getRawFrameInfo(in, nullptr); },
         "Parameter RawFrameInfo is NULL!"},
        {"frame buffer", [](VideoInput* in) { return in->getVideoFrameBuf(in, nullptr, 0); },
         "Parameter pFrame is NULL!"},
        {"work mode", [](VideoInput* in) { return in->setWorkMode(in, nullptr); }, "Parameter pWorkMode is NULL!"},
    };
    DaemonBoard test;
    test.boot();
    ASSERT_NE(test.input, nullptr);

    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Some rows share their text, such as the cover and the monitor mode, so the count is
        // taken before the call and must grow by exactly one.
        const int before = test.board.logged(row.logged);

        EXPECT_EQ(row.call(test.input), -1);

        EXPECT_EQ(test.board.logged(row.logged), before + 1);
    }
    // Nothing is expected, so there is no arrival to wait for. The pause gives a message sent by
    // mistake the time to show up before the list is checked.
    settle();
    EXPECT_THAT(test.daemon.requests(), IsEmpty());
}

TEST(VideoDaemonOperations, AnAbsentDaemonFailsEachSendAndTheRouterResultComesBack)
{
    const Board board = Board::ipCamera();
    describe(board);
    board.boot();
    // The daemon never comes, so its channel does not open.
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);
    // Three maps are passed so that the count of failed sends below tells whether the operation
    // goes on after the first one.
    const VideoInDenoiseMapsHeader header{.kind = 1, .columns = 2};
    const VideoInDenoiseMap maps[3]{};
    const VideoInWorkMode mode{};

    EXPECT_EQ(input->setMonitorMode(input, 1), -1);
    EXPECT_EQ(input->setDenoiseParamsMaps(input, &header, maps, 3), -1);
    EXPECT_EQ(input->setWorkMode(input, &mode), -1);
    // The format is kept before it is sent, so the regions that depend on it follow it whatever the daemon did.
    const Bytes format = noise(128, 18);
    EXPECT_EQ(input->setFormat(input, as<VideoInFormat>(format)), -1);
    // Twelve bytes come before the format and 128 are the format itself, which makes 140 of these
    // 144; the last four are not checked.
    Bytes cache(144, 0xee);
    ASSERT_EQ(VIDEOINPUT_getVdCacheData(0, as<VideoDaemonCacheData>(cache)), 0);
    EXPECT_EQ(slice(cache, 0, 12), Bytes(12, 0));
    // The kept format is the caller's record as given, byte 35 included. The channel that replaces
    // this byte is put into the message only.
    EXPECT_EQ(slice(cache, 12, 128), format);

    // One failed send for each of the four operations. The three maps add one and not three, so
    // the sending stops at the first map that fails.
    EXPECT_EQ(board.logged("send VIDEOFerrow_sendMsg"), 4);
    EXPECT_EQ(board.logged("(VIDEOINPUT_setWorkMode|"), 1);
}

TEST(VideoDaemonFormats, HandTheBoardsFormatsWithTheDaemonsSensorsIntoTheCallersBuffers)
{
    DaemonBoard test{[](ByteView request) {
        Record reply{kMsg};
        // The reply claims nine sensors, but between 48 and the word at 176 there is room for
        // eight entries of 16 bytes. The count has to be cut to 8 before anything is copied.
        reply.put(0, request).u8(8, 9).put(40, noise(8, 40)).put(48, noise(128, 48)).u32(176, 0x00abcdef);
        return Answers{BinderPeer::Answer{reply}};
    }};
    VideoConfig::Input& board = test.board.part<VideoConfig>().input(0);
    // The board's count of formats. The tables are filled for two entries, and the caller's buffer
    // below has a third that must stay untouched.
    board.caps.u8(34, 2);
    const Bytes rest = noise(64, 64);
    // Byte 35 is the number of splices, here 10. The second entry, at 128, leaves it zero and so
    // covers a format without splices.
    board.formats[0].u32(0, 1920).u32(4, 1080).u32(24, std::bit_cast<uint32_t>(25.0F)).u16(32, 0x3).u8(35, 10);
    board.formats[0].u32(52, 0x11).u32(56, 0x22).put(64, rest);
    board.formats[0].u32(128, 1280).u32(128 + 4, 720).u32(128 + 52, 0x33).u32(128 + 56, 0x44);
    board.formats[1].u32(0, 720).u32(4, 480);
    Bytes splices;
    for (uint32_t num : {3, 5, 5, 2, 1, 1, 1, 1, 9, 9}) {
        // The width holds the entry's index in its last digit, which tells the two splices of five
        // sensors apart: 501 is the one at index 1 and 502 the one at index 2. Expecting 501 fixes
        // that the first of equals wins.
        const Bytes entry = Record{128}.u32(0, num).u32(4, num * 100 + uint32_t(splices.size() / 128)).u32(8, num * 10);
        splices.insert(splices.end(), entry.begin(), entry.end());
    }
    board.splices[{0, 0}] = splices;
    test.boot();
    ASSERT_NE(test.input, nullptr);

    // Both lists have one entry more than the eight that may be written, so that a ninth shows as
    // a change in the last one.
    Bytes sensorInfo(9 * 16, 0xee);
    Bytes callerSplices(9 * 128, 0xee);
    Bytes formats(3 * 128, 0xee);
    for (size_t entry = 0; entry < 2; ++entry) {
        // The caller passes its buffers as addresses inside the format entry, the sensors' at 36
        // and the splices' at 60. Four bytes are copied because pointers have that size on the
        // board. Without this the entry would hold 0xeeeeeeee as an address.
        memcpy(formats.data() + entry * 128 + 36, std::array{sensorInfo.data()}.data(), 4);
        memcpy(formats.data() + entry * 128 + 60, std::array{callerSplices.data()}.data(), 4);
    }
    ASSERT_EQ(test.input->getFormatCaps(test.input, 0, as<VideoInFormat>(formats)), 0);

    // Builds on the board's own entry and replaces what the daemon and the splices decide. The two
    // addresses must come back as the caller set them. At 48 only the low half of the reply's
    // 0x00abcdef is taken, which gives 0xcdef.
    const auto fromReply = [&](size_t entry, uint32_t stitchWidth, uint32_t stitchHeight, uint8_t splicesGiven) {
        Record expected{128};
        expected.put(0, slice(board.formats[0], entry * 128, 128)).u8(34, 8).u8(35, splicesGiven);
        expected.u32(36, uint32_t(reinterpret_cast<uintptr_t>(sensorInfo.data())))
            .put(40, noise(8, 40))
            .u16(48, 0xcdef);
        expected.u32(52, stitchWidth).u32(56, stitchHeight);
        expected.u32(60, uint32_t(reinterpret_cast<uintptr_t>(callerSplices.data())));
        return Bytes(expected);
    };
    // Eight splices of ten: the second joins the most sensors, and the ninth's nine do not count.
    EXPECT_EQ(slice(formats, 0, 128), fromReply(0, 501, 50, 8));
    // With no splices there is no best one to take the size from, so the board's own values at 52
    // and 56 stay.
    EXPECT_EQ(slice(formats, 128, 128), fromReply(1, 0x33, 0x44, 0));
    EXPECT_EQ(slice(formats, 256, 128), Bytes(128, 0xee));
    EXPECT_EQ(slice(callerSplices, 0, 8 * 128), slice(splices, 0, 8 * 128));
    EXPECT_EQ(slice(callerSplices, 8 * 128, 128), Bytes(128, 0xee));
    EXPECT_EQ(slice(sensorInfo, 0, 128), noise(128, 48));
    EXPECT_EQ(slice(sensorInfo, 128, 16), Bytes(16, 0xee));
    EXPECT_EQ(test.board.logged("freeSpliceArrayNum = 10"), 1);
    // The first entry bounds the daemon's count for the others.
    EXPECT_EQ(test.board.logged("sensorNum = 9"), 1);

    // Zeros and not 0xee, so the addresses at 36 and 60 are null: a caller may ask for the formats
    // without giving buffers for sensors and splices.
    Bytes ntsc(2 * 128, 0);
    ASSERT_EQ(test.input->getFormatCaps(test.input, 1, as<VideoInFormat>(ntsc)), 0);
    EXPECT_EQ(u32At(ntsc, 0), 720U);
    const std::vector<BinderPeer::Request> requests = test.daemon.requests();
    // One request for each call, although the first call filled two formats: the daemon is asked
    // once and its reply serves all the entries.
    ASSERT_EQ(requests.size(), 2U);
    // Only the channel and the command are compared; what the rest of this request holds is left
    // open.
    EXPECT_EQ(slice(requests[0].bytes, 0, 8), slice(vd(19), 0, 8));
    EXPECT_EQ(requests[0].flags, 1);
}

TEST(VideoDaemonFormats, GiveNoMoreFormatsThanTheTablesHoldAndRefuseWhatTheBoardOrStandardLacks)
{
    struct Case {
        const char* name;
        int formatCount;
        uint32_t standard;
        int result;
        size_t entriesGiven;
        size_t requests;
        const char* logged;
    };
    // The requests show the order of the checks. A wrong standard is refused before the daemon is
    // asked, while an empty table is noticed only after it.
    const Case cases[] = {
        {"a count above the tables", 40, 0, 0, 32, 1, nullptr},
        {"no formats", 0, 0, -1, 0, 1, "Format table is NULL"},
        {"SECAM", 2, 2, -1, 0, 0, "Parameter standard is Not PAL or NTSC!"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        DaemonBoard test;
        VideoConfig::Input& board = test.board.part<VideoConfig>().input(0);
        board.caps.u8(34, uint8_t(row.formatCount));
        for (uint32_t entry = 0; entry < 32; ++entry)
            board.formats[0].u32(entry * 128, entry + 1);
        const Ending ending = test.board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            // One entry more than the 32 of the tables. The loop below reads it too and expects
            // the filling there, even when the board claims 40 formats.
            Bytes formats(33 * 128, 0xee);

            EXPECT_EQ(input->getFormatCaps(input, row.standard, as<VideoInFormat>(formats)), row.result);

            for (size_t entry = 0; entry < 33; ++entry) {
                const bool given = entry < row.entriesGiven;
                EXPECT_EQ(u32At(formats, entry * 128), given ? entry + 1 : 0xeeeeeeee) << entry;
            }
            settle();
            EXPECT_EQ(test.daemon.requests().size(), row.requests);
            if (row.logged) {
                EXPECT_EQ(test.board.logged(row.logged), 1);
            }
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(VideoDaemonCovers, KeepTheCornersWhereTheMessageSaysAndRefuseWhatTheTableCannotHold)
{
    DaemonBoard test;
    test.boot();
    ASSERT_NE(test.input, nullptr);
    // Five real corners, so that the row with a count of 5 is refused for its count and not for
    // missing data.
    const VideoInCoverPoint corners[5]{{1, -2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
    const auto cover = [&](uint8_t index, int32_t count, const VideoInCoverPoint* points = nullptr) {
        VideoInCover record{};
        record.index = index;
        record.enable = 1;
        record.left = 100;
        record.bottom = 400;
        record.regionMode = 2;
        record.pointCount = count;
        // A null argument stands for the default corners, so this helper cannot make a record
        // without corners. The row that needs one clears the pointer afterwards.
        record.points = points ? points : corners;
        return record;
    };

    struct Refused {
        const char* name;
        VideoInCover record;
    };
    // The limits from outside: indexes 0 to 7 and counts 0 to 4 are taken. The accepted covers
    // below sit on these edges, index 7 with four corners and index 0 with none.
    const Refused refused[] = {
        {"index 8", cover(8, 1)},
        {"five corners", cover(0, 5)},
        {"a negative count", cover(0, -1)},
        {"no corners",
         [&] {
             VideoInCover record = cover(0, 2);
             record.points = nullptr;
             return record;
         }()},
    };
    for (const Refused& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(test.input->setCover(test.input, &row.record), -1);
    }
    settle();
    EXPECT_THAT(test.daemon.requests(), IsEmpty());

    const VideoInCover last = cover(7, 4);
    ASSERT_EQ(test.input->setCover(test.input, &last), 0);
    const VideoInCover first = cover(0, 0);
    ASSERT_EQ(test.input->setCover(test.input, &first), 0);

    const std::vector<BinderPeer::Request> sent = test.since(0, 2);
    ASSERT_EQ(sent.size(), 2U);
    // The word at 64 replaces the caller's pointer with the address of the table entry. That
    // address is not known beforehand, so it is read from the message, put into the expected
    // bytes, and then checked by distance and content.
    const uint32_t lastCorners = u32At(sent[0].bytes, 64);
    const uint32_t firstCorners = u32At(sent[1].bytes, 64);
    EXPECT_EQ(sent[0].bytes, vd(24).put(8, bytesOf(last)).u32(64, lastCorners));
    EXPECT_EQ(sent[1].bytes, vd(24).put(8, bytesOf(first)).u32(64, firstCorners));
    // Each index has a table entry of four corners, and the daemon finds the corners there.
    EXPECT_EQ(lastCorners - firstCorners, 7U * 32U);
    EXPECT_EQ(bytesAt(reinterpret_cast<const void*>(uintptr_t(lastCorners)), 32), bytesAt(corners, 32));
}

TEST(VideoDaemonDenoise, SendsEachMapAtItsRowAndColumn)
{
    struct Case {
        uint8_t columns;
        int32_t count;
        std::vector<std::pair<uint8_t, uint8_t>> places;
    };
    // Row and column are the quotient and the remainder of the index by the columns: with 4
    // columns, map 5 goes to row 1, column 1. With 0 columns there is no dividing and the maps
    // stay in row 0. A count of zero or less sends nothing and still succeeds.
    const Case cases[] = {
        {4, 6, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}}},
        {0, 3, {{0, 0}, {0, 1}, {0, 2}}},
        {4, 0, {}},
        {4, -2, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << int(row.columns) << " columns, " << row.count << " maps");
        DaemonBoard test;
        const Ending ending = test.board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            const VideoInDenoiseMapsHeader header{.kind = 0x5d, .columns = row.columns};
            const Bytes maps = noise(6 * 64, 33);

            EXPECT_EQ(input->setDenoiseParamsMaps(input, &header, as<VideoInDenoiseMap>(maps), row.count), 0);

            std::vector<Bytes> sent;
            for (size_t index = 0; index < row.places.size(); ++index) {
                const auto [line, column] = row.places[index];
                // Every map has a message of its own, with the kind, row and column as single
                // bytes at 8, 9 and 10. The bytes from 11 to 15 are expected to be zero.
                sent.push_back(vd(0).u8(8, 0x5d).u8(9, line).u8(10, column).put(16, slice(maps, index * 64, 64)));
            }
            settle();
            EXPECT_EQ(test.daemon.received(), sent);
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(VideoDaemonDenoise, SendsTheParameterFileThroughOneSharedRegionBoundedAndTerminated)
{
    struct Case {
        const char* name;
        std::vector<char> path; ///< Empty: none.
        std::string sent;
    };
    const std::string longPath(127, 'x');
    const Case cases[] = {
        {"the default", {}, "/var/tmp/Denoise/3019_vnr_wd_param.bin"},
        {"the caller's", {'/', 'a', '\0'}, "/a"},
        // Not terminated: no byte past the path's 127 is read.
        {"an unterminated path", std::vector<char>(longPath.begin(), longPath.end()), longPath},
    };
    DaemonBoard test;
    test.boot();
    ASSERT_NE(test.input, nullptr);

    uint32_t region = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const size_t before = test.daemon.requests().size();
        Bytes record = noise(180, 13);
        // The null pointer makes the operation take its default path, which is also what it logs.
        const char* path = row.path.empty() ? nullptr : row.path.data();
        memcpy(record.data() + 132, &path, 4);

        ASSERT_EQ(test.input->setDenoiseParam(test.input, as<VideoInDenoiseParam>(record)), 0);

        const std::vector<BinderPeer::Request> sent = test.since(before, 1);
        ASSERT_EQ(sent.size(), 1U);
        // The path's pointer is at 132 in the record and so at 140 in the message, where the
        // address of the shared region takes its place.
        const uint32_t reference = u32At(sent[0].bytes, 140);
        EXPECT_EQ(sent[0].bytes, vd(13).put(8, record).u32(140, reference));
        // The comparison reads up to the terminator, so it checks that too. The order of the rows
        // helps: "/a" follows a longer path, and without a new terminator the old path's tail
        // would still be read.
        EXPECT_EQ(reinterpret_cast<const char*>(uintptr_t(reference)), row.sent);
        // Zero marks the first row, which has nothing to compare with. Later rows must name the
        // same address.
        EXPECT_TRUE(region == 0 || region == reference);
        region = reference;
    }
    EXPECT_EQ(test.board.logged("denoise->wdFilePath is NULL"), 1);
}

TEST(VideoDaemonOnASlaveChip, PutsTheSameBytesOnThatChipsDaemonWithItsPhysicalChannel)
{
    const Board board = Board::twoChipCamera();
    // The list holds copies of the boards, so this relies on a copy reaching the same
    // configuration as its original.
    for (const Board& chip : {board, board.chip(1)})
        describe(chip);
    const BinderPeer localDaemon{board, kVideoDaemonBinder};
    const BinderPeer slaveDaemon{board.chip(1), kVideoDaemonBinder};
    localDaemon.answer(replies);
    slaveDaemon.answer(replies);
    board.boot();
    VideoInput* local = create(0);
    // Channel 1 is the first physical channel of the slave chip. Its messages therefore carry
    // channel 0, like those of the local input.
    VideoInput* remote = create(1);
    ASSERT_TRUE(local && remote);
    const VideoInWorkMode mode{{1, 2}};

    // The set comes before the get on purpose: the window's request then shows the leftovers of
    // the work mode on each chip.
    for (VideoInput* input : {local, remote}) {
        VideoInFishEyeWindow window{};
        ASSERT_EQ(input->setWorkMode(input, &mode), 0);
        ASSERT_EQ(input->getFishEyeWinInfo(input, 3, &window), 0);
        EXPECT_EQ(bytesOf(window), words({11, 0xfffffff0, 33, 44}));
    }

    ASSERT_TRUE(waitUntil([&] { return slaveDaemon.requests().size() == 2; }));
    // The window's request keeps the work mode's fields: it does not clear the channel's buffer.
    EXPECT_EQ(localDaemon.received(),
              (std::vector<Bytes>{vd(30).u16(8, 1).u16(10, 2), vd(9).u16(8, 1).u16(10, 2).u32(12, 3)}));
    EXPECT_EQ(slaveDaemon.received(), localDaemon.received());
}
