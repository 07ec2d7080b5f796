#include "sim/serial/upgrade_queue.h"
#include "tests/test.h"

#include <kel/ipc_msg.h>

#include <sys/ipc.h>
#include <sys/msg.h>

namespace {

constexpr char kKeyFile[] = "/var/upgrade.key";
constexpr int kProject = 7;

/// The flashing process at the other end of the queue, and the library's object of that queue.
class QueuePeer {
public:
    explicit QueuePeer(const Board& board)
    {
        board.writeFile(kKeyFile, "");
        board.boot();
        const IpcMsgDesc desc{.path = kKeyFile, .projectId = kProject, .create = 1};
        EXPECT_EQ(createIpcMsg(&desc, &object), 0);
        EXPECT_NE(object, nullptr);
        if (object) {
            EXPECT_EQ(object->addRef(object), 0);
        }
        id = queue.id();
    }

    void answer(std::initializer_list<uint8_t> bytes) const { queue.answer(bytes); }
    /// What the library has sent since the last call.
    std::vector<Bytes> received() const { return queue.received(); }

    UpgradeQueue queue{kKeyFile, kProject};
    QX_PAL_MsgInterface* object = nullptr;
    int id = -1;
};

Bytes block(uint8_t number, ByteView data, uint8_t sum)
{
    Bytes packet{0x01, number, static_cast<uint8_t>(0xFF - number)};
    packet.insert(packet.end(), data.begin(), data.end());
    packet.resize(131, 0x1A);
    packet.push_back(sum);
    return packet;
}

} // namespace

TEST(UpgradeMessages, FramesBlocksPaddedAndNumberedOneTo254)
{
    const QueuePeer peer{Board::ipCamera()};
    uint32_t size = 0;
    ASSERT_EQ(KEL_upgradeMsgCaps(&size), 0);
    EXPECT_EQ(size, 128U);

    const Bytes full = noise(128);
    const Bytes tail = noise(100, 2);
    uint8_t fullSum = 0;
    for (uint8_t byte : full)
        fullSum = static_cast<uint8_t>(fullSum + byte);
    auto tailSum = static_cast<uint8_t>(28 * 0x1A);
    for (uint8_t byte : tail)
        tailSum = static_cast<uint8_t>(tailSum + byte);

    peer.answer({0x06});
    EXPECT_EQ(KEL_upgradeMsgDataSend(full.data(), 128), 0);
    peer.answer({0x06});
    EXPECT_EQ(KEL_upgradeMsgDataSend(tail.data(), 100), 0);
    peer.answer({0x06});
    EXPECT_EQ(KEL_upgradeMsgDataSend(full.data(), 0), 0);
    EXPECT_THAT(peer.received(), ElementsAre(block(1, full, fullSum), block(2, tail, tailSum), block(3, {}, 0)));

    // The queue holds only some blocks, so take each as it comes.
    std::vector<Bytes> sent;
    for (int number = 4; number <= 255; ++number) {
        peer.answer({0x06});
        ASSERT_EQ(KEL_upgradeMsgDataSend(full.data(), 1), 0);
        for (Bytes& each : peer.received())
            sent.push_back(each);
    }
    ASSERT_EQ(sent.size(), 252U);
    EXPECT_EQ(slice(sent[250], 0, 3), hex("01 fe 01"));
    EXPECT_EQ(slice(sent[251], 0, 3), hex("01 01 fe"));
}

TEST(UpgradeMessages, ResendsARefusedBlockUnderItsNumberThreeTimes)
{
    const QueuePeer peer{Board::ipCamera()};
    const Bytes data = text("abc");

    peer.answer({0x15, 0x06});
    EXPECT_EQ(KEL_upgradeMsgDataSend(data.data(), 3), 0);
    std::vector<Bytes> sent = peer.received();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(slice(sent[1], 0, 6), hex("01 01 fe 61 62 63"));

    // Three refusals, then an acknowledgement that comes too late: the block fails, and the next block takes a new
    // number.
    peer.answer({0x15, 0x15, 0x15, 0x06});
    const uint64_t start = nowMs();
    EXPECT_EQ(KEL_upgradeMsgDataSend(data.data(), 3), -1);
    EXPECT_THAT(nowMs() - start, AboutMs(40));
    sent = peer.received();
    ASSERT_EQ(sent.size(), 4U);
    EXPECT_THAT(sent, Each(sent[0]));
    EXPECT_EQ(sent[0][1], 2);
    EXPECT_EQ(KEL_upgradeMsgDataSend(data.data(), 3), 0);
    EXPECT_EQ(peer.received().at(0)[1], 3);
    EXPECT_EQ(peer.object->release(peer.object), 0);
}

TEST(UpgradeMessages, SendsTheLengthUntilAcknowledged)
{
    const QueuePeer peer{Board::ipCamera()};

    peer.answer({0x15, 0x06});
    uint64_t start = nowMs();
    EXPECT_EQ(KEL_upgradeMsgLengthSend(0x00012345), 0);
    EXPECT_THAT(nowMs() - start, AboutMs(4200));
    EXPECT_THAT(peer.received(), ElementsAre(hex("45 23 01 00"), hex("45 23 01 00")));

    // A silent peer: four sends, about 8.4 s.
    start = nowMs();
    EXPECT_EQ(KEL_upgradeMsgLengthSend(1), -1);
    EXPECT_THAT(nowMs() - start, AboutMs(8400));
    EXPECT_EQ(peer.received().size(), 4U);
    EXPECT_EQ(peer.object->release(peer.object), 0);
}

TEST(UpgradeMessages, EndGivesThePeersResultAndTakesSilenceForSuccess)
{
    struct Case {
        std::initializer_list<uint8_t> answers;
        int result;
        uint64_t ms;
    };
    // Late acknowledgements of blocks do not use up the tries that wait for the result.
    const Case cases[] = {
        {{0}, 0, 225000},
        {{1}, -1, 225000},
        {{0x06, 0x06, 0x06, 0x06, 1}, -1, 225000},
        {{0x15, 0x15, 1}, -1, 225100},
        {{}, 0, 225150},
        {{0x15, 0x15, 0x15, 1}, 0, 225150},
    };
    const QueuePeer peer{Board::ipCamera()};
    for (const Case& each : cases) {
        peer.answer(each.answers);
        const uint64_t start = nowMs();
        EXPECT_EQ(KEL_upgradeMsgEndRecv(), each.result);
        EXPECT_THAT(nowMs() - start, AboutMs(each.ms));
        EXPECT_THAT(peer.received(), ElementsAre(hex("04")));
        peer.queue.forgetAnswers();
    }
}

TEST(UpgradeMessages, RefusesOversizedAndNullDataBeforeSending)
{
    const QueuePeer peer{Board::ipCamera()};
    const Bytes data(300, 0x55);

    EXPECT_EQ(KEL_upgradeMsgDataSend(data.data(), 129), -1);
    EXPECT_EQ(KEL_upgradeMsgDataSend(nullptr, 1), -1);
    EXPECT_EQ(KEL_upgradeMsgSend(data.data(), 257), -1);
    EXPECT_EQ(KEL_upgradeMsgSend(nullptr, 1), -1);
    EXPECT_EQ(KEL_upgradeMsgCaps(nullptr), -1);
    EXPECT_THAT(peer.received(), IsEmpty());

    EXPECT_EQ(KEL_upgradeMsgSend(data.data(), 256), 0);
    EXPECT_THAT(peer.received(), ElementsAre(Bytes(256, 0x55)));
}

TEST(UpgradeMessages, TheLastReleaseRemovesTheQueueAndEndsTheTransfer)
{
    const QueuePeer peer{Board::ipCamera()};
    QX_PAL_MsgInterface* object = peer.object;

    // A second create of the same queue is refused, and leaves the first the one in use.
    const IpcMsgDesc again{.path = kKeyFile, .projectId = 7, .create = 1};
    QX_PAL_MsgInterface* second = object;
    EXPECT_EQ(createIpcMsg(&again, &second), -1);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(Board::current()->logged("msgget fail"), 1);

    // A queue that nobody took a reference to is not released, and stays in use until its owner's last release.
    const IpcMsgDesc other{.path = kKeyFile, .projectId = 8, .create = 1};
    QX_PAL_MsgInterface* unowned = nullptr;
    ASSERT_EQ(createIpcMsg(&other, &unowned), 0);
    const int unownedId = msgget(ftok(kKeyFile, 8), 0);
    EXPECT_EQ(unowned->release(unowned), -1);
    EXPECT_EQ(Board::current()->logged("(KEL_msgRelease|"), 1);
    EXPECT_EQ(Board::current()->logged("release error"), 1);
    msqid_ds status{};
    EXPECT_EQ(msgctl(unownedId, IPC_STAT, &status), 0);
    // The count is the signed first word of the private data: one that reads negative is refused both ways.
    uint32_t& count = static_cast<uint32_t*>(unowned->priv)[0];
    count = 0x80000000;
    EXPECT_EQ(unowned->addRef(unowned), -1);
    EXPECT_EQ(unowned->release(unowned), -1);
    EXPECT_EQ(count, 0x80000000U);
    count = 0;
    EXPECT_EQ(unowned->addRef(unowned), 0);
    EXPECT_EQ(unowned->release(unowned), 0);
    EXPECT_EQ(msgctl(unownedId, IPC_STAT, &status), -1);

    EXPECT_EQ(object->release(object), 0);
    EXPECT_EQ(msgctl(peer.id, IPC_STAT, &status), -1);
    const uint8_t byte = 0;
    EXPECT_EQ(KEL_upgradeMsgSend(&byte, 1), -1);
    EXPECT_EQ(Board::current()->logged("(KEL_upgradeMsgSend|"), 1);
    EXPECT_EQ(KEL_upgradeMsgEndRecv(), -1);
}

TEST(UpgradeMessages, SendAndReceiveOnTheObject)
{
    const QueuePeer peer{Board::ipCamera()};
    QX_PAL_MsgInterface* object = peer.object;
    struct {
        long type;
        uint8_t text[8];
    } message{9, {1, 2, 3}};
    IpcMsgRequest request{.noWait = 1, .message = &message, .size = 3};
    EXPECT_EQ(object->send(object, &request), 0);
    message = {9, {}};
    request.size = sizeof message.text;
    EXPECT_EQ(object->recv(object, &request), 3);
    EXPECT_EQ(Bytes(message.text, message.text + 3), hex("01 02 03"));
    EXPECT_EQ(object->recv(object, &request), -1);
    EXPECT_EQ(object->send(nullptr, &request), -1);
    EXPECT_EQ(object->recv(nullptr, &request), -1);
    EXPECT_EQ(Board::current()->logged("(KEL_msgSend|"), 1);
    EXPECT_EQ(Board::current()->logged("(KEL_msgRecv|"), 1);
    request.message = nullptr;
    EXPECT_EQ(object->recv(object, &request), -1);

    EXPECT_EQ(object->release(object), 0);
    const IpcMsgDesc open{.path = kKeyFile, .projectId = 7, .create = 0};
    QX_PAL_MsgInterface* gone = nullptr;
    EXPECT_EQ(createIpcMsg(&open, &gone), -1);
    const IpcMsgDesc noPath{.path = nullptr, .projectId = 7, .create = 1};
    EXPECT_EQ(createIpcMsg(&noPath, &gone), -1);
    EXPECT_EQ(createIpcMsg(nullptr, &gone), -1);
}
