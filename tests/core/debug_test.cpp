#include "tests/test.h"

#include <kel/debug.h>

#include <mutex>
#include <sys/shm.h>

namespace {

constexpr key_t kRingKey = static_cast<key_t>(0x82129101);
constexpr size_t kSlotSize = 680;

/// The texts that handlers ran with, in the server's process, after the handler's name.
std::mutex mutex;
std::vector<std::string> ran;

template <char name>
int handler(char* text)
{
    const std::lock_guard lock{mutex};
    ran.push_back(std::string(1, name) + ":" + text);
    return 0;
}

std::vector<std::string> handled()
{
    const std::lock_guard lock{mutex};
    return ran;
}

/// The server's ring as another process sees it.
uint8_t* attachRing()
{
    const int id = shmget(kRingKey, 0, 0);
    EXPECT_GE(id, 0);
    return static_cast<uint8_t*>(shmat(id, nullptr, 0));
}

class DebugServer : public testing::Test {
protected:
    DebugServer()
    {
        ran.clear();
        board.boot();
        EXPECT_EQ(KEL_dbgSrvInit(), 0);
    }

    /// Sends, and waits until the server has taken it and logged what followed.
    void send(const char* module, const char* text, std::string_view logs = "")
    {
        const size_t before = handled().size();
        const int logged = logs.empty() ? 0 : board.logged(logs);
        ASSERT_EQ(KEL_dbgClientSendMsg(module, text), 0);
        ASSERT_TRUE(
            waitUntil([&] { return handled().size() > before || (!logs.empty() && board.logged(logs) > logged); }));
    }

    const Board board = Board::ipCamera();
};

} // namespace

TEST(DebugServerProcesses, AClientInAnotherProcessRunsAHandlerInTheServer)
{
    const Board board = Board::ipCamera();
    const Signal ready;
    const Process tool = board.start(
        [ready] {
            ready.wait();
            EXPECT_EQ(KEL_dbgClientSendMsg("lenDebug", "Toz"), 0);
        },
        "dbgtool");
    board.boot();
    ASSERT_EQ(KEL_dbgSrvInit(), 0);
    ASSERT_EQ(KEL_dbgSrvRegisterCmd("lenDebug", "zoomToz", "zoom to a position", handler<'z'>), 1);
    ready.raise();

    EXPECT_EQ(tool.join(), Ending::Finished);
    ASSERT_TRUE(waitUntil([] { return !handled().empty(); }));
    EXPECT_THAT(handled(), ElementsAre("z:Toz"));
    EXPECT_EQ(KEL_dbgSvrDeinit(), 0);
}

TEST_F(DebugServer, FindsACommandByItsWholeNameOrAUniquePart)
{
    ASSERT_EQ(KEL_dbgSrvRegisterCmd("afDebug", "setLevel", "level", handler<'L'>), 1);
    ASSERT_EQ(KEL_dbgSrvRegisterCmd("afDebug", "setMode", "mode", handler<'M'>), 2);
    ASSERT_EQ(KEL_dbgSrvRegisterCmd("ivfDebug", "ab", "", handler<'b'>), 1);
    ASSERT_EQ(KEL_dbgSrvRegisterCmd("ivfDebug", "ac", "", handler<'c'>), 2);
    ASSERT_EQ(KEL_dbgSrvRegisterCmd("ivfDebug", "a", "", handler<'a'>), 3);

    send("afDebug", "setLevel");
    send("afDebug", "Level");
    EXPECT_THAT(handled(), ElementsAre("L:setLevel", "L:Level"));

    const struct {
        const char* module;
        const char* text;
        int listed; ///< Commands in the list that it logs.
    } kUnclear[] = {
        {"afDebug", "set", 2},
        {"afDebug", "nothing", 2},
        {"afDebug", "", 2},
        // The second partial match ends the search before the whole name comes.
        {"ivfDebug", "a", 3},
    };
    for (const auto& unclear : kUnclear) {
        const int lines = static_cast<int>(board.log().size());
        send(unclear.module, unclear.text, "DBG Ops of module");
        ASSERT_TRUE(waitUntil([&] { return static_cast<int>(board.log().size()) >= lines + 1 + unclear.listed; }));
        const std::vector<std::string> log = board.log();
        EXPECT_EQ(std::count_if(log.begin() + lines, log.end(),
                                [](const std::string& line) { return line.find(" : ") != line.npos; }),
                  unclear.listed)
            << unclear.text;
    }
    EXPECT_EQ(handled().size(), 2U);
    EXPECT_EQ(KEL_dbgClientSendMsg("noDebug", "x"), -1);
}

TEST_F(DebugServer, RegistrationStopsAtSixtyFourCommandsOrEightKilobytes)
{
    for (int count = 1; count <= 64; ++count) {
        const std::string name = "cmd" + std::to_string(count);
        ASSERT_EQ(KEL_dbgSrvRegisterCmd("encDebug", name.c_str(), "", handler<'e'>), count);
    }
    EXPECT_EQ(KEL_dbgSrvRegisterCmd("encDebug", "cmd65", "", handler<'e'>), 0);
    EXPECT_EQ(board.logged("Register items is full!"), 1);

    const std::string help(4000, 'h');
    ASSERT_EQ(KEL_dbgSrvRegisterCmd("zqvDebug", "one", help.c_str(), handler<'z'>), 1);
    // 4005 bytes are in use, and none may remain.
    EXPECT_EQ(KEL_dbgSrvRegisterCmd("zqvDebug", std::string(185, 'n').c_str(), help.c_str(), handler<'z'>), 0);
    EXPECT_EQ(board.logged("No enough memory to register, free=4187, need=4187!"), 1);
    EXPECT_EQ(KEL_dbgSrvRegisterCmd("zqvDebug", std::string(184, 'n').c_str(), help.c_str(), handler<'z'>), 2);
    EXPECT_EQ(KEL_dbgSrvRegisterCmd("zqvDebug", "x", nullptr, handler<'z'>), 0);
    EXPECT_EQ(KEL_dbgSrvRegisterCmd("noDebug", "x", "", handler<'z'>), 0);
}

TEST_F(DebugServer, AFullRingDropsTheMessageAndASecondClientIsRefused)
{
    static Signal release;
    ASSERT_EQ(KEL_dbgSrvRegisterCmd("audioDebug", "hold", "",
                                    [](char*) {
                                        release.wait();
                                        return 0;
                                    }),
              1);
    ASSERT_EQ(KEL_dbgClientSendMsg("audioDebug", "hold"), 0);
    uint8_t* ring = attachRing();
    ASSERT_TRUE(waitUntil([&] { return u32At(bytesAt(ring, 16), 8) == 0; }));

    for (int count = 0; count < 10; ++count)
        ASSERT_EQ(KEL_dbgClientSendMsg("audioDebug", "hold"), 0);
    EXPECT_EQ(board.logged("DBG client: Fail to send msg!"), 0);
    EXPECT_EQ(KEL_dbgClientSendMsg("audioDebug", "hold"), 0);
    EXPECT_EQ(board.logged("DBG client: Fail to send msg!"), 1);

    // A client that is still attached keeps the others out.
    reinterpret_cast<uint32_t*>(ring)[6820 / 4] = 1;
    EXPECT_EQ(KEL_dbgClientSendMsg("audioDebug", "hold"), -1);
    EXPECT_EQ(board.logged("Shm is already used by others!"), 1);
    reinterpret_cast<uint32_t*>(ring)[6820 / 4] = 0;
    for (int count = 0; count < 11; ++count)
        release.raise();
    shmdt(ring);

    // The server stops while its task still has commands to run, and may be waiting for the lock.
    EXPECT_EQ(KEL_dbgSvrDeinit(), 0);
    EXPECT_EQ(KEL_dbgOsdDispEnable(1), -1);
    EXPECT_EQ(KEL_dbgSvrDeinit(), -1);
}

TEST_F(DebugServer, TrustsNeitherIndexesNorTextsInTheRing)
{
    const std::string longest(659, 'x');
    ASSERT_EQ(KEL_dbgSrvRegisterCmd("encDebug", longest.c_str(), "", handler<'x'>), 1);
    static Signal entered;
    static Signal release;
    ASSERT_EQ(KEL_dbgSrvRegisterCmd("encDebug", "hold", "",
                                    [](char*) {
                                        entered.raise();
                                        release.wait();
                                        return 0;
                                    }),
              2);
    uint8_t* ring = attachRing();
    auto* words = reinterpret_cast<uint32_t*>(ring);

    // Indexes that point outside the ring empty it. The server's task runs a command meanwhile, so that it cannot read
    // the ring between the two words.
    ASSERT_EQ(KEL_dbgClientSendMsg("encDebug", "hold"), 0);
    entered.wait();
    words[0] = 50;
    words[2] = 1;
    release.raise();
    ASSERT_TRUE(waitUntil([&] { return words[2] == 0; }));
    EXPECT_EQ(words[0], 0U);

    // A slot without an end to its texts, with more text after it.
    memset(ring + 16, 'x', 2 * kSlotSize);
    memcpy(ring + 16, "encDebug", 9);
    words[1] = 1;
    words[2] = 1;
    ASSERT_TRUE(waitUntil([] { return !handled().empty(); }));
    EXPECT_THAT(handled(), ElementsAre("x:" + longest));
    shmdt(ring);
}

TEST_F(DebugServer, KeepsTheOnScreenTextInSixteenLinesOfThirtyOneCharacters)
{
    EXPECT_EQ(KEL_dbgOsdDispPrint(15, "%s", "early"), -1);
    EXPECT_EQ(board.logged("Osd display Dbg function: enable=0"), 1);
    ASSERT_EQ(KEL_dbgOsdDispEnable(1), 0);
    EXPECT_EQ(KEL_dbgOsdDispPrint(16, "%s", "none"), -1);
    ASSERT_EQ(KEL_dbgOsdDispPrint(15, "%s", std::string(40, 'a').c_str()), 0);
    ASSERT_EQ(KEL_dbgOsdDispPrint(2, "zoom %d", 7), 0);
    ASSERT_EQ(KEL_dbgOsdDispClear(2), 0);
    ASSERT_EQ(KEL_dbgOsdDispPrint(3, "focus"), 0);
    EXPECT_EQ(KEL_dbgOsdDispClear(16), -1);

    DbgOsdDispInfo info{};
    ASSERT_EQ(KEL_dbgGetOsdDispInfo(&info), 0);
    const Bytes bytes = bytesOf(info);
    EXPECT_EQ(slice(bytes, 0, 8), words({1, 1U << 15 | 1U << 3}));
    EXPECT_EQ(textAt(bytes, 8 + 15 * 32), std::string(31, 'a'));
    EXPECT_EQ(textAt(bytes, 8 + 3 * 32), "focus");
    EXPECT_EQ(slice(bytes, 8 + 2 * 32, 32), Bytes(32));
    EXPECT_EQ(KEL_dbgGetOsdDispInfo(nullptr), -1);
}
