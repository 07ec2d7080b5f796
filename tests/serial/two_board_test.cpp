#include "sim/serial/link_peers.h"
#include "tests/serial/serial_test.h"

#include <kel/two_board.h>

#include <arpa/inet.h>
#include <pthread.h>

namespace {

constexpr char kNode[] = "/dev/kemTwoEyesCom";
constexpr uint32_t kGetDevType = 0xc0045409;
constexpr uint32_t kWriteNetPara = 0xc0045404;
constexpr uint32_t kReadNetPara = 0xc0045402;
constexpr uint32_t kReadPeerState = 0xc0045405;
constexpr uint32_t kWriteTransData = 0xc0045401;
constexpr uint32_t kMaster = 1;
constexpr uint32_t kSlave = 0;

/// A board of a two-board camera whose driver names its role and the transport; the link's port 2 is /dev/ttyS2.
Board twoBoardCamera(uint32_t role, uint32_t mode, bool configured = true)
{
    const Board board = Board::ipCamera();
    board.node(kNode).answer(kGetDevType, words({role, 7, mode}));
    setSerialMap(board, {{.port = 0}, {.port = 1, .function = 1, .rs485 = true}, {.port = 2}});
    if (configured)
        board.writeFile("/mnt/mtd/Config/network", "");
    return board;
}

TwoEyesComObj* createLink()
{
    MasterSlaveDevInfo info{};
    EXPECT_EQ(getMasterSlaveDevInfo(&info), 0);
    const TwoEyesComDesc desc{0};
    TwoEyesComObj* link = nullptr;
    EXPECT_EQ(createMasterSlaveCom(&desc, &link), 0);
    return link;
}

/// The count of the link's references starts at 0: only a taken reference can be given back, and the last frees it.
void dropLink(TwoEyesComObj* link)
{
    ASSERT_EQ(link->addRef(link), 0);
    EXPECT_EQ(link->release(link), 0);
}

std::vector<Bytes> framesOn(const SerialLine& line)
{
    std::vector<Bytes> frames;
    for (const auto& entry : line.wire().entries())
        frames.push_back(entry.data);
    return frames;
}

const Bytes kHeartbeat{3, 2, 0, 1, 1};

} // namespace

TEST(TwoBoard, TheMasterSendsItsFramesAsLiteralBytesAndReadsTheSlavesAddresses)
{
    const Board board = twoBoardCamera(kMaster, TWOEYES_MODE_SERIAL);
    SecondBoard slave{board, "/dev/ttyS2"};
    slave.addresses(hex("c0a80202ffffff00c0a80201"));
    board.boot();
    TwoEyesComObj* link = createLink();
    ASSERT_NE(link, nullptr);

    const termios settings = slave.line().settings();
    EXPECT_EQ(cfgetospeed(&settings), B115200);
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), CS8);
    ASSERT_TRUE(waitUntil([&] { return !framesOn(slave.line()).empty(); }));
    EXPECT_EQ(framesOn(slave.line())[0], kHeartbeat);
    slave.line().wire().clear();

    // Addresses travel last octet first; the other two of a single address are 0.
    EXPECT_EQ(KEL_WriteMSNet(TWOEYES_NET_GATEWAY, "192.168.1.1"), 0);
    const TwoEyesNetPara para{inet_addr("192.168.1.107"), inet_addr("255.255.255.0"), inet_addr("192.168.1.1")};
    EXPECT_EQ(link->writeNetpara(link, &para), 0);
    char data[] = "abc";
    const TwoEyesTransData out{7, 3, data};
    EXPECT_EQ(link->writeSlaveTransData(link, &out), 0);
    uint8_t addresses[12]{};
    EXPECT_EQ(link->readNetpara(link, addresses), 0);
    EXPECT_EQ(bytesAt(addresses, 12), hex("c0a80202ffffff00c0a80201"));
    EXPECT_THAT(framesOn(slave.line()), ElementsAre(hex("0303000c"
                                                        "00000000 00000000 0101a8c0"),
                                                    hex("0303000c"
                                                        "6b01a8c0 00ffffff 0101a8c0"),
                                                    hex("0304000b"
                                                        "07000000 03000000 616263"),
                                                    hex("01030000")));

    // A frame that does not fit, an address reply short of three addresses, and a silent slave fail the call.
    slave.line().wire().clear();
    std::vector<char> tooLong(1013);
    const TwoEyesTransData big{1, 1013, tooLong.data()};
    EXPECT_EQ(link->writeSlaveTransData(link, &big), -1);
    std::vector<char> huge(1 << 16);
    const TwoEyesTransData beyondTheBuffers{1, 1 << 16, huge.data()};
    EXPECT_EQ(link->writeSlaveTransData(link, &beyondTheBuffers), -1);
    EXPECT_TRUE(framesOn(slave.line()).empty());
    std::vector<char> fits(1012, 'x');
    const TwoEyesTransData largest{1, 1012, fits.data()};
    EXPECT_EQ(link->writeSlaveTransData(link, &largest), 0);
    slave.addresses(hex("c0a80202"));
    EXPECT_EQ(link->readNetpara(link, addresses), -1);
    EXPECT_EQ(board.logged("protocol buffer is invalid"), 1);
    slave.silent(true);
    const Stopwatch watch;
    EXPECT_EQ(KEL_WriteMSNet(TWOEYES_NET_IP, "192.168.1.107"), -1);
    EXPECT_THAT(watch.elapsedMs(), Le(200U));
    EXPECT_EQ(board.logged("twoeyes read fail"), 1);
    EXPECT_EQ(KEL_WriteMSNet(3, "192.168.1.107"), -1);
    EXPECT_EQ(link->release(link), -1);
    dropLink(link);
}

TEST(TwoBoard, TheMasterLosesTheSlaveOnlyAtTheThirdMissedHeartbeat)
{
    const Board board = twoBoardCamera(kMaster, TWOEYES_MODE_SERIAL);
    SecondBoard slave{board, "/dev/ttyS2"};
    board.boot();
    const Stopwatch watch;
    TwoEyesComObj* link = createLink();
    ASSERT_NE(link, nullptr);
    // A second object shares the port and the one heartbeat.
    TwoEyesComObj* second = createLink();
    ASSERT_NE(second, nullptr);
    settle();
    slave.silent(true);

    uint32_t state = 9;
    EXPECT_EQ(KEL_GetPeerDevState(0, nullptr), 0);
    EXPECT_EQ(KEL_GetPeerDevState(2, &state), -1);
    // Heartbeats leave every 5 s after the one before has ended; the first was answered.
    for (const uint32_t expected : {1U, 1U, 1U, 0U, 0U}) {
        sleepMs(5000);
        ASSERT_EQ(KEL_GetPeerDevState(1, &state), 0);
        EXPECT_EQ(state, expected) << watch.elapsedMs();
    }
    {
        // The heartbeat thread changes the link's state under the link's lock.
        const auto* comm = static_cast<const TwoEyesComm*>(exportedData("gcommObj"));
        auto* lock = static_cast<pthread_mutex_t*>(comm->linkMutex);
        pthread_mutex_lock(lock);
        EXPECT_EQ(comm->lastHeartTime, 0U);
        pthread_mutex_unlock(lock);
    }
    slave.silent(false);
    sleepMs(5000);
    ASSERT_EQ(KEL_GetPeerDevState(1, &state), 0);
    EXPECT_EQ(state, 1U);
    EXPECT_THAT(framesOn(slave.line()), AllOf(Each(kHeartbeat), testing::SizeIs(6)));
    dropLink(link);
    dropLink(second);
}

TEST(TwoBoard, ACreateWhosePortDoesNotOpenFailsAndALaterOneSetsTheLinkUp)
{
    const Board board = twoBoardCamera(kMaster, TWOEYES_MODE_SERIAL);
    SecondBoard slave{board, "/dev/ttyS2"};
    slave.line().unplug();
    board.boot();
    MasterSlaveDevInfo info{};
    ASSERT_EQ(getMasterSlaveDevInfo(&info), 0);

    const TwoEyesComDesc desc{0};
    TwoEyesComObj stale{};
    TwoEyesComObj* failed = &stale;
    EXPECT_EQ(createMasterSlaveCom(&desc, &failed), -1);
    EXPECT_EQ(failed, nullptr);
    settle();
    EXPECT_EQ(board.logged("ComSPI_HeartThread"), 0);

    slave.line().plugIn();
    TwoEyesComObj* link = createLink();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !framesOn(slave.line()).empty(); }));
    EXPECT_EQ(framesOn(slave.line())[0], kHeartbeat);
    EXPECT_EQ(KEL_WriteMSNet(TWOEYES_NET_GATEWAY, "192.168.1.1"), 0);
    dropLink(link);
}

TEST(TwoBoard, TheSlaveTakesSplitAndJoinedFramesAndAnswersThem)
{
    const Board board = twoBoardCamera(kSlave, TWOEYES_MODE_SERIAL);
    SerialLine& line = fitSerialLine(board, "/dev/ttyS2");
    board.boot();
    TwoEyesComObj* link = createLink();
    ASSERT_NE(link, nullptr);
    const auto answers = [&](ByteView sent) {
        line.wire().clear();
        line.send(sent);
        sleepMs(5);
        return framesOn(line);
    };

    // The master's addresses, in two pieces: kept as they came, read back in network order.
    const Bytes addresses = hex("0303000c"
                                "6b01a8c0 00ffffff 0101a8c0");
    line.send(slice(addresses, 0, 7));
    sleepMs(5);
    EXPECT_THAT(answers(slice(addresses, 7, 9)), ElementsAre(hex("04030000")));
    uint8_t read[12]{};
    EXPECT_EQ(link->readNetpara(link, read), 0);
    EXPECT_EQ(bytesAt(read, 12), hex("c0a8016b ffffff00 c0a80101"));

    // A heartbeat and data in one read; the data stay for every reader.
    const Bytes data = hex("0304000b"
                           "07000000 03000000 616263");
    EXPECT_THAT(answers(join({kHeartbeat, data})), ElementsAre(hex("04020000"), hex("04040000")));
    for (int round = 0; round < 2; ++round) {
        char into[8]{};
        TwoEyesTransData taken{0, 0, into};
        ASSERT_EQ(link->readSlaveTransData(link, &taken), 0);
        EXPECT_TRUE(taken.type == 7 && taken.length == 3 && std::string(into) == "abc");
    }
    uint32_t state = 0;
    ASSERT_EQ(KEL_GetPeerDevState(1, &state), 0);
    EXPECT_EQ(state, 1U);

    // Its own addresses answer a read request; a read of data is refused with the error reply.
    ASSERT_EQ(KEL_WriteMSNet(TWOEYES_NET_IP, "192.168.1.108"), 0);
    const TwoEyesNetPara own{0, inet_addr("255.255.0.0"), inet_addr("10.0.0.1")};
    ASSERT_EQ(link->writeNetpara(link, &own), 0);
    const Bytes reply = hex("0503000c c0a8016c ffff0000 0a000001");
    EXPECT_THAT(answers(hex("01030000")), ElementsAre(reply));
    // A read request is its header alone, whatever its length word asks for.
    EXPECT_THAT(answers(hex("0103000c")), ElementsAre(reply));
    EXPECT_THAT(answers(hex("01040000")), ElementsAre(hex("04060000")));

    // Five frames of one read are handled; the sixth waits for the next read.
    Bytes six;
    for (int i = 0; i < 6; ++i)
        six = join({six, kHeartbeat});
    EXPECT_EQ(answers(six).size(), 5U);
    EXPECT_EQ(answers(kHeartbeat).size(), 2U);

    // A slave that has heard no heartbeat for over 20 s reports the master lost.
    sleepMs(20001);
    ASSERT_EQ(KEL_GetPeerDevState(1, &state), 0);
    EXPECT_EQ(state, 0U);
    dropLink(link);
}

TEST(TwoBoard, TheSlaveEmptiesItsBufferOnABadFrameAndTakesTheNextOne)
{
    const Board board = twoBoardCamera(kSlave, TWOEYES_MODE_SERIAL);
    SerialLine& line = fitSerialLine(board, "/dev/ttyS2");
    board.boot();
    TwoEyesComObj* link = createLink();
    ASSERT_NE(link, nullptr);
    const Bytes good = hex("0303000c"
                           "01000000 02000000 03000000");

    const struct {
        const char* what;
        Bytes frame;
    } cases[] = {
        {"an unknown op", hex("09030000")},
        {"an unknown object", hex("03070000")},
        {"a payload longer than a frame", hex("030303fd")},
        {"a write without payload", hex("02030000")},
        {"addresses short of three", hex("03030004 05000000")},
        {"data whose length word runs past the frame", hex("0304000a 01000000 05000000 6162")},
    };
    for (const auto& [what, frame] : cases) {
        line.wire().clear();
        line.send(join({frame, good}));
        // A header that announces more than has come waits for the read's time-out.
        sleepMs(600);
        EXPECT_TRUE(framesOn(line).empty()) << what;
        line.send(good);
        sleepMs(5);
        EXPECT_THAT(framesOn(line), ElementsAre(hex("04030000"))) << what;
    }
    char into[8]{};
    TwoEyesTransData taken{0, 0, into};
    EXPECT_EQ(link->readSlaveTransData(link, &taken), -1);
    uint8_t read[12]{};
    EXPECT_EQ(link->readNetpara(link, read), 0);
    EXPECT_EQ(bytesAt(read, 12), hex("00000001 00000002 00000003"));
    dropLink(link);
}

TEST(TwoBoard, InDriverModeTheDriverTakesTheIndexAndTheRecords)
{
    const Board board = twoBoardCamera(kMaster, TWOEYES_MODE_DRIVER);
    Node& node = board.node(kNode);
    node.accept(kWriteNetPara, 144).accept(kWriteTransData, 16);
    node.answer(kReadNetPara, words({0, 0xc0a8016b, 0xffffff00, 0xc0a80101}));
    node.answer(kReadPeerState, words({0, 1}));
    board.boot();
    TwoEyesComObj* link = createLink();
    ASSERT_NE(link, nullptr);

    ASSERT_EQ(KEL_WriteMSNet(TWOEYES_NET_MASK, "255.255.255.0"), 0);
    EXPECT_EQ(node.calls(kWriteNetPara).at(0), Record{144}.put(8, hex("ffffff00")));
    uint8_t read[12]{};
    ASSERT_EQ(link->readNetpara(link, read), 0);
    EXPECT_EQ(bytesAt(read, 12), hex("c0a8016b ffffff00 c0a80101"));
    uint32_t state = 0;
    ASSERT_EQ(KEL_GetPeerDevState(1, &state), 0);
    EXPECT_EQ(state, 1U);
    char data[] = "abc";
    const TwoEyesTransData out{7, 3, data};
    ASSERT_EQ(link->writeSlaveTransData(link, &out), 0);
    const Bytes request = node.calls(kWriteTransData).at(0);
    EXPECT_EQ(slice(request, 0, 8), words({0, 7}));
    EXPECT_EQ(slice(request, 12, 4), words({3}));

    node.refuse(kReadPeerState);
    EXPECT_EQ(KEL_GetPeerDevState(1, &state), -1);
    EXPECT_EQ(board.logged("Fail to ioctl KEM_TWOEYESCOM_READPARKLED."), 1);
    dropLink(link);
}

TEST(TwoBoard, AMasterBoardWithoutNetworkSettingsStartsWithTheDefaultOnes)
{
    for (const uint32_t role : {kMaster, kSlave}) {
        const Board board = twoBoardCamera(role, TWOEYES_MODE_DRIVER, false);
        board.makeFolder("/mnt/mtd/Config");
        board.run([] {});
        const std::string settings = board.readFile("/mnt/mtd/Config/network");
        if (role == kSlave) {
            EXPECT_EQ(settings, "");
            continue;
        }
        for (const char* value : {"192.168.1.107", "255.255.255.0", "192.168.1.1"})
            EXPECT_THAT(settings, HasSubstr(value));
    }
}

TEST(TwoBoard, TheLinksCountIsTheThirdWordOfItsRecordAndANegativeOneIsRefused)
{
    const Board board = twoBoardCamera(kMaster, TWOEYES_MODE_DRIVER);
    board.boot();
    TwoEyesComObj* link = createLink();
    ASSERT_NE(link, nullptr);
    // Word 0 shows the record {descriptor, lock, count, index}; the count starts at 0.
    auto* record = static_cast<uint32_t*>(link->priv);
    EXPECT_GE(static_cast<int32_t>(record[0]), 0);
    EXPECT_EQ(record[2], 0U);
    EXPECT_EQ(record[3], 0U);
    ASSERT_EQ(link->addRef(link), 0);
    EXPECT_EQ(record[2], 1U);

    // The count is signed: one that reads negative takes no reference and gives none back.
    record[2] = 0x80000000;
    EXPECT_EQ(link->addRef(link), -1);
    EXPECT_EQ(link->release(link), -1);
    EXPECT_EQ(record[2], 0x80000000U);
    record[2] = 1;
    EXPECT_EQ(link->release(link), 0);
}
