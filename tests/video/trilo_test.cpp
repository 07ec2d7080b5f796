// The coax-video transmitter's node, the video-mode command on the micro-controller's serial line, and the HDMI
// transmitter's node.
#include "sim/serial/serial_ports.h"
#include "sim/video/outputs.h"
#include "tests/test.h"

#include <kel/trilo.h>

#include <thread>

namespace {

TriloObj* createTrilo(const Board& board)
{
    const TriloDesc desc{};
    TriloObj* trilo = nullptr;
    EXPECT_EQ(KEL_triloCreate(&desc, &trilo), 0) << testing::PrintToString(board.log());
    return trilo;
}

/// What python3's CRC-16 (0x1021, from 0xFFFF) gives for the bytes.
uint16_t judgedCrc(ByteView bytes)
{
    std::string literal;
    for (const uint8_t byte : bytes)
        literal += "\\x" + std::string{"0123456789abcdef"[byte >> 4]} + "0123456789abcdef"[byte & 15];
    const ShellResult judged =
        shell("python3 -c \"import binascii; print(binascii.crc_hqx(b'" + literal + "', 0xFFFF))\"");
    EXPECT_EQ(judged.status, 0) << judged.output;
    return uint16_t(std::stoul(judged.output));
}

/// A transmitter of this kind takes its video mode from the node, or from the serial command, and the rest of its
/// requests from the node.
void checkTransmitter(uint8_t kind)
{
    const Board board = Board::ipCamera();
    board.part<CoaxLink>().fit(kind, {1, 2, 3, 4, 5, 6});
    SerialLine& line = fitVideoModeLine(board);
    board.boot();
    TriloObj* trilo = createTrilo(board);
    ASSERT_NE(trilo, nullptr);
    Node& node = board.node(kTriloNode);

    Bytes status(8, 0xee);
    EXPECT_EQ(KEL_triloGetStatus(trilo, status.data()), 0);
    EXPECT_EQ(status, hex("01 02 03 04 05 06 ee ee"));
    EXPECT_EQ(KEL_triloSetVideoMode(trilo, TRILO_VIDEO_960N), 0);
    EXPECT_EQ(KEL_triloSetVideoMode(trilo, 162), -1);
    EXPECT_EQ(board.logged("para videoMode error!\n"), 1);
    if (kind == 1) {
        EXPECT_THAT(node.calls(CoaxLink::kSetVideoMode), ElementsAre(words({161})));
        EXPECT_THAT(line.received(), IsEmpty());
    } else {
        EXPECT_THAT(node.calls(CoaxLink::kSetVideoMode), IsEmpty());
        EXPECT_EQ(slice(line.received(), 0, 8), join({hex("01 19 00 04"), text("960n")}));
    }

    TriloAudioParams audio{};
    audio.bytes[31] = 0x5a;
    EXPECT_EQ(KEL_triloSetAudioMode(trilo, &audio), 0);
    EXPECT_EQ(node.calls(CoaxLink::kSetAudioMode).back(), bytesOf(audio));
    EXPECT_EQ(KEL_triloReset(trilo), 0);
    node.refuse(CoaxLink::kReset);
    EXPECT_EQ(KEL_triloReset(trilo), -1);
    EXPECT_EQ(board.logged("Fail to ioctl: KEM_TRILO_RESET !\n"), 1);
    EXPECT_EQ(KEL_triloDelete(trilo), 0);
}

} // namespace

TEST(Trilo, TakesItsVideoModeFromTheNodeOnAPlainTransmitter)
{
    checkTransmitter(1);
}

TEST(Trilo, TakesItsVideoModeFromTheSerialCommandOnAKind3Transmitter)
{
    checkTransmitter(3);
}

TEST(Trilo, RefusesWithoutItsNodeOrWithBadArguments)
{
    const Board board = Board::ipCamera();
    board.boot();
    const TriloDesc desc{};
    TriloObj* trilo = nullptr;
    EXPECT_EQ(KEL_triloCreate(&desc, &trilo), -1);
    EXPECT_EQ(KEL_triloCreate(nullptr, &trilo), -1);
    EXPECT_EQ(board.logged("trilo Dev not exists,status = -1\n"), 1);
    EXPECT_EQ(KEL_triloSetVideoMode(nullptr, 6), -1);
    EXPECT_EQ(board.logged("Para: hTrilo is NULL!\n"), 1);
    EXPECT_EQ(KEL_triloDelete(nullptr), -1);
}

TEST(Trilo, GivesEachRefusedRequestAndBadRecordItsErrorUnderItsFunction)
{
    struct Case {
        const char* name;
        uint32_t refused; // 0: none
        int (*call)(TriloObj*);
        const char* function;
        const char* text;
    };
    static uint8_t room[8];
    const Case cases[] = {
        {"status", CoaxLink::kGetStatus, [](TriloObj* t) { return KEL_triloGetStatus(t, room); }, "KEL_triloGetStatus",
         "Fail to ioctl Trilo!\n"},
        {"status for the mode", CoaxLink::kGetStatus, [](TriloObj* t) { return KEL_triloSetVideoMode(t, 6); },
         "KEL_triloSetVideoMode", "Trilo get state failed !\n"},
        {"mode", CoaxLink::kSetVideoMode, [](TriloObj* t) { return KEL_triloSetVideoMode(t, 6); },
         "KEL_triloSetVideoMode", "Fail to ioctl Trilo!\n"},
        {"audio", CoaxLink::kSetAudioMode,
         [](TriloObj* t) {
             const TriloAudioParams audio{};
             return KEL_triloSetAudioMode(t, &audio);
         },
         "KEL_triloSetAudioMode", "Fail to ioctl: KEM_TRILO_SET_AUDIO_MODE !\n"},
        {"write", CoaxLink::kWrite,
         [](TriloObj* t) {
             TriloData data{room, 1};
             return KEL_triloWrite(t, &data, 1000);
         },
         "KEL_triloWrite", "Fail to write trilo!\n"},
        {"no status record", 0, [](TriloObj* t) { return KEL_triloGetStatus(t, nullptr); }, "KEL_triloGetStatus",
         "The paramenter hTrilo or pTriloPara is NULL!\n"},
        {"no audio record", 0, [](TriloObj* t) { return KEL_triloSetAudioMode(t, nullptr); }, "KEL_triloSetAudioMode",
         "pAudioParas= (nil)\n"},
        {"no read record", 0, [](TriloObj* t) { return KEL_triloRead(t, nullptr, 0); }, "KEL_triloRead",
         "para pTriloData is null!\n"},
        {"no write record", 0, [](TriloObj* t) { return KEL_triloWrite(t, nullptr, 0); }, "KEL_triloWrite",
         "para pTriloData is null!\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = Board::ipCamera();
        board.part<CoaxLink>().fit();
        board.run([&] {
            TriloObj* trilo = createTrilo(board);
            ASSERT_NE(trilo, nullptr);
            if (test.refused)
                board.node(kTriloNode).refuse(test.refused);
            EXPECT_EQ(test.call(trilo), -1);
            EXPECT_THAT(board.log(), Contains(AllOf(HasSubstr(std::string{"ERROR  ("} + test.function + "|"),
                                                    HasSubstr(test.text))));
            EXPECT_EQ(KEL_triloDelete(trilo), 0);
        });
    }
}

TEST(Trilo, CreateClosesTheNodeWhoseStatusFails)
{
    const Board board = Board::ipCamera();
    board.part<CoaxLink>().fit().node().refuse(CoaxLink::kGetStatus);
    board.boot();
    const int descriptors = openDescriptorCount();
    const TriloDesc desc{};
    TriloObj* trilo = nullptr;
    EXPECT_EQ(KEL_triloCreate(&desc, &trilo), -1);
    EXPECT_THAT(board.log(),
                Contains(AllOf(HasSubstr("ERROR  (KEL_triloCreate|"), HasSubstr("): Fail to ioctl Trilo!\n"))));
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(Trilo, AKind2TransmitterWithoutTheControllersPortIsMadeAndFailsItsModeOnTheLine)
{
    const Board board = Board::ipCamera();
    board.part<CoaxLink>().fit(2);
    board.boot();
    TriloObj* trilo = createTrilo(board);
    ASSERT_NE(trilo, nullptr);
    EXPECT_EQ(board.logged("search com port failed!\n"), 1);
    EXPECT_EQ(KEL_triloSetVideoMode(trilo, TRILO_VIDEO_720N), -1);
    EXPECT_EQ(board.logged("KEL_comWrite fail!\n"), 1);
    EXPECT_THAT(board.log(), Contains(AllOf(HasSubstr("ERROR  (KEL_triloSetVideoMode|"),
                                            HasSubstr("): KEL_VideoModeComSend fail!\n"))));
    EXPECT_THAT(board.node(kTriloNode).calls(CoaxLink::kSetVideoMode), IsEmpty());
    EXPECT_EQ(KEL_triloDelete(trilo), 0);
}

TEST(Trilo, ReadWaitsForTheFarEndAndKeepsTheDriversCountWithinTheRoom)
{
    const Board board = Board::ipCamera();
    const CoaxLink& link = board.part<CoaxLink>().fit();
    board.boot();
    TriloObj* trilo = createTrilo(board);
    ASSERT_NE(trilo, nullptr);

    uint8_t room[12] = {};
    TriloData data{room, 0};
    EXPECT_EQ(KEL_triloRead(trilo, &data, 100), -1);
    EXPECT_EQ(board.logged("para invalid"), 1);
    EXPECT_EQ(link.reads(), 0);

    std::thread farEnd{[&] {
        sleepMs(700);
        // The driver says it received 40 bytes into a room of 8.
        link.send(hex("d6 ff 97 00 08 00 00 74 aa bb"), 40);
    }};
    const Stopwatch watch;
    data = {room, 8};
    EXPECT_EQ(KEL_triloRead(trilo, &data, 0xFFFFFFFF), 0);
    farEnd.join();
    EXPECT_THAT(watch.elapsedMs(), AboutMs(700));
    EXPECT_EQ(data.length, 8U);
    EXPECT_EQ(bytesAt(room, 12), hex("d6 ff 97 00 08 00 00 74 00 00 00 00"));

    data = {room, 8};
    EXPECT_EQ(KEL_triloRead(trilo, &data, 300), -1);
    link.failRead();
    EXPECT_EQ(KEL_triloRead(trilo, &data, 300), -1);

    uint8_t frame[3] = {1, 2, 3};
    data = {frame, 3};
    EXPECT_EQ(KEL_triloWrite(trilo, &data, 1000), 0);
    ASSERT_EQ(link.written().size(), 1U);
    EXPECT_EQ(link.written()[0].data, hex("01 02 03"));
    EXPECT_EQ(link.written()[0].tag, 1000U);
    EXPECT_EQ(KEL_triloDelete(trilo), 0);
}

TEST(VideoModeCommand, FramesEachModeWithTheCrcThatPythonComputes)
{
    const Board board = Board::ipCamera();
    SerialLine& line = fitVideoModeLine(board);
    board.boot();
    ASSERT_EQ(KEL_videoOutComInit(), 0);
    EXPECT_EQ(KEL_videoOutComInit(), 0);
    const termios settings = line.settings();
    EXPECT_EQ(cfgetospeed(&settings), B115200);
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));

    const std::pair<uint32_t, const char*> modes[] = {
        {6, "720p"}, {7, "720n"}, {160, "960p"}, {161, "960n"}, {8, "disable"}};
    for (const auto& [mode, name] : modes) {
        SCOPED_TRACE(name);
        const size_t before = line.received().size();
        ASSERT_EQ(KEL_VideoModeComSend(mode), 0);
        EXPECT_EQ(board.logged("[libkel] videoMode: " + std::to_string(mode) + "\n"), 1);
        const Bytes frame = slice(line.received(), before, line.received().size() - before);
        const size_t n = strlen(name);
        ASSERT_EQ(frame.size(), 6 + n);
        EXPECT_EQ(slice(frame, 0, 4 + n), join({hex("01 19 00"), Bytes{uint8_t(n)}, text(name)}));
        const uint16_t crc = judgedCrc(slice(frame, 2, 2 + n));
        EXPECT_EQ(slice(frame, 4 + n, 2), (Bytes{uint8_t(crc >> 8), uint8_t(crc)}));
    }
    const size_t sent = line.received().size();
    EXPECT_EQ(KEL_VideoModeComSend(9), -1);
    EXPECT_EQ(board.logged("videoMode[9] is not supported.\n"), 1);
    EXPECT_EQ(line.received().size(), sent);
}

TEST(VideoModeCommand, FindsNoPortWhereTheMapEndsBeforeIt)
{
    const Board board = Board::ipCamera();
    // The end mark stands third; the controller's function comes after it.
    setSerialMap(board, {{.port = 0}, {.port = 1}, {.port = 10}, {.port = 3, .function = 27}});
    board.boot();
    EXPECT_EQ(KEL_videoOutComInit(), -1);
    EXPECT_EQ(board.logged("search com port failed!\n"), 1);
    // Without its port the command fails where it is written.
    EXPECT_EQ(KEL_VideoModeComSend(TRILO_VIDEO_720P), -1);
    EXPECT_EQ(board.logged("KEL_comWrite fail!\n"), 1);
}

TEST(Hdmi, SetsTheFormatAndReadsTheFormatsAfterTheWaitEitherWay)
{
    const Board board = Board::ipCamera();
    Node& node = fitHdmiNode(board, noise(256, 7));
    board.boot();
    const uint32_t desc = 0;
    KEL_HdmiInterface* hdmi = nullptr;
    ASSERT_EQ(KEL_hdmiCreate(&desc, &hdmi), 0);

    uint32_t format = 0x21;
    EXPECT_EQ(hdmi->setFormat(hdmi, &format), 0);
    EXPECT_THAT(node.calls(0xc0045300), ElementsAre(Record{128}.u32(0, 0x21)));
    EXPECT_EQ(hdmi->setFormat(hdmi, nullptr), -1);
    EXPECT_EQ(board.logged("pParam is null!\n"), 1);
    node.refuse(0xc0045300);
    EXPECT_EQ(hdmi->setFormat(hdmi, &format), -1);
    EXPECT_THAT(board.log(),
                Contains(AllOf(HasSubstr("ERROR  (KEL_hdmiSetFormat|"), HasSubstr("): Fail to set hdmi format!\n"))));
    KEL_HdmiInterface empty{};
    EXPECT_EQ(hdmi->setFormat(&empty, &format), -1);
    EXPECT_EQ(hdmi->getVideoFormats(nullptr, nullptr, 0), -1);
    EXPECT_EQ(board.logged("param thiz is null!\n"), 2);
    EXPECT_EQ(hdmi->getVideoFormats(hdmi, nullptr, 0), -1);
    EXPECT_EQ(board.logged("pFormats is null!\n"), 1);
    EXPECT_EQ(KEL_hdmiCreate(nullptr, &hdmi), -1);
    EXPECT_EQ(board.logged("Parameter desc or pHdmi is NULL!\n"), 1);

    // A silent node: the wait runs out, and the formats are read all the same.
    uint8_t formats[256] = {};
    Stopwatch watch;
    EXPECT_EQ(hdmi->getVideoFormats(hdmi, formats, 1500), 0);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(1500));
    EXPECT_EQ(bytesAt(formats, 256), noise(256, 7));
    // A readable one ends the wait at once.
    feed(board, kHdmiNode, hex("01"));
    watch = {};
    EXPECT_EQ(hdmi->getVideoFormats(hdmi, formats, 0xFFFFFFFF), 0);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(0));

    node.refuse(0xc0045301);
    EXPECT_EQ(hdmi->getVideoFormats(hdmi, formats, 0), -1);
    EXPECT_EQ(board.logged("get video formats failed!\n"), 1);

    EXPECT_EQ(hdmi->addRef(hdmi), 0);
    EXPECT_EQ(hdmi->release(hdmi), 0);
    const int descriptors = openDescriptorCount();
    EXPECT_EQ(hdmi->release(hdmi), 0);
    EXPECT_EQ(openDescriptorCount(), descriptors - 1);
}

TEST(Hdmi, LeaksNothingInLoopsAndIsAbsentWithoutItsNode)
{
    const Board board = Board::ipCamera();
    fitHdmiNode(board, {});
    board.boot();
    const uint32_t desc = 0;
    KEL_HdmiInterface* hdmi = nullptr;
    ASSERT_EQ(KEL_hdmiCreate(&desc, &hdmi), 0);
    ASSERT_EQ(hdmi->release(hdmi), 0);
    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(KEL_hdmiCreate(&desc, &hdmi), 0);
        EXPECT_EQ(hdmi->release(hdmi), 0);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(heapInUse(), heap);

    board.remove(kHdmiNode);
    EXPECT_EQ(KEL_hdmiCreate(&desc, &hdmi), -1);
    EXPECT_EQ(board.logged("hdmi Dev not exists,status = -1\n"), 1);
}
