// The lens object of a channel: which kind of lens its board gives it, its slots, and its release.
#include "tests/motion/lens_test.h"

#include <map>
#include <set>
#include <thread>

namespace {

// Reads the lens object as a plain row of LENS_SLOTS pointers, so a slot's number is its position
// in memory and not its name. This works only while the object is at least that many pointers long
// and a function pointer is as wide as a void pointer; a member inserted in the middle shifts the
// numbers after it.
std::set<int> filledSlots(LensObject* lens)
{
    std::set<int> filled;
    void* slots[LENS_SLOTS];
    // The bytes are copied out because reading function pointers through a void pointer array
    // would break the aliasing rules.
    std::memcpy(slots, lens, sizeof slots);
    for (int slot = 0; slot < LENS_SLOTS; ++slot) {
        if (slots[slot] != nullptr)
            filled.insert(slot);
    }
    return filled;
}

// Both ends belong to the range: range(0, 6) gives seven slots. A last below the first gives an
// empty set.
std::set<int> range(int first, int last)
{
    std::set<int> slots;
    for (int slot = first; slot <= last; ++slot)
        slots.insert(slot);
    return slots;
}

// Builds the union of the parts. A slot named in two parts counts once, so overlapping ranges do
// no harm but also go unnoticed.
std::set<int> join(std::initializer_list<std::set<int>> parts)
{
    std::set<int> all;
    for (const auto& part : parts)
        all.insert(part.begin(), part.end());
    return all;
}

// These parts add up to 58 slots: 7 + 7 + 7 + 5 + 10 + 10 + 2 + 7 + 3. The gaps between the
// ranges, such as 7, 15, 23 and 29, matter as much as the ranges, since the test compares whole
// sets and a filled slot in a gap fails it.
const std::set<int> kCameraSlots = join({range(0, 6),
                                         range(8, 14),
                                         range(16, 22),
                                         range(24, 28),
                                         range(30, 39),
                                         range(42, 51),
                                         {53, 56},
                                         range(57, 63),
                                         {81, 95, 96}});

// Gives 23 slots: ten single ones, the seven of 68 to 74 and six more. It is a function so that
// both motor boards can name it directly as the slots member of their case.
std::set<int> motorSlots()
{
    return join({{0, 8, 19, 25, 29, 37, 56, 62, 63, 64}, range(68, 74), {78, 79, 80, 93, 94, 97}});
}

} // namespace

// The board and the expected set are given as functions, so nothing is built while the case table
// is initialised; each test makes its own board when it runs.
struct KindCase {
    const char* name;
    Board (*make)();
    std::set<int> (*slots)();
};

class LensKinds : public testing::TestWithParam<KindCase> {};

// Compares the complete set of filled slots, so the test fails for a missing operation as well as
// for one that this kind of lens should leave null.
TEST_P(LensKinds, GetTheSlotsOfTheirKindOfLens)
{
    const Board board = GetParam().make();
    board.boot();
    LensObject* lens = createLensOf(0);
    // Must stop the test here, because filledSlots copies from the pointer without looking at it.
    ASSERT_NE(lens, nullptr);
    EXPECT_EQ(filledSlots(lens), GetParam().slots());
}

const KindCase kKinds[] = {
    {"DomeWithACameraModule", cameraModuleDome, [] { return kCameraSlots; }},
    {"DomeWithALensProcess", [] { return lensDome({DomeChannel{}}); },
     [] {
         // Works on a copy, as the camera set is shared and constant. Without slot 20 there remain
         // 57 slots; 2, 3 and 11 more make 73. The slot rows further down agree: getEffectivePixel
         // is the one row with an entry for the camera module and a null one for the lens process.
         std::set<int> process = kCameraSlots;
         process.erase(20);
         return join({process, {65, 67}, range(75, 77), range(82, 92)});
     }},
    {"IpCamera", motorLensCamera, motorSlots},
    {"TrafficCamera", trafficLensCamera, motorSlots},
};
// The case name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Boards, LensKinds, testing::ValuesIn(kKinds),
                         [](const auto& row) { return std::string{row.param.name}; });

// Puts both kinds of lens on one board, so that a request sent to the wrong peer shows up in the
// other peer's list. The peers are also told apart by record length: 144 bytes for the camera
// module and 264 for the lens process.
TEST(LensObject, SendsEachOperationToThePeerOfItsSlot)
{
    // Channel 0 goes without a lens process; the empty braces leave channel 1 with the defaults,
    // which include one.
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
    // Word 0 is the channel, word 4 the message id and word 8 the value. Channel 0 needs no entry
    // because a record starts out as zeros; the next record, from channel 1, has to name its
    // channel.
    EXPECT_EQ(toCamera[0], Record{144}.u32(4, 109).u32(8, 5));
    EXPECT_EQ(toCamera[1], Record{144}.u32(0, 1).u32(4, 102).u32(8, 7));
    EXPECT_EQ(toLens[0], Record{264}.u32(0, 1).u32(4, 109).u32(8, 6));
    EXPECT_EQ(board.logged("DEBUG2 PAL_len setZoomValue chn 1, send to Len msgType:109 set value 6"), 1);
}

// Covers the refusals in turn: a channel out of range, each of the two null pointers, a board
// whose product gets no lens, and the release of null.
TEST(LensObject, RefusesBadArgumentsAndOtherProducts)
{
    const Board board = lensDome({DomeChannel{}}, 3);
    board.boot();
    LensObject* lens = nullptr;
    // Channels count from zero, so index 6 is the seventh.
    const LensDesc seventh{.channel = 6};
    EXPECT_EQ(createLens(&seventh, &lens), -1);
    EXPECT_EQ(board.logged("Parameter desc channel err!"), 1);
    EXPECT_EQ(createLens(nullptr, &lens), -1);
    EXPECT_EQ(createLens(&seventh, nullptr), -1);
    // Both null cases share one message, hence two lines; the bad channel above was reported with
    // a different one and does not count here.
    EXPECT_EQ(board.logged("Parameter desc or Lens is NULL!"), 2);
    EXPECT_EQ(createLensOf(0), nullptr) << "a dome of sub-category 3 has no lens of ours";
    EXPECT_EQ(LensRelease(nullptr), -1);
}

// Shows that the object outlives its release: holders may keep calling through the old pointer,
// and a later create hands out the same address again.
TEST(LensObject, AReleaseLeavesTheObjectToItsOtherHoldersAndTheNextCreateFillsItAgain)
{
    const Board board = cameraModuleDome();
    const BinderPeer& camera = board.part<LensPeers>().cameraModule;
    board.boot();
    LensObject* lens = createLensOf(0);
    ASSERT_NE(lens, nullptr);
    // A second create on a filled channel gives the existing object, yet it is logged like the
    // first, which is why two lines are expected next.
    EXPECT_EQ(createLensOf(0), lens);
    EXPECT_THAT(board.logged("createLens bnd: 0x0, Lenbnd: 0x0"), 2);

    EXPECT_EQ(lens->release(lens), 0);
    // Two creates are followed by a single successful release, so creates are not counted: the
    // first release empties the channel's entry for all holders, and the second finds nothing to
    // release.
    EXPECT_EQ(lens->release(lens), -1) << "the channel's entry is empty";
    EXPECT_EQ(lens->setZoomValue(lens, 3), 0) << "another holder still reaches a sound object";
    EXPECT_EQ(receivedBy(camera, 1).size(), 1U);

    // An object allocated anew in each round would sooner or later have another address, so the
    // repeated comparison shows that the storage is reused.
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(createLensOf(0), lens);
        ASSERT_EQ(LensRelease(lens), 0);
    }
    EXPECT_EQ(createLensOf(0), lens);
}

// Either thread may win the race, so the test asks only that both get the same object and that it
// is not null.
TEST(LensObject, TwoFirstCreatesOfAChannelMakeOneObject)
{
    const Board board = lensDome();
    board.boot();
    LensObject* first = nullptr;
    LensObject* second = nullptr;
    // The board is already up when the thread starts. The main thread must not read first before
    // the join, which also makes the other thread's write visible to it.
    std::thread other{[&] { first = createLensOf(0); }};
    second = createLensOf(0);
    other.join();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
}

struct DualZoomCase {
    const char* name;
    std::vector<DomeChannel> channels;
    // The expected capability value, which also selects the expected zoom: 1 means that the peer's
    // number is used as it is, 0 that it is multiplied by ten.
    uint32_t dualZoom;
    uint32_t idOfZoomEx;
};

class LensDualZoom : public testing::TestWithParam<DualZoomCase> {};

// One reply of 35 serves both cases. With dual zoom the extended request 190 returns it unchanged;
// without it, the plain ratio request 119 is sent instead and 35 becomes 350.
TEST_P(LensDualZoom, NeedsTwoDomeChannelsWithBothBits)
{
    const Board board = lensDome(GetParam().channels);
    const BinderPeer& peer = board.part<LensPeers>().lens;
    peer.answer(replyWith(8, 35));
    board.boot();
    // Starts at 7, which is neither expected result, so a call that succeeds without writing the
    // value is caught.
    uint32_t dualZoom = 7;
    EXPECT_EQ(LensGetCaps(&dualZoom), 0);
    EXPECT_EQ(dualZoom, GetParam().dualZoom);

    LensObject* lens = createLensOf(0);
    ASSERT_NE(lens, nullptr);
    LensZoomValueEx value{.value = 0, .type = 1, .module = 2, .rest = {}};
    ASSERT_EQ(lens->getZoomValueEx(lens, &value), 0);
    const auto received = peer.received();
    // Exactly one message also shows that LensGetCaps, called before, asks the lens process
    // nothing.
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(u32At(received[0], 4), GetParam().idOfZoomEx);
    // Without dual zoom the plain zoom ratio comes back ten times over; with it, the peer's record.
    EXPECT_EQ(value.value, GetParam().dualZoom ? 35U : 350U);
    EXPECT_EQ(board.logged("DEBUG2 PAL_len getZoomValueEx chn 0, send to Len msgType:" +
                           std::to_string(GetParam().idOfZoomEx)),
              1);
}

// Both rows describe two channels. In the second only channel 0 has the bit, and that is enough to
// turn the feature off for the whole dome.
const DualZoomCase kDualZoomCases[] = {
    {"TwoChannels", {{.dualZoom = true}, {.dualZoom = true}}, 1, 190},
    {"OneChannel", {{.dualZoom = true}, {}}, 0, 119},
};
INSTANTIATE_TEST_SUITE_P(Domes, LensDualZoom, testing::ValuesIn(kDualZoomCases),
                         [](const auto& row) { return std::string{row.param.name}; });

namespace {

/// Where a slot's call goes: the peer ('c' camera module, 'l' lens process, 'm' motor) and the message id; '-' for a
/// slot that is filled and sends nothing to these peers; a zero peer for a null slot.
struct To {
    char peer = 0;
    uint32_t id = 0;
};
// A null slot is checked for being null and then skipped; it is never called.
constexpr To kNull{};
// A quiet slot must be filled and is called as well. No id is noted for it, so a message that it
// does send to one of the peers makes that peer's list differ.
constexpr To kQuiet{'-', 0};
constexpr To c(uint32_t id)
{
    return {'c', id};
}
constexpr To l(uint32_t id)
{
    return {'l', id};
}
constexpr To m(uint32_t id)
{
    return {'m', id};
}

/// Every pointer argument points at records of zeros, large enough for any; every number is 3.
template <class Argument>
Argument anArgument()
{
    // Each argument type has one buffer of its own, so two parameters of the same pointer type
    // point at the same memory. The alignment lets it stand in for records with 64-bit members.
    alignas(8) static uint8_t records[1024] = {};
    if constexpr (std::is_pointer_v<Argument>)
        return reinterpret_cast<Argument>(records);
    else
        return Argument{3};
}

// The argument types are deduced from the slot's own type, so a slot with a new signature needs no
// change here, provided it returns int and takes the lens first. The result is dropped because
// only the messages count.
template <class... Arguments>
void callWithAnything(int (*slot)(LensObject*, Arguments...), LensObject* lens)
{
    (void)slot(lens, anArgument<Arguments>()...);
}

struct SlotRow {
    const char* name;
    bool (*filled)(const LensObject*);
    void (*call)(LensObject*);
    To camera;
    To process;
    To motor;
};

// The member pointer is a template argument, so the lambdas capture nothing and can be stored as
// plain function pointers. This also lets rows with different signatures share one type.
template <auto slot>
constexpr SlotRow row(const char* name, To camera, To process, To motor)
{
    return {name,
            [](const LensObject* lens) { return lens->*slot != nullptr; },
            [](LensObject* lens) { callWithAnything(lens->*slot, lens); },
            camera,
            process,
            motor};
}

using O = LensObject;
// The lens process keeps the camera module's operations in slots 1, 3, 4, 32, 33, 53 and 81.
const SlotRow kSlotRows[] = {
    row<&O::adjustIrisContinuously>("adjustIrisContinuously", c(100), c(100), kNull),
    row<&O::focusContinuously>("focusContinuously", c(101), l(101), kNull),
    row<&O::zoomAbsolutely>("zoomAbsolutely", c(102), c(102), kNull),
    row<&O::zoomRelatively>("zoomRelatively", c(103), c(103), kNull),
    row<&O::zoomContinuously>("zoomContinuously", c(104), l(104), kNull),
    row<&O::focusRegion>("focusRegion", c(105), l(105), kNull),
    row<&O::getZoomValue>("getZoomValue", c(108), l(108), kQuiet),
    row<&O::init>("init", c(106), l(106), kNull),
    // The boards' base configuration names no camera type, so only the camera module is asked for it.
    row<&O::getCameraType>("getCameraType", c(107), kQuiet, kNull),
    row<&O::setZoomValue>("setZoomValue", c(109), l(109), kNull),
    row<&O::getFocusPosition>("getFocusPosition", c(110), l(110), kNull),
    row<&O::setFocusPosition>("setFocusPosition", c(111), l(111), kNull),
    row<&O::getOptAxisDeviation>("getOptAxisDeviation", c(113), kQuiet, kNull),
    row<&O::noticeAbsPos>("noticeAbsPos", c(117), l(117), kNull),
    row<&O::getZoomMapValue>("getZoomMapValue", c(114), l(114), kNull),
    row<&O::moveZoomMapValue>("moveZoomMapValue", c(115), l(115), kNull),
    row<&O::getMaxZoomValue>("getMaxZoomValue", c(112), l(112), kQuiet),
    row<&O::getEffectivePixel>("getEffectivePixel", c(116), kNull, kNull),
    row<&O::setIrisValue>("setIrisValue", c(144), kQuiet, kNull),
    row<&O::getIrisValue>("getIrisValue", c(143), kQuiet, kNull),
    row<&O::moveZoomFocusMapValue>("moveZoomFocusMapValue", c(118), l(118), kNull),
    row<&O::getZoomRealValue>("getZoomRealValue", c(119), l(119), kQuiet),
    row<&O::setZoomRealValue>("setZoomRealValue", c(120), l(120), kNull),
    row<&O::getMaxZoomRealValue>("getMaxZoomRealValue", c(121), l(121), kNull),
    row<&O::getMaxDigitalZoomValue>("getMaxDigitalZoomValue", c(122), l(122), kNull),
    row<&O::curveAdjust>("curveAdjust", kNull, kNull, m(262)),
    row<&O::setPIPowerEnable>("setPIPowerEnable", c(123), l(123), kNull),
    row<&O::getOsdPrintInfo>("getOsdPrintInfo", kQuiet, kQuiet, kNull),
    row<&O::clearLifeCntData>("clearLifeCntData", c(125), c(125), kNull),
    row<&O::getLifeCntData>("getLifeCntData", c(124), c(124), kNull),
    row<&O::setCheckLimitVal>("setCheckLimitVal", c(126), l(126), kNull),
    row<&O::getDebugRegValue>("getDebugRegValue", c(127), l(127), kNull),
    row<&O::getEflVal>("getEflVal", c(128), l(128), kNull),
    row<&O::getFovVal>("getFovVal", c(129), l(129), kQuiet),
    row<&O::setAfTrace>("setAfTrace", c(130), l(130), kNull),
    row<&O::getFocusstatus>("getFocusstatus", c(131), l(131), kNull),
    row<&O::setAfOnePush>("setAfOnePush", c(132), l(132), kNull),
    row<&O::setAbfOnePush>("setAbfOnePush", c(133), l(133), kNull),
    row<&O::setBackFocusPosition>("setBackFocusPosition", c(134), l(134), kNull),
    row<&O::resetBackFocusPos>("resetBackFocusPos", c(135), l(135), kNull),
    row<&O::setBackFocusContinuous>("setBackFocusContinuous", c(136), l(136), kNull),
    row<&O::getBackFocusStatus>("getBackFocusStatus", c(137), l(137), kNull),
    row<&O::getFocusDebugParamCaps>("getFocusDebugParamCaps", c(138), l(138), kNull),
    row<&O::getFocusDebugDefaultParam>("getFocusDebugDefaultParam", c(139), l(139), kNull),
    row<&O::setFocusDebugParam>("setFocusDebugParam", c(140), l(140), kNull),
    row<&O::getLensAdcValue>("getLensAdcValue", c(141), l(141), kNull),
    row<&O::getLightValue>("getLightValue", c(142), c(142), kNull),
    row<&O::getLensInfo>("getLensInfo", kQuiet, kQuiet, m(258)),
    row<&O::setExtendMode>("setExtendMode", c(147), l(147), kNull),
    row<&O::getZoomStepsValue>("getZoomStepsValue", c(148), l(148), kNull),
    row<&O::setZoomStepsValue>("setZoomStepsValue", c(149), l(149), kNull),
    row<&O::getMaxZoomSteps>("getMaxZoomSteps", c(150), l(150), kNull),
    row<&O::setLensPowerMode>("setLensPowerMode", c(151), l(151), kNull),
    row<&O::setLensWisdomState>("setLensWisdomState", c(152), l(152), kQuiet),
    row<&O::setTrackFocus>("setTrackFocus", c(153), l(153), kQuiet),
    row<&O::adjustFocusRel>("adjustFocusRel", kNull, kNull, m(264)),
    row<&O::getMotorLifeCntData>("getMotorLifeCntData", kNull, l(157), kNull),
    row<&O::getIrisRealValue>("getIrisRealValue", kNull, kQuiet, kNull),
    row<&O::getLensCaps>("getLensCaps", kNull, kNull, m(265)),
    row<&O::adjustDepthField>("adjustDepthField", kNull, kNull, m(266)),
    row<&O::adjustDepthFieldContinuously>("adjustDepthFieldContinuously", kNull, kNull, m(267)),
    row<&O::autoDepthField>("autoDepthField", kNull, kNull, m(268)),
    row<&O::getDepthFieldStatus>("getDepthFieldStatus", kNull, kNull, m(269)),
    row<&O::stopAngle>("stopAngle", kNull, kNull, m(271)),
    row<&O::adjustAngleContinuously>("adjustAngleContinuously", kNull, kNull, m(270)),
    row<&O::setZoomValueWithSpeed>("setZoomValueWithSpeed", kNull, l(183), kNull),
    row<&O::setRealZoomValueWithSpeed>("setRealZoomValueWithSpeed", kNull, l(184), kNull),
    row<&O::setSmartAFMode>("setSmartAFMode", kNull, l(185), kNull),
    row<&O::getCurrentAngle>("getCurrentAngle", kNull, kNull, m(274)),
    row<&O::getAngleStatus>("getAngleStatus", kNull, kNull, m(273)),
    row<&O::adjustAngleAbs>("adjustAngleAbs", kNull, kNull, m(275)),
    row<&O::setLenIgnore>("setLenIgnore", c(187), c(187), kNull),
    row<&O::convertRealZoomToZoom>("convertRealZoomToZoom", kNull, l(188), kNull),
    row<&O::convertZoomToRealZoom>("convertZoomToRealZoom", kNull, l(189), kNull),
    row<&O::setZoomValueEx>("setZoomValueEx", kNull, l(192), kNull),
    // Without dual zoom: the plain zoom ratio and its maximum.
    row<&O::getZoomValueEx>("getZoomValueEx", kNull, l(119), kNull),
    row<&O::getMaxZoomValueEx>("getMaxZoomValueEx", kNull, l(121), kNull),
    row<&O::setOnePushType>("setOnePushType", kNull, l(195), kNull),
    row<&O::setWisdomStateEx>("setWisdomStateEx", kNull, l(196), kNull),
    row<&O::setFocusCalibration>("setFocusCalibration", kNull, l(198), kNull),
    row<&O::deleteCalibrationData>("deleteCalibrationData", kNull, l(199), kNull),
    row<&O::getCalibrationResult>("getCalibrationResult", kNull, l(200), kNull),
    row<&O::enableFocusExpert>("enableFocusExpert", kNull, l(201), kNull),
    row<&O::setABFCalibrationState>("setABFCalibrationState", kNull, kNull, m(276)),
    row<&O::getCurveFileState>("getCurveFileState", kNull, kNull, m(277)),
    row<&O::getLenOperationData>("getLenOperationData", c(204), l(204), kNull),
    row<&O::startLenCheck>("startLenCheck", c(203), l(203), kNull),
    row<&O::resetAngle>("resetAngle", kNull, kNull, m(272)),
};

// The column is a member pointer that picks one of the three expectations of a row, so that one
// table serves all the boards.
struct ColumnCase {
    const char* name;
    Board (*make)();
    To SlotRow::*column;
};

class LensColumns : public testing::TestWithParam<ColumnCase> {};

} // namespace

// Calls the filled slots in table order and compares each peer's complete list of ids with the one
// collected from the column. The order counts too: rows must be listed in the order in which their
// messages are expected.
TEST_P(LensColumns, SendEachSlotsRequestToThePeerAndIdOfItsColumn)
{
    const Board board = GetParam().make();
    const LensPeers& peers = board.part<LensPeers>();
    board.boot();
    LensObject* lens = createLensOf(0);
    ASSERT_NE(lens, nullptr);

    // All three peers start with an empty list, so a peer without any expected message is still
    // checked for silence, such as the camera module on a motor board.
    std::map<char, std::vector<uint32_t>> expected{{'c', {}}, {'l', {}}, {'m', {}}};
    for (const SlotRow& slot : kSlotRows) {
        SCOPED_TRACE(slot.name);
        const To to = slot.*GetParam().column;
        // Ends the test when table and object disagree, before a null slot could be called below.
        ASSERT_EQ(slot.filled(lens), to.peer != 0);
        if (to.peer == 0)
            continue;
        slot.call(lens);
        if (to.peer != '-')
            expected[to.peer].push_back(to.id);
    }
    const std::map<char, const BinderPeer*> byPeer{{'c', &peers.cameraModule}, {'l', &peers.lens}, {'m', &peers.motor}};
    for (const auto& [peer, ids] : expected) {
        SCOPED_TRACE(peer);
        const auto received = receivedBy(*byPeer.at(peer), ids.size());
        // The list compared below is read again after this pause, so that a message beyond the
        // expected number is caught as well.
        settle();
        std::vector<uint32_t> sent;
        for (const Bytes& message : byPeer.at(peer)->received())
            sent.push_back(u32At(message, 4));
        EXPECT_EQ(sent, ids);
    }
}

// Two boards share the motor column: the same slots must give the same ids on both.
const ColumnCase kColumns[] = {
    {"CameraModule", cameraModuleDome, &SlotRow::camera},
    {"LensProcess", [] { return lensDome({DomeChannel{}}); }, &SlotRow::process},
    {"IpCameraMotor", motorLensCamera, &SlotRow::motor},
    {"TrafficCameraMotor", trafficLensCamera, &SlotRow::motor},
};
INSTANTIATE_TEST_SUITE_P(Boards, LensColumns, testing::ValuesIn(kColumns),
                         [](const auto& row) { return std::string{row.param.name}; });
