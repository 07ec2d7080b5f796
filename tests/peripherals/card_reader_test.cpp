/*
 * Exercises the card reader object, whose methods are function pointers that take the object
 * itself, on a simulated door station. Card numbers, passwords, configuration and status travel
 * through the micro-controller's node, while the secret key goes to the misc node. The tests put a
 * card or password into the simulated chip, call a slot, and compare the record that the driver
 * received with the one the caller got back. One object is shared by its holders through a
 * reference count, so creates and addRefs must be balanced by releases.
 */
#include "tests/test.h"

#include "sim/serial/mcu_chip.h"

#include <kel/card_reader.h>
#include <kel/mcu.h>

#include <cstring>
#include <thread>

namespace {

// The first five are the low bytes of requests to the micro-controller: 0xc0044d00 | 0x1c is the
// full request for putting a card number. The chip's journal tags its entries with the low byte
// alone. The key's constant is already a full request, for the misc node.
constexpr uint32_t kPutCardNumber = 0x1c;
constexpr uint32_t kReadPassword = 0x1d;
constexpr uint32_t kCardConfig = 0x1e;
constexpr uint32_t kReadCardNumber = 0x1f;
constexpr uint32_t kCardStatus = 0x20;
constexpr uint32_t kSecretKey = 0xc0044d53;

Board doorStation()
{
    return Board::named("door-station").value();
}

ICCard* create()
{
    const ICCardDesc desc{0};
    ICCard* card = nullptr;
    EXPECT_EQ(createICCard(&desc, &card), 0);
    return card;
}

// Builds a card number from text without a terminator. The copy is unchecked, so the text must fit
// the record's array and its size must fit the one-byte length.
ICCardNo numbered(uint8_t value, std::string_view text)
{
    ICCardNo number{};
    number.value = value;
    number.length = static_cast<uint8_t>(text.size());
    memcpy(number.text, text.data(), text.size());
    return number;
}

// Counts requests rather than looking at the last one, so that a test can prove that none was sent
// or measure how often a wait polls.
size_t requestsOf(const McuChip& mcu, uint32_t number)
{
    size_t count = 0;
    for (const Journal::Entry& entry : mcu.node().journal().entries())
        count += entry.tag == number ? 1 : 0;
    return count;
}

/// The log's lines that hold the text and name the function that they log under.
int loggedUnder(const Board& board, std::string_view function, std::string_view text)
{
    // The opening bracket and the bar enclose the whole function name, so a name that merely ends
    // or begins with the same letters does not match.
    const std::string name = "(" + std::string(function) + "|";
    return static_cast<int>(std::ranges::count_if(board.log(), [&](const std::string& line) {
        return line.find(name) != line.npos && line.find(text) != line.npos;
    }));
}

} // namespace

TEST(ICCard, HandsCardNumbersToTheReaderAndReadsThemAsText)
{
    const Board board = doorStation();
    McuChip& mcu = board.part<McuChip>();
    mcu.holdCard(hex("12 ab"));
    board.boot();
    ICCard* card = create();
    ASSERT_NE(card, nullptr);

    // Pairs of characters become bytes after the caller's value; an odd character is left out.
    const ICCardNo number = numbered(0x5a, "a1b2c3d4");
    // Until the chip is given an answer of its own, the first four bytes sent come back as the
    // result: 5a a1 b2 c3 read little-endian is 0xc3b2a15a.
    EXPECT_EQ(card->putCardNo(card, &number), static_cast<int>(0xc3b2a15a));
    // The third header word counts the payload: one value byte and four bytes from eight
    // characters make 5.
    EXPECT_EQ(mcu.lastArgument(kPutCardNumber), join({words({0, 0, 5}), hex("5a a1 b2 c3 d4")}));
    mcu.answerCardNumbers(7);
    const ICCardNo odd = numbered(0, "A1f");
    EXPECT_EQ(card->putCardNo(card, &odd), 7);
    EXPECT_EQ(mcu.lastArgument(kPutCardNumber), join({words({0, 0, 2}), hex("00 a1")}));
    // A refusal does not pass the caller's own bytes off as the reader's answer.
    board.node(kMcuNode).refuse(0xc0044d00 | kPutCardNumber);
    EXPECT_EQ(card->putCardNo(card, &number), -1);
    EXPECT_EQ(board.logged("(ICCARD_putCardNo|"), 1);
    EXPECT_EQ(board.logged("CMD_MCU_PUT_CARD_NO failed -1"), 1);

    ICCardNo read;
    // The fill makes untouched fields visible: the value still reads 0xee after the call, so
    // reading a card sets only the length and the text.
    memset(&read, 0xee, sizeof read);
    ASSERT_EQ(card->readCard(card, &read), 0);
    // The length counts characters, not bytes: the card's two bytes 12 ab become four digits.
    EXPECT_EQ(read.length, 4);
    EXPECT_STREQ(read.text, "12ab");
    EXPECT_EQ(read.value, 0xee);
    // The read hands the driver a cleared record, which it fills.
    EXPECT_EQ(mcu.lastArgument(kReadCardNumber), Bytes(56));
    EXPECT_EQ(board.logged("[libkel] readCard:12ab\n"), 1);
    EXPECT_EQ(levelsOf(board, "readCard:12ab"), std::vector<uint32_t>{2});
    EXPECT_EQ(card->release(card), 0);
}

TEST(ICCard, ReadCardWaitsForACardAndRefusesOneLongerThanItsRecord)
{
    const Board board = doorStation();
    McuChip& mcu = board.part<McuChip>();
    // The reader must be empty before the first read, or the call would return at once and the
    // wait would go untested.
    mcu.takeCard();
    board.boot();
    ICCard* card = create();
    ASSERT_NE(card, nullptr);

    std::thread holder([&mcu] {
        sleepMs(1'000);
        // These are 44 bytes, the longest number that fits: they become 88 digits and a
        // terminator.
        mcu.holdCard(hex("01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e"
                         "1f 20 21 22 23 24 25 26 27 28 29 2a 2b fe"));
    });
    const uint64_t start = nowMs();
    ICCardNo read{};
    ASSERT_EQ(card->readCard(card, &read), 0);
    holder.join();
    EXPECT_THAT(nowMs() - start, AllOf(Ge(1'000U), Le(1'110U)));
    // Ten to twelve requests in a second mean that the wait polls about every 100 ms instead of
    // spinning.
    EXPECT_THAT(requestsOf(mcu, kReadCardNumber), AllOf(Ge(10U), Le(12U)));
    EXPECT_EQ(read.length, 88);
    // Comparing nine characters from offset 80 takes in the last four bytes and the terminator at
    // index 88.
    EXPECT_EQ(std::string_view(read.text, 89).substr(80), std::string_view("292a2bfe\0", 9));

    // The record holds 44 bytes: a driver that says more gets nothing written.
    mcu.holdCard(Bytes(45, 0x31));
    ICCardNo untouched;
    memset(&untouched, 0xee, sizeof untouched);
    ICCardNo kept = untouched;
    EXPECT_EQ(card->readCard(card, &kept), -1);
    EXPECT_EQ(bytesOf(kept), bytesOf(untouched));
    EXPECT_EQ(card->release(card), 0);
}

TEST(ICCard, SetsConfigStatusAndKeyAndReadsThePasswordWithoutLoggingSecrets)
{
    const Board board = doorStation();
    McuChip& mcu = board.part<McuChip>();
    mcu.setPassword(text("s3cret-pw"));
    board.boot();
    ICCard* card = create();
    ASSERT_NE(card, nullptr);

    // A selector other than 0 is accepted with result 0, yet sends nothing, so a caller cannot
    // tell from the result that the reader was configured.
    const ICCardConfig other{.selector = 1, .value = 9, .first = 1, .second = 2};
    EXPECT_EQ(card->setConfig(card, &other), 0);
    EXPECT_EQ(requestsOf(mcu, kCardConfig), 0U);
    const ICCardConfig config{.selector = 0, .value = 0x1234, .first = 0xa1b2, .second = 0xc3d4};
    EXPECT_EQ(card->setConfig(card, &config), 0);
    // The payload is 8 bytes: the low byte of 0x1234, then 0xa1b2 and 0xc3d4 in little-endian
    // order, then three zeros.
    EXPECT_EQ(mcu.lastArgument(kCardConfig), join({words({0, 0, 8}), hex("34 b2 a1 d4 c3 00 00 00")}));

    EXPECT_EQ(card->setCardStatus(card, 3), 0);
    EXPECT_EQ(mcu.lastArgument(kCardStatus), words({3}));

    ICCardPassword password{};
    ASSERT_EQ(card->readPassword(card, &password), 0);
    EXPECT_EQ(password.length, 9U);
    EXPECT_EQ(Bytes(password.data, password.data + 9), text("s3cret-pw"));
    EXPECT_EQ(mcu.lastArgument(kReadPassword), words({0, 0, 0}));
    // The block holds 32 bytes: a whole block is handed on, and a reader that counts more gets a failure, with the
    // length word left as it was.
    const struct {
        size_t bytes;
        int result;
        uint32_t length;
    } lengths[] = {{32, 0, 32}, {33, -1, 0xeeeeeeee}, {40, -1, 0xeeeeeeee}};
    for (const auto& row : lengths) {
        ICCardPassword block;
        memset(&block, 0xee, sizeof block);
        mcu.setPassword(Bytes(row.bytes, 0x5a));
        EXPECT_EQ(card->readPassword(card, &block), row.result) << row.bytes;
        EXPECT_EQ(block.length, row.length) << row.bytes;
    }
    // The 33-byte row logs its own count, so this text matches the 40-byte row alone.
    EXPECT_EQ(loggedUnder(board, "ICCARD_readPassword", "password of 40 bytes is longer than its block\n"), 1);
    // An empty password counts as a failure, not as a success of length 0.
    mcu.setPassword({});
    EXPECT_EQ(card->readPassword(card, &password), -1);

    ICCardKey key{};
    // The kind is checked before the node is touched, so a wrong one leaves no request behind.
    key.kind = 9;
    memcpy(key.data, "k3y-secret", 10);
    EXPECT_EQ(card->setCardSecretKey(card, &key), -1);
    EXPECT_THAT(board.node(kMiscNode).calls(kSecretKey), IsEmpty());
    key.kind = ICCARD_KEY_KIND;
    EXPECT_EQ(card->setCardSecretKey(card, &key), 0);
    EXPECT_THAT(board.node(kMiscNode).calls(kSecretKey), ElementsAre(bytesOf(key)));
    board.node(kMiscNode).refuse(kSecretKey);
    EXPECT_EQ(card->setCardSecretKey(card, &key), -1);

    // Failures of the driver reach the caller.
    board.node(kMcuNode)
        .refuse(0xc0044d00 | kCardStatus)
        .refuse(0xc0044d00 | kCardConfig)
        .refuse(0xc0044d00 | kReadPassword);
    EXPECT_EQ(card->setCardStatus(card, 3), -1);
    EXPECT_EQ(board.logged("CMD_MCU_SET_CARD_STATUS failed -1"), 1);
    EXPECT_EQ(card->setConfig(card, &config), -1);
    EXPECT_EQ(loggedUnder(board, "ICCARD_setConfig", "): CMD_MCU_PUT_CARD_NO failed\n"), 1);
    EXPECT_EQ(card->readPassword(card, &password), -1);

    EXPECT_EQ(card->setCardSecretKey(card, nullptr), -1);
    EXPECT_EQ(board.logged("thiz or keyData  is NULL!"), 1);
    EXPECT_EQ(card->readCard(nullptr, nullptr), -1);
    EXPECT_EQ(card->putCardNo(card, nullptr), -1);
    EXPECT_EQ(card->setCardStatus(nullptr, 0), -1);
    // The three null calls below the key's share one message, so the count is 3; the loop then
    // checks that each function logged it under its own name.
    EXPECT_EQ(board.logged("thiz or thiz->priv or iccardData is NULL!"), 3);
    for (const char* function : {"ICCARD_readCard", "ICCARD_putCardNo", "ICCARD_setCardStatus"})
        EXPECT_EQ(loggedUnder(board, function, "thiz or thiz->priv or iccardData is NULL!"), 1) << function;
    EXPECT_EQ(card->open(card), 0);
    EXPECT_EQ(card->close(card), 0);
    EXPECT_EQ(card->reserved, nullptr);

    // This scan comes after the password and key calls, including the refused ones, so that their
    // error lines are searched too.
    for (const std::string& line : board.log()) {
        EXPECT_THAT(line, Not(HasSubstr("s3cret")));
        EXPECT_THAT(line, Not(HasSubstr("k3y")));
    }
    EXPECT_EQ(card->release(card), 0);
}

TEST(ICCard, OneObjectForReaderZeroThatItsHoldersRelease)
{
    const Board board = doorStation();
    board.boot();
    EXPECT_EQ(getICCardCount(), 1);
    EXPECT_EQ(board.logged("[libkel] get ICCard Count:1\n"), 1);
    EXPECT_EQ(levelsOf(board, "get ICCard Count"), std::vector<uint32_t>{2});

    const ICCardDesc second{1};
    ICCard* card = nullptr;
    EXPECT_EQ(createICCard(&second, &card), -1);
    EXPECT_EQ(loggedUnder(board, "createICCard", "desc->id is wrong,index:1\n"), 1);
    EXPECT_EQ(createICCard(nullptr, &card), -1);
    EXPECT_EQ(createICCard(&second, nullptr), -1);
    EXPECT_EQ(board.logged("Parameter desc or faceBoard is NULL!"), 2);
    EXPECT_EQ(card, nullptr);

    // The board's other modules give their links back, so that the count shows the reader's.
    McuObj* mcu = nullptr;
    ASSERT_EQ(KEL_mcuCreate(0, &mcu), 0);
    while (KEL_mcuDelete(mcu) == 0) {
    }
    const int descriptors = openDescriptorCount();
    size_t heap = 0;
    for (int round = 0; round < 20; ++round) {
        ICCard* first = create();
        ICCard* again = create();
        // The second create returns the same object with one more reference. With addRef that
        // makes three, so two releases leave one holder.
        ASSERT_EQ(again, first);
        EXPECT_EQ(first->addRef(first), 0);
        EXPECT_EQ(first->release(first), 0);
        EXPECT_EQ(first->release(first), 0);
        // The last holder's release gives the micro-controller's link back.
        EXPECT_EQ(KEL_mcuDeinit(), -1);
        EXPECT_EQ(again->release(again), 0);
        EXPECT_EQ(KEL_mcuDeinit(), 0);
        EXPECT_EQ(openDescriptorCount(), descriptors);
        // What the first round leaves, such as the log's buffers, stays.
        if (round == 0)
            heap = heapInUse();
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(heapInUse(), heap);
    // One create in each of the 20 rounds finds the object alive and the other builds it anew, so
    // both messages appear 20 times.
    EXPECT_EQ(board.logged("Create again, index:0"), 20);
    EXPECT_EQ(board.logged("[libkel] create iccard index 0 success.\n"), 20);
    EXPECT_THAT(levelsOf(board, "Create again"), Each(8U));
    EXPECT_THAT(levelsOf(board, "create iccard index"), Each(2U));
    EXPECT_EQ(create()->addRef(nullptr), -1);
    EXPECT_EQ(board.logged("thiz or thiz->priv  is NULL!"), 1);
}

TEST(ICCard, WithoutAMicroControllerOnlyTheKeyIsLeft)
{
    const Board board = Board::ipCamera();
    board.node(kMiscNode).accept(kSecretKey, 32);
    board.boot();
    EXPECT_EQ(getICCardCount(), 0);
    EXPECT_EQ(loggedUnder(board, "getICCardCount", "Fail to get iccardcfg\n"), 1);

    ICCard* card = create();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(loggedUnder(board, "createICCard", "Fail to create mcu!\n"), 1);
    EXPECT_EQ(board.logged("[libkel] create iccard index 0 success.\n"), 1);
    // The slots that need the micro-controller stay null instead of failing when called, so a
    // caller must test them first.
    EXPECT_EQ(card->readCard, nullptr);
    EXPECT_EQ(card->putCardNo, nullptr);
    EXPECT_EQ(card->readPassword, nullptr);
    EXPECT_EQ(card->setConfig, nullptr);
    EXPECT_EQ(card->setCardStatus, nullptr);
    ICCardKey key{};
    key.kind = ICCARD_KEY_KIND;
    EXPECT_EQ(card->setCardSecretKey(card, &key), 0);
    EXPECT_EQ(card->release(card), 0);
    EXPECT_EQ(KEL_mcuDeinit(), 0);
}
