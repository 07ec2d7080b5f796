#include "tests/test.h"

#include "sim/peripherals/finger_module.h"

#include <kel/fingerprint.h>
#include <kel/object.h>

#include <filesystem>
#include <thread>

namespace {

using finger::answer;
using finger::frame;

constexpr uint32_t kFingerWord = 17;
/// Any description: only the USB module reads it.
const int kDesc = 0;

size_t entriesOf(const char* folder)
{
    return static_cast<size_t>(std::ranges::distance(std::filesystem::directory_iterator{folder}));
}

uint32_t fingerBits()
{
    return static_cast<const uint32_t*>(exportedData("g_obj_created_libkel"))[kFingerWord];
}

/// The door station with the module behind its micro-controller in place of the USB one.
Board algbrStation(std::string_view product = {})
{
    const Board board = *Board::named("door-station");
    if (!product.empty())
        board.part<Identity>().setName(product);
    board.part<AlgbrModule>();
    return board;
}

QX_PAL_FingerPrint* created()
{
    QX_PAL_FingerPrint* object = nullptr;
    EXPECT_EQ(createFingerPrint(&kDesc, &object), 0);
    return object;
}

Bytes u16(uint16_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

/// When the library wrote the frames of one code, on the board's clock.
std::vector<uint64_t> writeTimes(const AlgbrModule& module, uint16_t code)
{
    std::vector<uint64_t> times;
    for (const Journal::Entry& entry : module.written().entries()) {
        if (entry.tag == code)
            times.push_back(entry.timeMs);
    }
    return times;
}

} // namespace

TEST(FingerPrint, HandsOutOneObjectUntilItsLastReleaseAndRefusesNullPointers)
{
    const Board board = algbrStation();
    board.boot();

    QX_PAL_FingerPrint* object = nullptr;
    EXPECT_EQ(createFingerPrint(nullptr, &object), -1);
    EXPECT_EQ(createFingerPrint(&kDesc, nullptr), -1);
    QX_PAL_FingerPrint* first = created();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->priv, nullptr);
    EXPECT_EQ(fingerBits(), 1U);
    // While it is held: the same object, no reference more, and still no store through a null pointer.
    EXPECT_EQ(created(), first);
    EXPECT_EQ(createFingerPrint(&kDesc, nullptr), -1);
    EXPECT_EQ(createFingerPrint(nullptr, &object), -1);
    EXPECT_EQ(first->addref(first), 0);
    EXPECT_EQ(first->release(first), 0);
    EXPECT_EQ(fingerBits(), 1U);
    EXPECT_EQ(first->release(first), 0);
    EXPECT_EQ(fingerBits(), 0U);
    EXPECT_EQ(first->release(first), -1);
    EXPECT_EQ(board.logged("release error"), 1);
    EXPECT_EQ(first->release(nullptr), -1);
    EXPECT_EQ(board.logged("(FINGERPRINT_release|"), 2);

    // The node stayed open: the next object is a new one, bound to the module as before.
    QX_PAL_FingerPrint* second = created();
    EXPECT_NE(second, first);
    EXPECT_EQ(fingerBits(), 1U);
    EXPECT_EQ(fingerNode(board).opens(), 1);
    EXPECT_EQ(second->remove(second, 5), 0);
    // The released object is still there for a late holder.
    EXPECT_EQ(first->remove(first, 5), 0);
}

TEST(FingerPrint, AnotherModuleGetsSlotsThatFail)
{
    const Board board = *Board::named("door-station");
    fingerNode(board).fit(finger::kBehindMcu, 3);
    board.boot();

    QX_PAL_FingerPrint* object = created();
    ASSERT_NE(object, nullptr);
    FingerRecord record{};
    uint32_t count = 0;
    uint8_t buffer[810]{};
    EXPECT_EQ(object->collect(object, 1), -1);
    EXPECT_EQ(object->compose(object), -1);
    EXPECT_EQ(object->insert(object, &record), -1);
    EXPECT_EQ(object->remove(object, 1), -1);
    EXPECT_EQ(object->removeAll(object), -1);
    EXPECT_EQ(object->find(object, 1, sizeof buffer, buffer), 0);
    EXPECT_EQ(object->getCapacity(object, &count), -1);
    EXPECT_EQ(object->getSize(object, &count), -1);
    EXPECT_EQ(object->read(object, &record), -1);
    EXPECT_EQ(object->insertData(object, &record), -1);
    EXPECT_EQ(object->isFingerPresent(object), -1);
    EXPECT_EQ(object->getChar, nullptr);
    EXPECT_TRUE(fingerNode(board).calls(finger::kRawWrite).empty());
}

TEST(FingerPrint, AFailedStartClosesTheNodeAndTheNextCreateStartsAgain)
{
    const Board board = algbrStation();
    fingerNode(board).refuse(finger::kGetDevInfo);
    board.boot();

    const int descriptors = openDescriptorCount();
    QX_PAL_FingerPrint* object = nullptr;
    EXPECT_EQ(createFingerPrint(&kDesc, &object), -1);
    EXPECT_EQ(board.logged("get finger devinfo failed"), 1);
    EXPECT_EQ(openDescriptorCount(), descriptors);

    fingerNode(board).fit(finger::kBehindMcu, finger::kAlgbr, 0, 3, 1);
    ASSERT_NE(created(), nullptr);
    EXPECT_EQ(fingerNode(board).opens(), 2);
    EXPECT_EQ(board.logged("fingerAlgbr mcu init ok, mcu type = 3, index = 1."), 1);
}

TEST(FingerPrint, GetCountAsksTheDriverOncePerProcess)
{
    const struct {
        bool answers;
        int count;
    } kCases[] = {{true, 1}, {false, 0}};
    for (const auto& given : kCases) {
        const Board board = *Board::named("door-station");
        if (!given.answers)
            fingerNode(board).refuse(finger::kGetDevInfo);
        board.run([&] {
            EXPECT_EQ(KEL_fingerGetCount(), given.count);
            EXPECT_EQ(KEL_fingerGetCount(), given.count);
            EXPECT_EQ(fingerNode(board).opens(), 1);
        });
    }
}

TEST(FingerPrint, CreateAndReleaseInLoopsLeakNoDescriptorThreadOrHeap)
{
    const Board board = algbrStation();
    board.boot();

    const size_t threads = entriesOf("/proc/self/task");
    // The first round makes what stays: the log's and the platform's own.
    QX_PAL_FingerPrint* object = created();
    ASSERT_EQ(object->release(object), 0);
    KEL_fingerExit();
    const size_t descriptors = entriesOf("/proc/self/fd");
    const size_t heap = heapInUse();
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        object = created();
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(object->release(object), 0);
        if (round % 2 == 0)
            KEL_fingerExit();
    }
    KEL_fingerExit();
    // Only the objects that stay for their holders, one each round, and their allocator's overhead; the board's clock
    // may still hold a little for a thread that ended. A FIFO left behind each start would be 4 KiB.
    constexpr size_t kClockSlack = 2048;
    EXPECT_LE(heapInUse(), heap + kRounds * (sizeof(QX_PAL_FingerPrint) + 32) + kClockSlack);
    EXPECT_EQ(entriesOf("/proc/self/fd"), descriptors);
    // An emulator may show an ended thread for a moment.
    EXPECT_TRUE(waitUntil([&] { return entriesOf("/proc/self/task") <= threads; }, 1000));
}

TEST(Algbr, FramesAreLiteralAndCarryTheMicroControllerOfTheRecord)
{
    const Board board = algbrStation();
    AlgbrModule& module = board.part<AlgbrModule>();
    board.boot();

    QX_PAL_FingerPrint* object = created();
    ASSERT_EQ(object->remove(object, 5), 0);
    EXPECT_THAT(module.written(809), ElementsAre(hex("80 04 29 03 05 00")));
    // And the state reset that ends the operation.
    EXPECT_THAT(module.written(0xAAAA), ElementsAre(hex("80 02 aa aa")));
    const std::vector<Journal::Entry> records = module.writeRecords().entries();
    ASSERT_FALSE(records.empty());
    const Bytes& raw = records.front().data;
    EXPECT_EQ(u32At(raw, 0), 3U);
    EXPECT_EQ(u32At(raw, 4), 0U);
    EXPECT_EQ(u32At(raw, 8), 6U);
    EXPECT_EQ(u32At(raw, 16), 1U);
    EXPECT_EQ(slice(raw, 20, 12), Bytes(12));
    EXPECT_EQ(board.logged("Finger remove OK"), 1);

    ASSERT_EQ(object->removeAll(object), 0);
    EXPECT_THAT(module.written(810), ElementsAre(hex("80 02 2a 03")));
    module.answer(809, {answer(809, 0x21)});
    EXPECT_EQ(object->remove(object, 2), -1);
    EXPECT_EQ(board.logged("(FINGERALGBR_remove|"), 1);
    EXPECT_EQ(board.logged("Finger remove failed! ret = 0x21"), 1);
}

namespace {

/// What insertData of a 100-byte template under index 7 sends, on a product of each frame size.
void expectDownload(std::string_view product, const std::vector<Bytes>& frames)
{
    const Board board = algbrStation(product);
    AlgbrModule& module = board.part<AlgbrModule>();
    module.setFingerOn(false);
    board.boot();

    QX_PAL_FingerPrint* object = created();
    Bytes data = noise(100);
    FingerRecord record{.data = data.data(), .length = 100, .reserved = 0, .index = 7};
    ASSERT_EQ(object->insertData(object, &record), 0);
    EXPECT_EQ(module.written(834), frames);
    EXPECT_EQ(module.stored().at(7), data);
    EXPECT_EQ(board.logged("Finger insertData OK"), 1);
}

Bytes streamOf(size_t from, size_t size)
{
    const Bytes stream = join({words({7}), noise(100)});
    return slice(stream, from, size);
}

} // namespace

TEST(Algbr, ATemplateGoesInOneFrameOfUpTo128Bytes)
{
    expectDownload("DEMO-DOOR-STATION", {join({hex("80 6a 42 03"), streamOf(0, 104)})});
}

TEST(Algbr, ATemplateGoesInChunksOf24OnShortFrameProducts)
{
    std::vector<Bytes> frames;
    for (uint8_t number = 0; number < 4; ++number)
        frames.push_back(join({Bytes{number, 26, 0x42, 0x03}, streamOf(number * 24U, 24)}));
    frames.push_back(join({hex("84 0a 42 03"), streamOf(96, 8)}));
    expectDownload("DEMO-FINGER-SHORT-FRAMES", frames);
}

TEST(Algbr, EnrolsRecognisesAndMovesTemplatesThroughTheSlots)
{
    const Board board = algbrStation();
    AlgbrModule& module = board.part<AlgbrModule>();
    board.boot();

    QX_PAL_FingerPrint* object = created();
    ASSERT_EQ(object->collect(object, 1), 0);
    ASSERT_EQ(object->collect(object, 6), 0);
    ASSERT_EQ(object->compose(object), 0);
    // The buffer number goes as its two low bits.
    EXPECT_THAT(module.written(803), ElementsAre(hex("80 06 23 03 01 00 00 00"), hex("80 06 23 03 02 00 00 00")));
    EXPECT_THAT(module.written(822), ElementsAre(hex("80 04 36 03 00 00")));
    // The state is reset once, at the end of the enrolment.
    EXPECT_TRUE(module.written(0xAAAA).empty());
    FingerRecord record{.data = nullptr, .length = 0, .reserved = 0, .index = 40};
    ASSERT_EQ(object->insert(object, &record), 0);
    EXPECT_EQ(record.index, 1);
    EXPECT_THAT(module.written(807), ElementsAre(hex("80 04 27 03 01 00")));
    EXPECT_THAT(module.written(836), ElementsAre(hex("80 04 44 03 00 00")));
    EXPECT_EQ(module.written(801).front(), hex("80 02 21 03"));
    EXPECT_EQ(module.written(805).front(), hex("80 06 25 03 01 00 00 00"));
    EXPECT_EQ(module.written(0xAAAA).size(), 1U);
    EXPECT_EQ(board.logged("Finger storeChar OK,1"), 1);

    // A finger that the module holds already: -2, and the free index under which it was to go.
    module.answer(807, {answer(807, 18, join({u16(2), u16(0)}))});
    record.index = -1;
    EXPECT_EQ(object->insert(object, &record), -2);
    EXPECT_EQ(record.index, 2);
    EXPECT_EQ(board.logged("Finger storeChar failed! ret 0x12"), 1);

    // The module reports a recognised finger unasked; a report from before read began is not taken for it.
    module.send(answer(808, 0, join({u16(9), u16(0)})));
    sleepMs(300);
    module.send(answer(808, 0, join({u16(1), u16(0)})), 5'000);
    FingerRecord recognised{.data = nullptr, .length = 0, .reserved = 0, .index = -1};
    const uint64_t start = nowMs();
    ASSERT_EQ(object->read(object, &recognised), 0);
    EXPECT_EQ(recognised.index, 1);
    EXPECT_GE(nowMs() - start, 5'000U);
    EXPECT_EQ(board.logged("Finger read OK,id:1"), 1);

    module.setFingerOn(false);
    const Bytes data = noise(810, 3);
    FingerRecord download{.data = const_cast<uint8_t*>(data.data()), .length = 810, .reserved = 0, .index = -1};
    ASSERT_EQ(object->insertData(object, &download), 0);
    ASSERT_EQ(module.stored().count(2), 1U);
    EXPECT_EQ(module.stored().at(2), data);
    Bytes back(810);
    EXPECT_EQ(object->find(object, 2, 810, back.data()), 810);
    EXPECT_EQ(back, data);
    EXPECT_THAT(module.written(835), ElementsAre(hex("80 06 43 03 02 00 00 00")));

    uint32_t count = 0;
    ASSERT_EQ(object->getCapacity(object, &count), 0);
    EXPECT_EQ(count, 2U);
    ASSERT_EQ(object->getSize(object, &count), 0);
    EXPECT_EQ(board.logged("Finger getParamTable OK,sn:0x12345678,num:2"), 2);
    EXPECT_THAT(module.written(817), Each(hex("80 04 31 03 00 00")));

    module.setFingerOn(true);
    EXPECT_EQ(object->insertData(object, &download), -3);
    EXPECT_EQ(board.logged("has finger on!"), 1);
    EXPECT_EQ(object->insertData(object, nullptr), -1);
    EXPECT_EQ(board.logged("para err!"), 1);

    // A failed capture resets the module's state.
    module.answer(803, {answer(803, 2)});
    const size_t resets = module.written(0xAAAA).size();
    EXPECT_EQ(object->collect(object, 1), -1);
    EXPECT_EQ(board.logged("(FINGERALGBR_getRedressImage|"), 1);
    EXPECT_EQ(board.logged("Finger getRedressImage ret = 0x2!"), 1);
    EXPECT_EQ(board.logged("finger getRedressImage failed!"), 1);
    EXPECT_EQ(module.written(0xAAAA).size(), resets + 1);
}

TEST(Algbr, FindTakesNumberedFramesAndRefusesWhatDoesNotHold)
{
    const Board board = algbrStation();
    AlgbrModule& module = board.part<AlgbrModule>();
    board.boot();
    QX_PAL_FingerPrint* object = created();

    const Bytes first = join({u16(0), hex("aa bb")});
    const struct {
        const char* name;
        std::vector<Bytes> frames;
        int result;
        const char* logged;
        Bytes copied{};
    } kCases[] = {
        {"a leading frame 1 is skipped",
         {frame(0x01, 835, hex("99")), frame(0x00, 835, first), frame(0x01, 835, hex("cc")),
          frame(0x82, 835, hex("dd ee"))},
         5,
         "FrameNo need 0, but 1! pass!",
         hex("aa bb cc dd ee")},
        {"a wrong number later fails",
         {frame(0x00, 835, first), frame(0x02, 835, hex("cc"))},
         -1,
         "FrameNo need 1, but 2!"},
        {"a failed status fails",
         {frame(0x00, 835, join({u16(1), hex("aa")})), frame(0x81, 835, hex("cc"))},
         -1,
         "Finger find failed!"},
        {"a lone last frame's status counts", {answer(835, 3)}, -1, "Finger find failed!"},
        {"a count beyond the bytes sent fails", {Bytes{0x00, 60, 0x43, 0x03, 0, 0, 1}}, -1, "Finger find failed!"},
        {"a count too small for the status fails", {Bytes{0x00, 2, 0x43, 0x03}}, -1, "Finger find failed!"},
        {"an over-long answer goes whole",
         {frame(0x00, 835, join({u16(0), Bytes(128, 0x11)})), frame(0x00, 835, first), frame(0x81, 835, hex("cc"))},
         3,
         "not enough!",
         hex("aa bb cc")},
    };
    for (const auto& given : kCases) {
        SCOPED_TRACE(given.name);
        module.answer(835, given.frames);
        Bytes buffer(811, 0x5a);
        const int before = board.logged(given.logged);
        EXPECT_EQ(object->find(object, 2, 810, buffer.data()), given.result);
        EXPECT_EQ(board.logged(given.logged), before + 1);
        EXPECT_EQ(slice(buffer, 0, given.copied.size()), given.copied);
    }
    // find logs its frames under its own name: each case once, but the over-long answer, which the FIFO logs.
    EXPECT_EQ(board.logged("(FINGERALGBR_find|"), 6);

    // Frames that exceed the caller's buffer fail, and nothing is written past it.
    std::vector<Bytes> frames{frame(0x00, 835, join({u16(0), Bytes(120, 1)}))};
    for (uint8_t number = 1; number < 7; ++number)
        frames.push_back(frame(number, 835, Bytes(120, number)));
    frames.push_back(frame(0x87, 835, Bytes(120, 7)));
    module.answer(835, frames);
    Bytes buffer(820, 0x5a);
    EXPECT_EQ(object->find(object, 2, 810, buffer.data()), -1);
    EXPECT_EQ(slice(buffer, 810, 10), Bytes(10, 0x5a));

    const size_t sent = module.written(835).size();
    EXPECT_EQ(object->find(object, 2, 809, buffer.data()), -1);
    EXPECT_EQ(object->find(object, 2, 810, nullptr), -1);
    EXPECT_EQ(board.logged("para err !!"), 2);
    EXPECT_EQ(module.written(835).size(), sent);
}

TEST(Algbr, AShortFrameProductTakesTemplateFramesOfUpTo64Bytes)
{
    const Board board = algbrStation("DEMO-FINGER-SHORT-FRAMES");
    AlgbrModule& module = board.part<AlgbrModule>();
    board.boot();
    QX_PAL_FingerPrint* object = created();

    // A frame of 64 bytes is taken, one of 66 dropped whole; the last frame then follows frame 0.
    module.answer(835, {frame(0x00, 835, join({u16(0), Bytes(58, 1)})), frame(0x00, 835, join({u16(0), Bytes(62, 2)})),
                        frame(0x81, 835, hex("cc"))});
    Bytes buffer(810);
    ASSERT_EQ(object->find(object, 2, 810, buffer.data()), 59);
    EXPECT_EQ(slice(buffer, 0, 59), join({Bytes(58, 1), hex("cc")}));
    EXPECT_EQ(board.logged("not enough!"), 1);
}

TEST(Algbr, TheReceiveThreadSortsFramesByCodeAndStoresOnlyWholeEntries)
{
    const Board board = algbrStation();
    AlgbrModule& module = board.part<AlgbrModule>();
    board.boot();
    QX_PAL_FingerPrint* object = created();

    // 812 is registered and read by nothing: its 32-byte FIFO takes two entries of 10 bytes and 1, not a third.
    const Bytes unread = frame(0x80, 812, Bytes(6));
    for (int sent = 1; sent <= 3; ++sent) {
        module.send(unread);
        sleepMs(200);
        EXPECT_EQ(board.logged("fifo is full!"), sent == 3 ? 1 : 0);
    }
    module.send(frame(0x80, 830, Bytes(2)));
    sleepMs(200);
    EXPECT_EQ(board.logged("(KEL_algbrMsgParse|"), 1);
    EXPECT_EQ(board.logged("xAlg_br cmd 830 not support!"), 1);

    // An answer longer than its FIFO is dropped whole: no part of it is read as lengths, and the answer after it is
    // read as it came.
    module.answer(809, {frame(0x80, 809, Bytes(36))});
    module.send(answer(809, 0), 300);
    EXPECT_EQ(object->remove(object, 1), 0);
    EXPECT_EQ(board.logged("xAlg_br fifo index 9 not enough buff!"), 1);
    EXPECT_EQ(board.logged("not enough!"), 0);
}

TEST(Algbr, ASilentModuleFailsAfterThePollsAndALateAnswerIsDiscarded)
{
    const Board board = algbrStation();
    AlgbrModule& module = board.part<AlgbrModule>();
    module.answer(809, {answer(809, 0)}, 3'200);
    board.boot();
    QX_PAL_FingerPrint* object = created();

    uint64_t start = nowMs();
    EXPECT_EQ(object->remove(object, 1), -1);
    EXPECT_THAT(nowMs() - start, AboutMs(3'000));
    // Its answer comes after the operation gave up, and the next request does not take it for its own.
    sleepMs(500);
    module.answer(809, {answer(809, 1)});
    EXPECT_EQ(object->remove(object, 1), -1);
    EXPECT_EQ(board.logged("Finger remove failed! ret = 0x1"), 1);

    // Detection sends again each 10 polls of 50 ms, within collect's 15 s.
    module.silent(801);
    start = nowMs();
    EXPECT_EQ(object->collect(object, 1), -1);
    EXPECT_THAT(nowMs() - start, AboutMs(15'000));
    EXPECT_EQ(module.written(801).size(), 30U);
    const std::vector<uint64_t> detects = writeTimes(module, 801);
    for (size_t send = 1; send < detects.size(); ++send)
        EXPECT_THAT(detects[send] - detects[send - 1], AboutMs(10 * 50)) << "send " << send;
    EXPECT_EQ(board.logged("finger detect failed!"), 1);
    EXPECT_TRUE(module.written(803).empty());
    // Within insertData's 300 ms, one send of 6 polls finds no finger, and the download goes on.
    const Bytes data = noise(10);
    FingerRecord download{.data = const_cast<uint8_t*>(data.data()), .length = 10, .reserved = 0, .index = 4};
    EXPECT_EQ(object->insertData(object, &download), 0);
    EXPECT_EQ(module.written(801).size(), 31U);
    EXPECT_THAT(writeTimes(module, 834).front() - writeTimes(module, 801).back(), AboutMs(6 * 50));
}
