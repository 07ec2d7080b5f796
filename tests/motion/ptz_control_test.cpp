// The PTZ control of a speed dome: its two ways to move, the wait for the camera module's report, and the PTZ state
// that reaches the application's callbacks.
#include "sim/core/identity.h"
#include "sim/motion/lens_boards.h"
#include "sim/ready_made.h"
#include "tests/motion/pan_tilt_test.h"

#include <kel/event.h>
#include <kel/notify.h>
#include <kel/product.h>
#include <kel/ptz_control.h>
#include <kel/ptz_state.h>

#include <mutex>
#include <thread>

namespace {

constexpr uint32_t negative(int32_t value)
{
    return static_cast<uint32_t>(value);
}

/// What the callbacks got, in the library's process.
struct Heard {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, Bytes>> positions;
    std::vector<std::pair<uint32_t, Bytes>> patterns;
    std::vector<std::pair<uint32_t, uint32_t>> shutDowns;
};
Heard heard;

void onPosition(uint32_t channel, const PtzAbsPos* position)
{
    const std::lock_guard lock{heard.mutex};
    heard.positions.emplace_back(channel, bytesOf(*position));
}

void onPattern(uint32_t channel, const void* pattern)
{
    const std::lock_guard lock{heard.mutex};
    heard.patterns.emplace_back(channel, bytesAt(pattern, 32));
}

void onShutDown(uint32_t channel, uint32_t argument)
{
    const std::lock_guard lock{heard.mutex};
    heard.shutDowns.emplace_back(channel, argument);
}

PTZControl* ptzOf(uint32_t channel, bool callbacks = true)
{
    const PtzControlDesc desc{.channel = channel,
                              .updatePTZ = callbacks ? onPosition : nullptr,
                              .updatePattern = callbacks ? onPattern : nullptr,
                              .shutDown = callbacks ? onShutDown : nullptr};
    PTZControl* ptz = nullptr;
    return createPTZ(&desc, &ptz) == 0 ? ptz : nullptr;
}

PtzAbsMoveWithZoomParam moveTo(uint32_t zoomType)
{
    PtzAbsMoveWithZoomParam move{};
    move.panPosition = 27000;
    move.panSpeed = 40;
    move.panDirection = 1;
    move.tiltPosition = 1500;
    move.tiltSpeed = 30;
    move.zoomType = zoomType;
    move.zoomValue = 12;
    for (uint32_t at = 0; at < 9; ++at)
        move.extra[at] = 0x100 + at;
    return move;
}

/// The camera module's report of a move: each of the four motions done, or cancelled.
class Reports {
public:
    Reports()
    {
        for (uint32_t type = 0; type < EVENT_TYPE_COUNT; ++type) {
            const NotifierDesc desc{.name = "camera module", .type = type};
            EXPECT_EQ(createNotifier(&desc, &notifiers_[type]), 0);
        }
    }
    ~Reports()
    {
        for (Notifier* notifier : notifiers_)
            notifier->release(notifier);
    }

    /// Reports once `peer` has its `count`th request and the mover waits.
    std::jthread after(const BinderPeer& peer, size_t count, EventAction action)
    {
        return std::jthread{[this, &peer, count, action] {
            waitUntil([&] { return peer.received().size() >= count; });
            sleepMs(10);
            for (Notifier* notifier : notifiers_)
                notifier->notify(notifier, action);
        }};
    }

private:
    Notifier* notifiers_[EVENT_TYPE_COUNT]{};
};

TEST(PtzControl, TheFirstWaySendsTheWholeMoveAndWaitsForTheCameraModulesReport)
{
    const Board board = Board::speedDome();
    const BinderPeer camera{board, kCameraModuleBinder};
    board.boot();
    PTZControl* ptz = ptzOf(0);
    ASSERT_NE(ptz, nullptr);
    Reports reports;
    const PtzAbsMoveWithZoomParam move = moveTo(PTZ_ZOOM_POSITION);

    uint64_t start = nowMs();
    EXPECT_EQ(ptz->moveAbsolutelyWithZoom(ptz, &move, 0), 0);
    EXPECT_THAT(nowMs() - start, AboutMs(0));
    {
        const auto done = reports.after(camera, 2, EVENT_DONE);
        EXPECT_EQ(ptz->moveAbsolutelyWithZoom(ptz, &move, 1), 0);
    }
    {
        const auto cancelled = reports.after(camera, 3, EVENT_CANCEL);
        EXPECT_EQ(ptz->moveAbsolutelyWithZoom(ptz, &move, 1), -1) << "a report of nothing done";
    }
    // The first report ends that wait; the event server hands the others on in its own time, and a move that started
    // before they arrived would take them for its own.
    sleepMs(100);
    start = nowMs();
    EXPECT_NE(ptz->moveAbsolutelyWithZoom(ptz, &move, 1), 0);
    EXPECT_THAT(nowMs() - start, AboutMs(10000));
    {
        const auto done = reports.after(camera, 5, EVENT_DONE);
        EXPECT_EQ(ptz->moveAbsolutelyWithZoom(ptz, &move, 1), 0) << "the next move starts afresh";
    }

    const Bytes message = Record{144}.u32(4, 146).put(8, bytesOf(move));
    EXPECT_EQ(message, Record{144}.u32(4, 146).put(8, words({27000, 40, 1, 1500, 30, 1, 12, 0x100, 0x101, 0x102, 0x103,
                                                             0x104, 0x105, 0x106, 0x107, 0x108})));
    const auto received = camera.requests();
    ASSERT_EQ(received.size(), 5U);
    for (const auto& request : received) {
        EXPECT_EQ(request.bytes, message);
        EXPECT_EQ(request.timeoutMs, 10000);
    }
    EXPECT_EQ(board.logged("VISCA_PtzCtrlAbsMove start"), 5);
    EXPECT_EQ(board.logged("VISCA_PtzCtrlAbsMove end"), 5);
    EXPECT_EQ(ptz->release(ptz), 0);
}

TEST(PtzControl, TheSecondWayZoomsThroughTheLensAndMovesTheHeadOverItsMicroController)
{
    const Board board = lensDome();
    board.part<PtzController>();
    const BinderPeer& lens = board.part<LensPeers>().lens;
    board.boot();
    KEL_PanTiltObj* head = panTiltOf(0);
    ASSERT_NE(head, nullptr);
    PTZControl* ptz = ptzOf(0);
    ASSERT_NE(ptz, nullptr);
    EXPECT_EQ(board.logged("createPTZ use new programme!"), 1);

    for (const uint32_t zoomType : {1U, 2U, 3U, 4U, 1U}) {
        const PtzAbsMoveWithZoomParam move = moveTo(zoomType);
        EXPECT_EQ(ptz->moveAbsolutelyWithZoom(ptz, &move, 0), zoomType == 4 ? -1 : 0) << zoomType;
    }

    EXPECT_EQ(board.logged("Type is Not Match, type is 4"), 1);
    const auto zooms = commandsTaken(board, 4);
    ASSERT_EQ(zooms.size(), 4U) << "no head move for the unknown zoom";
    for (const Bytes& command : zooms)
        EXPECT_EQ(command, commandOf(100, true, 10000, hex("78 69 dc 05 28 00 00 00 1e 00 00 00 01")));
    waitUntil([&] { return lens.received().size() >= 4; });
    std::vector<uint32_t> ids;
    for (const Bytes& request : lens.received())
        ids.push_back(u32At(request, 4));
    EXPECT_EQ(ids, (std::vector<uint32_t>{109, 156, 115, 109}));
    EXPECT_EQ(u32At(lens.received()[1], 8), 12U);
}

TEST(PtzControl, OnlyASpeedDomesChannelHasOneAndItIsShared)
{
    const Board board = Board::speedDome();
    board.boot();
    PTZControl* ptz = nullptr;
    const PtzControlDesc seventh{.channel = 6, .updatePTZ = nullptr, .updatePattern = nullptr, .shutDown = nullptr};
    EXPECT_EQ(createPTZ(&seventh, &ptz), -1);
    EXPECT_EQ(createPTZ(nullptr, &ptz), -1);
    EXPECT_EQ(ptzOf(1), nullptr) << "the dome has one channel";
    EXPECT_EQ(board.logged("Parameter desc channel number err!"), 1);
    EXPECT_EQ(board.logged("Parameter desc or ptz is NULL!"), 1);
    EXPECT_EQ(board.logged("Parameter desc channel type err!"), 1);

    // The first waiter starts the event server, which stays.
    PTZControl* warm = ptzOf(0);
    ASSERT_NE(warm, nullptr);
    EXPECT_EQ(warm->release(warm), 0);
    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();
    for (int round = 0; round < 20; ++round) {
        PTZControl* first = ptzOf(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(ptzOf(0), first);
        EXPECT_EQ(first->addRef(first), 0);
        EXPECT_EQ(first->release(first), 0);
        EXPECT_EQ(first->release(first), 0);
        EXPECT_EQ(first->release(first), 0);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(heapInUse(), heap);
    EXPECT_EQ(board.logged("createPTZ OK! chnl 0"), 21);
}

void heardNothing(uint32_t, void*) {}

TEST(PtzControl, ACreationWithoutRoomForItsWaiterUndoesItself)
{
    const Board board = Board::speedDome();
    board.boot();
    // The event server serves sixteen waiters.
    std::vector<Waiter*> waiters(16);
    const WaiterDesc desc{.name = "other", .needEvent = 1, .context = nullptr, .callback = heardNothing};
    for (Waiter*& waiter : waiters)
        ASSERT_EQ(createWaiter(&desc, &waiter), 0);

    PTZControl stale{};
    PTZControl* ptz = &stale;
    const PtzControlDesc control{.channel = 0, .updatePTZ = nullptr, .updatePattern = nullptr, .shutDown = nullptr};
    EXPECT_EQ(createPTZ(&control, &ptz), -1);
    EXPECT_EQ(ptz, nullptr);
    EXPECT_THAT(board.log(), Contains(AllOf(HasSubstr("ERROR  (createPTZ|"), HasSubstr("): createWaiter err!!!\n"))));

    waiters.back()->release(waiters.back());
    waiters.pop_back();
    PTZControl* made = ptzOf(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->release(made), 0);
    for (Waiter* waiter : waiters)
        waiter->release(waiter);
}

TEST(PtzControl, PositionsAndPatternsReachTheCallbacksWithTheLatestZoom)
{
    // The head's stepper driver reports pan 9000 and tilt -1500: the pan-tilt object publishes them.
    const Board board = lensDome();
    fitMotorPtz(board);
    board.writeFile("/var/tmp/3A/pt_cfg.bin", Record{128}.put(0, words({360, 0, 90, negative(-90), 1, 1, 1, 1})));
    board.node(kMotorPtzNode)
        .answer(0x80045000, Record{128}.put(0, words({0, 36000, 0, 18000})))
        .answer(0x80045001, Record{128}.put(0, words({9000, 7500})));
    board.boot();
    ASSERT_EQ(KEL_AdaptNotifyThrStart(0), 0);
    NotifyBndCaps caps{};
    ASSERT_TRUE(waitUntil([&] { return KEL_notifyGetBndCaps(&caps) == 0 && caps.started == 1; }));
    ASSERT_NE(ptzOf(0), nullptr);
    KEL_PanTiltObj* head = panTiltOf(0);
    ASSERT_NE(head, nullptr);

    const Bytes zoom = Record{32}.u32(12, 0x00070123);
    ASSERT_EQ(KEL_updateSthByKey(NOTIFY_KEY_ZOOM, zoom.data(), 32), 0);
    PtPosition position{};
    ASSERT_EQ(head->getAbsPos(head, &position), 0);
    const uint8_t progress[3] = {4, 5, 6};
    ASSERT_EQ(KEL_notifyGetPattern(0, progress), 0);

    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard lock{heard.mutex};
        return heard.positions.size() >= 2 && !heard.patterns.empty();
    }));
    const std::lock_guard lock{heard.mutex};
    EXPECT_EQ(heard.positions.back(), std::make_pair(0U, (Bytes)Record{32}.put(0, hex("28 23 24 fa 23 01"))));
    EXPECT_EQ(heard.patterns.back(), std::make_pair(0U, (Bytes)Record{32}.put(0, hex("04 05 06"))));
}

TEST(PtzControl, UpdatesGoToTheChannelsCallbacksAndAreCheckedForTheirChannel)
{
    const Board board = Board::speedDome();
    board.boot();
    const PtzAbsPos position{.pan = 1, .tilt = 2, .zoom = 3, .reserved = {}};
    EXPECT_EQ(KEL_PtzCtrlUpdatePTZ(0, &position), 0) << "no object yet";
    ASSERT_NE(ptzOf(0), nullptr);

    EXPECT_EQ(KEL_PtzCtrlUpdatePTZ(0, &position), 0);
    EXPECT_EQ(KEL_PtzCtrlUpdatePTZ(6, &position), -1);
    EXPECT_EQ(KEL_PtzCtrlUpdatePTZ(0, nullptr), -1);
    EXPECT_EQ(board.logged("channel or ptzAbsPos is illeagl! channelId is 6"), 1);
    EXPECT_EQ(KEL_PtzCtrlUpdatePattern(6, &position), 0);
    EXPECT_EQ(KEL_PtzCtrlUpdateShutDown(6, 1), 0);
    EXPECT_EQ(KEL_PtzCtrlUpdateShutDown(0, 4), 0);
    // The dome's controller tells the application of a shut-down through its command channel.
    const ViscaCommDesc desc{.createFlag = 0, .channel = 0, .reserved = {}};
    ViscaCommHandle* channel = nullptr;
    ASSERT_EQ(KEL_commViscaInit(&desc, &channel), 0);
    EXPECT_EQ(KEL_notifyAppShutDown(channel, 9), 0);

    // The position table has six channels: an item for a seventh is refused, not written past its end.
    const Bytes item = Record{72}.u32(8, 500).u32(12, 600);
    EXPECT_EQ(KEL_notifyUpdateAbsPositon(6, item.data(), 0, 0), -1);
    EXPECT_EQ(KEL_notifyUpdateSth(0, item.data(), 3, 0), 0);
    EXPECT_EQ(board.logged("don't match Key! msgType is 3"), 1);
    EXPECT_EQ(KEL_notifyUpdateSth(0, item.data(), 0, 0), 0);

    const std::lock_guard lock{heard.mutex};
    EXPECT_EQ(heard.positions.size(), 2U);
    EXPECT_EQ(heard.positions.back(), std::make_pair(0U, (Bytes)Record{32}.put(0, hex("f4 01 58 02"))));
    EXPECT_TRUE(heard.patterns.empty());
    EXPECT_EQ(heard.shutDowns, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 4}, {0, 9}}));
}

} // namespace

namespace {

TEST(PtzControl, ASlaveChipsPositionReachesTheMastersCallbackAsOneRecordOf32Bytes)
{
    const Board board = Board::twoChipCamera();
    board.part<Identity>().setItem(19, PRODUCT_SPEED_DOME);
    setChannelMap(board, {{0, 0, kMasterSoc, 0, PRODUCT_SPEED_DOME}, {1, 1, kSlaveSoc, 0, PRODUCT_SPEED_DOME}});
    board.chip(1).onBoot([] {
        ASSERT_EQ(KEL_notifySlaveXccCreateTsk(), 0);
        std::thread{[] {
            // An item for a subscriber on the master: the slave hands it on as a position of its own.
            const Bytes item = Record{72}.u32(8, 0x00011234).u32(12, 0x00020567);
            KEL_notifyUpdateAbsPositon(0, item.data(), 0, 0);
        }}.detach();
    });
    board.boot();
    ASSERT_NE(ptzOf(0), nullptr);
    ASSERT_EQ(KEL_adapterNotifyMasterInit(), 0);

    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard lock{heard.mutex};
        return !heard.positions.empty();
    }));
    const std::lock_guard lock{heard.mutex};
    EXPECT_EQ(heard.positions[0], std::make_pair(0U, (Bytes)Record{32}.put(0, hex("34 12 67 05"))));
}

} // namespace
