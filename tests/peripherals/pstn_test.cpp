#include "tests/test.h"

#include "sim/system/pstn_line.h"

#include <kel/pstn.h>

#include <functional>
#include <string>

using testing::EndsWith;
using testing::StartsWith;

namespace {

constexpr uint32_t kLineCount = 0xc0044d3a;
constexpr size_t kRecordSize = 24;

Board doorStation()
{
    return Board::named("door-station").value();
}

Pstn* create(int32_t index = 0)
{
    const PstnDesc desc{index};
    Pstn* pstn = nullptr;
    EXPECT_EQ(createPstn(&desc, &pstn), 0);
    return pstn;
}

/// What a record's first three words say: the code and the two arguments.
Bytes head(uint32_t code, uint32_t argument1, uint32_t argument2)
{
    return words({code, argument1, argument2});
}

} // namespace

TEST(Pstn, EachOperationIsOneCommandWithItsArgumentsAndGivesTheDriversResult)
{
    const Board board = doorStation();
    PstnLine& line = pstnLine(board);
    for (uint32_t code = 0; code <= 13; ++code)
        line.setResult(code, static_cast<int32_t>(100 + code));
    board.boot();
    Pstn* pstn = create();
    ASSERT_NE(pstn, nullptr);

    const PstnData mode0{.mode = PSTN_SEND_MODE_0, .argument1 = 0x11, .argument2 = 0x22};
    const PstnData mode1{.mode = PSTN_SEND_MODE_1, .argument1 = 0x33, .argument2 = 0x44};
    const PstnData bell{.mode = 9, .argument1 = 0x55, .argument2 = 0x66};
    uint32_t state = 0;
    const struct {
        std::function<int()> call;
        Bytes sent;
        int result;
    } cases[] = {
        {[&] { return pstn->connectWithDet(pstn); }, head(0, 0, 0), 100},
        {[&] { return pstn->sendData(pstn, &mode0); }, head(1, 0x11, 0x22), 101},
        {[&] { return pstn->sendData(pstn, &mode1); }, head(2, 0x33, 0x44), 102},
        {[&] { return pstn->ackCheck(pstn, 0); }, head(3, 0, 0), 103},
        {[&] { return pstn->ackCheck(pstn, 1); }, head(4, 0, 0), 104},
        {[&] { return pstn->disConnect(pstn); }, head(5, 0, 0), 105},
        {[&] { return pstn->bellHangOn(pstn, &bell); }, head(6, 0x55, 0x66), 106},
        {[&] { return pstn->bellHangUp(pstn); }, head(8, 0, 0), 108},
        {[&] { return pstn->stateDet(pstn, &state); }, head(10, 0, 0), 0},
        {[&] { return pstn->sendAT(pstn, 7, 0x99); }, head(11, 0x99, 7), 111},
        {[&] { return pstn->switchDownLinkPort(pstn, 1); }, head(12, 0, 0), 112},
        {[&] { return pstn->switchDownLinkPort(pstn, 0); }, head(13, 0, 0), 113},
    };
    for (const auto& [call, sent, result] : cases) {
        line.commands().clear();
        EXPECT_EQ(call(), result) << testing::PrintToString(sent);
        ASSERT_EQ(line.commands().entries().size(), 1U);
        EXPECT_EQ(line.commands().entries()[0].data, join({sent, Bytes(12)}));
    }
    EXPECT_EQ(state, 110U);
    EXPECT_EQ(board.logged("[libkel] pstn ioctl send data\n"), 1);
    EXPECT_EQ(levelsOf(board, "pstn ioctl send data"), std::vector<uint32_t>{2});

    // Raising the line points at a word with the caller's value, and only a negative result fails.
    line.commands().clear();
    EXPECT_EQ(pstn->upDownPstn(pstn, 0xabcd), 0);
    const Bytes upDown = line.commands().entries().at(0).data;
    EXPECT_EQ(slice(upDown, 0, 8), words({9, 1}));
    EXPECT_EQ(slice(upDown, kRecordSize, 4), words({0xabcd}));
    line.setResult(9, -1);
    EXPECT_EQ(pstn->upDownPstn(pstn, 1), -1);
    EXPECT_EQ(board.logged("pstn set updown failed"), 1);
    EXPECT_EQ(pstn->release(pstn), 0);
}

TEST(Pstn, TheBellsFileNameIsCutTo64Characters)
{
    const Board board = doorStation();
    PstnLine& line = pstnLine(board);
    line.setResult(7, 3);
    board.boot();
    Pstn* pstn = create();
    ASSERT_NE(pstn, nullptr);

    const std::string longName = "/mnt/mtd/bell/" + std::string(56, 'r');
    ASSERT_EQ(longName.size(), 70U);
    const std::string shortName = "/bell.wav";
    for (const std::string& name : {longName, shortName}) {
        line.commands().clear();
        EXPECT_EQ(pstn->sendBell(pstn, name.c_str(), 0x1234), 3);
        const Bytes sent = line.commands().entries().at(0).data;
        EXPECT_EQ(slice(sent, 0, 8), words({7, 92}));
        const Bytes fileName = slice(sent, kRecordSize, 64);
        const size_t kept = std::min<size_t>(name.size(), 64);
        EXPECT_EQ(slice(fileName, 0, kept), text(name.substr(0, kept)));
        EXPECT_EQ(slice(fileName, kept, 64 - kept), Bytes(64 - kept));
        EXPECT_EQ(slice(sent, kRecordSize + 64, 28), join({words({0x1234}), Bytes(24)}));
    }
    EXPECT_EQ(board.logged("file name is too loog= 70\n"), 1);
    EXPECT_EQ(levelsOf(board, "file name is too loog"), std::vector<uint32_t>{1});
    EXPECT_EQ(pstn->release(pstn), 0);
}

TEST(Pstn, RefusesWhatItCannotSendAndTellsTheDriversFailure)
{
    const Board board = doorStation();
    PstnLine& line = pstnLine(board);
    board.boot();
    Pstn* pstn = create();
    ASSERT_NE(pstn, nullptr);

    const PstnData mode2{.mode = 2, .argument1 = 0, .argument2 = 0};
    uint32_t state = 0;
    const std::function<int()> refused[] = {
        [&] { return pstn->sendData(pstn, &mode2); },      [&] { return pstn->sendData(pstn, nullptr); },
        [&] { return pstn->sendData(nullptr, &mode2); },   [&] { return pstn->ackCheck(pstn, 2); },
        [&] { return pstn->switchDownLinkPort(pstn, 2); }, [&] { return pstn->sendAT(pstn, 0, 1); },
        [&] { return pstn->sendAT(nullptr, 1, 1); },       [&] { return pstn->bellHangOn(pstn, nullptr); },
        [&] { return pstn->sendBell(pstn, nullptr, 0); },  [&] { return pstn->stateDet(pstn, nullptr); },
        [&] { return pstn->connectWithDet(nullptr); },     [&] { return pstn->addRef(nullptr); },
    };
    for (const auto& call : refused)
        EXPECT_EQ(call(), -1);
    EXPECT_TRUE(line.commands().entries().empty());
    EXPECT_EQ(board.logged("WARN  (PSTN_sendData|"), 1);
    EXPECT_EQ(board.logged("pstn ioctl cmd unknow: 0x2"), 1);
    EXPECT_EQ(board.logged("PSTN_Send_AT parameter type is NULL"), 1);
    EXPECT_EQ(board.logged("PSTN_Send_AT parameter thiz is NULL"), 1);
    EXPECT_EQ(board.logged("Parameter pState is NULL!"), 1);
    EXPECT_EQ(board.logged("Parameter thiz or thiz->priv is NULL!"), 3);

    line.refuse(0);
    const PstnData mode0{};
    const PstnData mode1{.mode = PSTN_SEND_MODE_1, .argument1 = 0, .argument2 = 0};
    const struct {
        std::function<int()> call;
        const char* function;
        const char* logged;
    } failing[] = {
        {[&] { return pstn->connectWithDet(pstn); }, "PSTN_connectWithDet", "pstn ioctl connect failed"},
        {[&] { return pstn->sendData(pstn, &mode1); }, "PSTN_sendData", "pstn ioctl send data failed"},
        {[&] { return pstn->ackCheck(pstn, 1); }, "PSTN_ackCheck", "pstn ioctl ackcheck failed"},
        {[&] { return pstn->stateDet(pstn, &state); }, "PSTN_stateDet", "pstn ioctl stateDet failed"},
        {[&] { return pstn->disConnect(pstn); }, "PSTN_disConnect", "pstn ioctl disconnect failed"},
        {[&] { return pstn->bellHangOn(pstn, &mode0); }, "PSTN_BellHangOn", "pstn ioctl BellHangOn failed"},
        {[&] { return pstn->sendBell(pstn, "a", 0); }, "PSTN_SendBell", "pstn ioctl PSTN_SendBell failed"},
        {[&] { return pstn->bellHangUp(pstn); }, "PSTN_BellHangUp", "pstn ioctl BellHangUp failed"},
        {[&] { return pstn->upDownPstn(pstn, 0); }, "PSTN_upDownPstn", "pstn ioctl PSTN_CMD_UPDOWN failed"},
        {[&] { return pstn->sendAT(pstn, 1, 0); }, "PSTN_sendAT", "pstn ioctl PSTN_Send_AT failed"},
        {[&] { return pstn->switchDownLinkPort(pstn, 0); }, "PSTN_switchDownLinkPort",
         "pstn ioctl PSTN_SwitchDownLinkPort failed"},
    };
    for (const auto& [call, function, logged] : failing) {
        board.logJournal().clear();
        EXPECT_EQ(call(), -1) << logged;
        // One error line, under the name of the operation that failed.
        EXPECT_THAT(board.log(), ElementsAre(AllOf(StartsWith(std::string("[libkel] ERROR  (") + function + "|"),
                                                   EndsWith(std::string("): ") + logged + "\n"))))
            << logged;
        EXPECT_EQ(levelsOf(board, logged), std::vector<uint32_t>{1}) << logged;
    }
    EXPECT_EQ(pstn->release(pstn), 0);
}

TEST(Pstn, OneLineObjectWithinTheMiscCount)
{
    const Board board = doorStation();
    board.boot();
    uint32_t count = 0;
    ASSERT_EQ(getPstnChannelCount(&count), 0);
    EXPECT_EQ(count, 1U);
    EXPECT_EQ(getPstnChannelCount(nullptr), -1);

    Pstn* pstn = nullptr;
    for (const int32_t index : {1, -1}) {
        const PstnDesc desc{index};
        EXPECT_EQ(createPstn(&desc, &pstn), -1) << index;
    }
    const PstnDesc desc{0};
    EXPECT_EQ(createPstn(nullptr, &pstn), -1);
    EXPECT_EQ(createPstn(&desc, nullptr), -1);
    EXPECT_EQ(pstn, nullptr);

    const int descriptors = openDescriptorCount();
    size_t heap = 0;
    for (int round = 0; round < 20; ++round) {
        // A create and a release end the object; a second create is one more reference.
        Pstn* first = create();
        Pstn* again = create();
        ASSERT_EQ(again, first);
        EXPECT_EQ(first->release(first), 0);
        EXPECT_EQ(again->disConnect(again), 0);
        EXPECT_EQ(again->release(again), 0);
        EXPECT_EQ(openDescriptorCount(), descriptors);
        // Destroy ends the object whatever its count.
        Pstn* held = create();
        EXPECT_EQ(held->addRef(held), 0);
        EXPECT_EQ(destroyPstn(nullptr, &held), 0);
        EXPECT_EQ(openDescriptorCount(), descriptors);
        // What the first round leaves, such as the log's buffers, stays.
        if (round == 0)
            heap = heapInUse();
    }
    EXPECT_EQ(heapInUse(), heap);
    EXPECT_EQ(board.logged("[libkel] WARN  : createPstn again!\n"), 20);
    EXPECT_THAT(levelsOf(board, "createPstn again!"), Each(8U));

    // The index is checked against the driver's count, not against one line.
    board.node(kMiscNode).answer(kLineCount, words({2}));
    for (const int32_t index : {1, 2}) {
        const PstnDesc line{index};
        pstn = nullptr;
        EXPECT_EQ(createPstn(&line, &pstn), index < 2 ? 0 : -1) << index;
        if (pstn) {
            EXPECT_EQ(destroyPstn(nullptr, &pstn), 0);
        }
    }

    EXPECT_EQ(destroyPstn(nullptr, nullptr), -1);
    pstn = nullptr;
    EXPECT_EQ(destroyPstn(nullptr, &pstn), -1);
    Pstn orphan{};
    pstn = &orphan;
    EXPECT_EQ(destroyPstn(nullptr, &pstn), -1);
    for (const char* text : {"ppPstn == NULL!", "pPstn == NULL!", "pPstn->priv == NULL!"})
        EXPECT_EQ(board.logged(std::string("destroyPstn err, ") + text), 1) << text;
}

TEST(Pstn, CreateFailsWithoutTheCountOrTheNode)
{
    const Board board = doorStation();
    board.remove(kPstnNode);
    board.boot();
    const PstnDesc desc{0};
    Pstn stale{};
    Pstn* pstn = &stale;
    EXPECT_EQ(createPstn(&desc, &pstn), -1);
    EXPECT_EQ(pstn, nullptr);
    EXPECT_EQ(board.logged("can't open /dev/spi_pstn !"), 1);

    board.node(kMiscNode).refuse(kLineCount);
    uint32_t count = 7;
    EXPECT_EQ(getPstnChannelCount(&count), -1);
    EXPECT_EQ(count, 7U);
    EXPECT_EQ(createPstn(&desc, &pstn), -1);
}
