#include "tests/test.h"

#include <kel/adapter.h>
#include <kel/product.h>

#include <xcc.h>

#include <thread>

namespace {

constexpr uint32_t kTestModule = 20;

struct Message {
    AdapterMsgHeader header{.nChipId = 1, .timeout = -1, .needReply = 1, .module = kTestModule, .length = 4};
    uint32_t word = 0;

    int send() { return KEL_adapterMasterProc(&header); }
};

uint32_t& wordOf(AdapterMsgHeader* header)
{
    return reinterpret_cast<Message*>(header)->word;
}

/// Sleeps as many milliseconds as the word says and adds 1 to it. Command 1 fails.
int slowIncrement(AdapterMsgHeader* header)
{
    sleepMs(wordOf(header)++);
    return header->command == 1 ? 7 : 0;
}

Board cameraWithHandler(uint32_t attachAfterMs = 0)
{
    const Board board = Board::twoChipCamera();
    board.chip(1).onBoot([attachAfterMs] {
        sleepMs(attachAfterMs);
        KEL_adapterSlaveAttachProc(slowIncrement, kTestModule);
    });
    return board;
}

/// Opens the adapter's channel as the other chip's library would.
XCC_Handle openChannel(const char* own, const char* peer)
{
    const XccCreateAttr create{.bufferSize = 0x100000, .name = own};
    const XccBindAttr bind{.peerName = peer};
    XCC_Handle channel = nullptr;
    EXPECT_EQ(XCC_create(&create, &channel), 0);
    EXPECT_EQ(XCC_bind(channel, &bind, -1), 0);
    return channel;
}

} // namespace

TEST(Adapter, MasterReadsTheSlavesIdentity)
{
    Board::twoChipCamera().boot();

    EXPECT_EQ(KEL_productGetCfgNum(), 2);
    EXPECT_EQ(KEL_productGetHwidInfoByChip(0, HWID_HARDWARE_VERSION), 0x100);
    EXPECT_EQ(KEL_productGetHwidInfoByChip(1, HWID_HARDWARE_VERSION), 0x200);
    EXPECT_EQ(KEL_productGetHwidInfoByChn(1, HWID_HARDWARE_VERSION), 0x200);
    EXPECT_EQ(KEL_productGetHwidInfoByChip(2, HWID_HARDWARE_VERSION), -1);
}

TEST(Adapter, AnswersTwoThreadsIndependently)
{
    cameraWithHandler().boot();
    const Stopwatch watch;

    Message slow{.word = 5000};
    std::thread other{[&] { EXPECT_EQ(slow.send(), 0); }};
    settle();
    Message quick{.word = 10};
    EXPECT_EQ(quick.send(), 0);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(10));
    other.join();

    EXPECT_EQ(slow.word, 5001U);
    EXPECT_EQ(bytesOf(quick), words({1, ~0U, 0, 1, kTestModule, 0, 4, static_cast<uint32_t>(gettid()), 11}));
}

TEST(Adapter, RunsOneThreadsRequestsInOrderAndAnswersOnlyThoseThatAsk)
{
    cameraWithHandler().boot();
    const Stopwatch watch;

    // More than the slave has slots for.
    for (int count = 0; count < 70; ++count) {
        Message unanswered{.word = 10};
        unanswered.header.needReply = 0;
        unanswered.header.command = count % 2;
        ASSERT_EQ(unanswered.send(), 0);
        EXPECT_EQ(unanswered.word, 10U);
    }
    Message last;
    EXPECT_EQ(last.send(), 0);

    EXPECT_EQ(last.word, 1U);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(700));
}

TEST(Adapter, ARequestWaitsForItsHandler)
{
    const Board board = cameraWithHandler(3000);
    board.boot();

    Message message;
    EXPECT_EQ(message.send(), 0);

    EXPECT_EQ(message.word, 1U);
    EXPECT_GT(board.chip(1).logged("Proc[20] doesn't attach !"), 20);
}

TEST(Adapter, AFailedRequestEndsTheMastersCallAndTheNextWorks)
{
    cameraWithHandler().boot();

    const struct {
        const char* fault;
        uint32_t AdapterMsgHeader::*field;
        uint32_t value;
    } cases[] = {
        {"the handler fails", &AdapterMsgHeader::command, 1},
        {"no such module", &AdapterMsgHeader::module, 45},
        {"too short for an identity", &AdapterMsgHeader::module, 0},
        {"the master itself", &AdapterMsgHeader::nChipId, 0},
        {"no such chip", &AdapterMsgHeader::nChipId, 2},
        {"a length that wraps", &AdapterMsgHeader::length, ~0U - 8},
    };
    for (const auto& [fault, field, value] : cases) {
        Message message;
        message.header.*field = value;
        EXPECT_EQ(message.send(), -1) << fault;
        EXPECT_EQ(Message{}.send(), 0) << fault;
    }
    EXPECT_EQ(KEL_adapterMasterProc(nullptr), -1);
}

TEST(Adapter, ALateReplyReachesNobody)
{
    cameraWithHandler().boot();

    Message late{.word = 2000};
    late.header.timeout = 1000;
    EXPECT_NE(late.send(), 0);
    Message next{.word = 7};
    EXPECT_EQ(next.send(), 0);

    EXPECT_EQ(next.word, 8U);
}

TEST(Adapter, SlaveRefusesAMessageShorterThanItsHeaderSays)
{
    cameraWithHandler().enter("master");
    XCC_Handle channel = openChannel("KEL_MToS1", "KEL_S1ToM");
    const auto put = [channel](Bytes message, int timeout = -1) {
        XccBufDesc buffer{.message = message.data(), .length = message.size(), .needReply = 1};
        return XCC_put(channel, &buffer, timeout) == 0 ? message : Bytes{};
    };

    EXPECT_EQ(put(words({1, 0, 1, 0, kTestModule, 0, 8, 9, 5})), words({1, 0, 0, 2, kTestModule, 0, 8, 9, 5}));
    EXPECT_EQ(put(words({1, 0})), words({1, 0}));
    EXPECT_THAT(put(words({3, 0, 1, 0, kTestModule, 0, 4, 9, 5}), 1000), IsEmpty()) << "for another chip";
    EXPECT_EQ(put(words({1, 0, 1, 0, kTestModule, 0, 4, 9, 5})), words({1, 0, 0, 1, kTestModule, 0, 4, 9, 6}));
}

TEST(Adapter, MasterTakesNoIdentityFromAShortOrForeignReply)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setChip(0, 2);
    // A slave that answers with one word of the header changed, or cuts its answer short.
    static uint32_t spoiltWord;
    board.addPeer("slave", [] {
        XCC_Handle channel = openChannel("KEL_S1ToM", "KEL_MToS1");
        for (XccBufDesc buffer{}; XCC_get(channel, &buffer, -1) == 0; XCC_put(channel, &buffer, -1)) {
            auto* word = static_cast<uint32_t*>(buffer.message);
            memset(word + 8, 0x55, buffer.length - 32);
            word[2] = 0;
            word[3] = buffer.isReply = 1;
            (spoiltWord < 8 ? word[spoiltWord] : buffer.length) ^= 8 << (spoiltWord == 6);
        }
    });

    for (const uint32_t word : {0, 2, 3, 4, 5, 6, 8}) {
        spoiltWord = word;
        board.run([word] { EXPECT_EQ(KEL_productGetHwidInfoByChip(1, HWID_SOC_TYPE), 0) << word; });
    }
    EXPECT_EQ(board.logged("KEL_hwidGet execute Error"), 7);
}

TEST(Adapter, StaysClosedOutsideTheMainApplication)
{
    const Board board = Board::twoChipCamera();
    board.boot("marlo-Ferrow");

    EXPECT_EQ(KEL_adapterGetProcessID(), PROCESS_VIDEO_DAEMON);
    // Start-up has tried the slave's board configuration already.
    const int refused = board.logged("Handle Need Init !");
    EXPECT_EQ(Message{}.send(), -1);
    EXPECT_EQ(board.logged("Handle Need Init !"), refused + 1);
    ChipInfo chip{};
    EXPECT_EQ(KEL_getChipInfo(&chip), 0);
    EXPECT_EQ(chip.count, 2);
    EXPECT_EQ(KEL_productGetCfgNum(), 1);
}
