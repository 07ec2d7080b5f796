// The lens object of a channel: which kind of lens its board gives it, its slots, and its release.
#include "tests/motion/lens_test.h"

#include <set>
#include <thread>

namespace {

std::set<int> filledSlots(LensObject* lens)
{
    std::set<int> filled;
    void* slots[LENS_SLOTS];
    std::memcpy(slots, lens, sizeof slots);
    for (int slot = 0; slot < LENS_SLOTS; ++slot) {
        if (slots[slot] != nullptr)
            filled.insert(slot);
    }
    return filled;
}

std::set<int> range(int first, int last)
{
    std::set<int> slots;
    for (int slot = first; slot <= last; ++slot)
        slots.insert(slot);
    return slots;
}

std::set<int> join(std::initializer_list<std::set<int>> parts)
{
    std::set<int> all;
    for (const auto& part : parts)
        all.insert(part.begin(), part.end());
    return all;
}

const std::set<int> kCameraSlots = join({range(0, 6),
                                         range(8, 14),
                                         range(16, 22),
                                         range(24, 28),
                                         range(30, 39),
                                         range(42, 51),
                                         {53, 56},
                                         range(57, 63),
                                         {81, 95, 96}});

std::set<int> motorSlots()
{
    return join({{0, 8, 19, 25, 29, 37, 56, 62, 63, 64}, range(68, 74), {78, 79, 80, 93, 94, 97}});
}

} // namespace

struct KindCase {
    const char* name;
    Board (*make)();
    std::set<int> (*slots)();
};

class LensKinds : public testing::TestWithParam<KindCase> {};

TEST_P(LensKinds, GetTheSlotsOfTheirKindOfLens)
{
    const Board board = GetParam().make();
    board.boot();
    LensObject* lens = createLensOf(0);
    ASSERT_NE(lens, nullptr);
    EXPECT_EQ(filledSlots(lens), GetParam().slots());
}

const KindCase kKinds[] = {
    {"DomeWithACameraModule", cameraModuleDome, [] { return kCameraSlots; }},
    {"DomeWithALensProcess", [] { return lensDome({DomeChannel{}}); },
     [] {
         std::set<int> process = kCameraSlots;
         process.erase(20);
         return join({process, {65, 67}, range(75, 77), range(82, 92)});
     }},
    {"IpCamera", motorLensCamera, motorSlots},
    {"TrafficCamera", trafficLensCamera, motorSlots},
};
INSTANTIATE_TEST_SUITE_P(Boards, LensKinds, testing::ValuesIn(kKinds),
                         [](const auto& row) { return std::string{row.param.name}; });

TEST(LensObject, SendsEachOperationToThePeerOfItsSlot)
{
    const Board board = lensDome({{.lensProcess = false}, {}});
    const BinderPeer& camera = board.part<LensPeers>().cameraModule;
    const BinderPeer& lens = board.part<LensPeers>().lens;
    board.boot();
    LensObject* onCamera = createLensOf(0);
    LensObject* onProcess = createLensOf(1);
    ASSERT_TRUE(onCamera && onProcess);

    EXPECT_EQ(onCamera->setZoomValue(onCamera, 5), 0);
    EXPECT_EQ(onProcess->setZoomValue(onProcess, 6), 0);
    // The lens process leaves the absolute zoom to the camera module.
    EXPECT_EQ(onProcess->zoomAbsolutely(onProcess, 0, 7), 0);

    const auto toCamera = receivedBy(camera, 2);
    const auto toLens = receivedBy(lens, 1);
    ASSERT_EQ(toCamera.size(), 2U);
    ASSERT_EQ(toLens.size(), 1U);
    EXPECT_EQ(toCamera[0], Record{144}.u32(4, 109).u32(8, 5));
    EXPECT_EQ(toCamera[1], Record{144}.u32(0, 1).u32(4, 102).u32(8, 7));
    EXPECT_EQ(toLens[0], Record{264}.u32(0, 1).u32(4, 109).u32(8, 6));
    EXPECT_EQ(board.logged("DEBUG2 PAL_len setZoomValue chn 1, send to Len msgType:109 set value 6"), 1);
}

TEST(LensObject, RefusesBadArgumentsAndOtherProducts)
{
    const Board board = lensDome({DomeChannel{}}, 3);
    board.boot();
    LensObject* lens = nullptr;
    const LensDesc seventh{.channel = 6};
    EXPECT_EQ(createLens(&seventh, &lens), -1);
    EXPECT_EQ(board.logged("Parameter desc channel err!"), 1);
    EXPECT_EQ(createLens(nullptr, &lens), -1);
    EXPECT_EQ(createLens(&seventh, nullptr), -1);
    EXPECT_EQ(board.logged("Parameter desc or Lens is NULL!"), 2);
    EXPECT_EQ(createLensOf(0), nullptr) << "a dome of sub-category 3 has no lens of ours";
    EXPECT_EQ(LensRelease(nullptr), -1);
}

TEST(LensObject, AReleaseLeavesTheObjectToItsOtherHoldersAndTheNextCreateFillsItAgain)
{
    const Board board = cameraModuleDome();
    const BinderPeer& camera = board.part<LensPeers>().cameraModule;
    board.boot();
    LensObject* lens = createLensOf(0);
    ASSERT_NE(lens, nullptr);
    EXPECT_EQ(createLensOf(0), lens);
    EXPECT_THAT(board.logged("createLens bnd: 0x0, Lenbnd: 0x0"), 2);

    EXPECT_EQ(lens->release(lens), 0);
    EXPECT_EQ(lens->release(lens), -1) << "the channel's entry is empty";
    EXPECT_EQ(lens->setZoomValue(lens, 3), 0) << "another holder still reaches a sound object";
    EXPECT_EQ(receivedBy(camera, 1).size(), 1U);

    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(createLensOf(0), lens);
        ASSERT_EQ(LensRelease(lens), 0);
    }
    EXPECT_EQ(createLensOf(0), lens);
}

TEST(LensObject, TwoFirstCreatesOfAChannelMakeOneObject)
{
    const Board board = lensDome();
    board.boot();
    LensObject* first = nullptr;
    LensObject* second = nullptr;
    std::thread other{[&] { first = createLensOf(0); }};
    second = createLensOf(0);
    other.join();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
}

struct DualZoomCase {
    const char* name;
    std::vector<DomeChannel> channels;
    uint32_t dualZoom;
    uint32_t idOfZoomEx;
};

class LensDualZoom : public testing::TestWithParam<DualZoomCase> {};

TEST_P(LensDualZoom, NeedsTwoDomeChannelsWithBothBits)
{
    const Board board = lensDome(GetParam().channels);
    const BinderPeer& peer = board.part<LensPeers>().lens;
    peer.answer(replyWith(8, 35));
    board.boot();
    uint32_t dualZoom = 7;
    EXPECT_EQ(LensGetCaps(&dualZoom), 0);
    EXPECT_EQ(dualZoom, GetParam().dualZoom);

    LensObject* lens = createLensOf(0);
    ASSERT_NE(lens, nullptr);
    LensZoomValueEx value{.value = 0, .type = 1, .module = 2, .rest = {}};
    ASSERT_EQ(lens->getZoomValueEx(lens, &value), 0);
    const auto received = peer.received();
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(u32At(received[0], 4), GetParam().idOfZoomEx);
    // Without dual zoom the plain zoom ratio comes back ten times over; with it, the peer's record.
    EXPECT_EQ(value.value, GetParam().dualZoom ? 35U : 350U);
    EXPECT_EQ(board.logged("DEBUG2 PAL_len getZoomValueEx chn 0, send to Len msgType:" +
                           std::to_string(GetParam().idOfZoomEx)),
              1);
}

const DualZoomCase kDualZoomCases[] = {
    {"TwoChannels", {{.dualZoom = true}, {.dualZoom = true}}, 1, 190},
    {"OneChannel", {{.dualZoom = true}, {}}, 0, 119},
};
INSTANTIATE_TEST_SUITE_P(Domes, LensDualZoom, testing::ValuesIn(kDualZoomCases),
                         [](const auto& row) { return std::string{row.param.name}; });
