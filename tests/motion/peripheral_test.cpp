// The dome's peripheral object: which devices get one, the commands that its operations send to the dome's
// micro-controller and what comes back, and the heaters of a dome without one.
#include "sim/core/analog.h"
#include "sim/core/identity.h"
#include "sim/motion/dome_boards.h"
#include "sim/motion/lens_boards.h"
#include "sim/serial/ptz_controller.h"
#include "tests/test.h"

#include <kel/boot_env.h>
#include <kel/net.h>
#include <kel/peripheral.h>

#include <functional>

namespace {

Peripheral* create(uint32_t channel = 0)
{
    const PeripheralDesc desc{.channel = channel, .reserved = {}};
    Peripheral* object = nullptr;
    EXPECT_EQ(createPeripheral(&desc, &object), 0);
    return object;
}

/// What the controller answers to a command: its own irregular bytes.
Bytes answerTo(uint32_t command)
{
    return noise(256, command);
}

} // namespace

TEST(Peripheral, OnlyANetworkSpeedDomeThatIsNotSoldAsACameraGetsOne)
{
    struct Case {
        const char* what;
        std::function<Board()> board;
        uint32_t channel;
        const char* peripheral; ///< The boot parameter, or null.
        int result;
        const char* logged;
    };
    const Case cases[] = {
        {"a network dome", networkDome, 0, nullptr, 0, "object not exit and create"},
        {"the dome on the slave chip", [] { return twoChipDome(); }, 1, nullptr, 0, "object not exit and create"},
        {"no dome among two chips' channels", [] { return twoChipDome(false); }, 1, nullptr, -1,
         "WARN  (createPeripheral|"},
        {"a dome of another sub-category", Board::speedDome, 0, nullptr, -1,
         "only SD using network need to create Peripheral."},
        {"an IP camera", Board::ipCamera, 0, nullptr, -1, "only SD using network need to create Peripheral."},
        {"sell type 0", networkDome, 0, "1:0:0:0:0:0:0:0:0", -1, "sell camera needn't to create Peripheral."},
        {"channel 6", networkDome, 6, nullptr, -1, "desc->channel 6 is so big !"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const Board board = test.board();
        board.run([&] {
            if (test.peripheral) {
                ASSERT_EQ(setBootParameter("peripheral", test.peripheral), 0);
            }
            const PeripheralDesc desc{.channel = test.channel, .reserved = {}};
            Peripheral* object = nullptr;
            EXPECT_EQ(createPeripheral(&desc, &object), test.result);
            EXPECT_EQ(object != nullptr, test.result == 0);
            EXPECT_EQ(board.logged(test.logged), 1);
        });
    }
    const Board board = twoChipDome(false);
    board.run([&] {
        Peripheral* object = nullptr;
        const PeripheralDesc desc{};
        EXPECT_EQ(createPeripheral(&desc, &object), -1);
        EXPECT_EQ(board.logged("can't find a SD channel"), 1);
        EXPECT_EQ(createPeripheral(nullptr, &object), -1);
        EXPECT_EQ(createPeripheral(&desc, nullptr), -1);
        EXPECT_EQ(board.logged("Parameter desc or wrapper is NULL!"), 2);
    });
}

TEST(Peripheral, IsSharedAndCountedAndTheLastReleaseLetsTheChannelGo)
{
    const Board board = networkDome();
    board.boot();

    Peripheral* object = create();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(create(), object);
    EXPECT_EQ(board.logged("object exit and add reference(2) one time!"), 1);
    EXPECT_EQ(object->addRef(object), 0) << "counts nothing";
    EXPECT_EQ(object->release(object), 0);
    EXPECT_EQ(board.logged("release pPeripheralObj!"), 0);
    EXPECT_EQ(object->release(object), 0);
    EXPECT_EQ(board.logged("release pPeripheralObj!"), 1);

    // The slots that the table leaves empty, and the checks that are all that two operations do.
    Peripheral* again = create();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(board.logged("object not exit and create"), 2);
    for (void* empty : {again->reserved7, again->reserved8, again->reserved10, again->reserved44})
        EXPECT_EQ(empty, nullptr);
    int info = 0;
    EXPECT_EQ(again->attachInfo(again, &info), 0);
    EXPECT_EQ(again->detachInfo(again, nullptr), -1);
    EXPECT_EQ(again->setLaserMove(nullptr, nullptr), -1);
    EXPECT_EQ(board.logged("ERROR  (Priph_setLaserMove|"), 1);
    EXPECT_EQ(again->release(again), 0);

    // An object opens the channel twice, for its commands and for its temperature, and its last release closes both:
    // the channel is left as two opens and closes of a user's own leave it. The freed objects are left to the leak
    // checker.
    const ViscaCommDesc desc{};
    ViscaCommHandle* channel = nullptr;
    ASSERT_EQ(KEL_commViscaInit(&desc, &channel), 0);
    const uint32_t before = channel->refCount;
    for (int open = 0; open < 2; ++open) {
        ViscaCommHandle* own = nullptr;
        ASSERT_EQ(KEL_commViscaInit(&desc, &own), 0);
        EXPECT_EQ(KEL_commViscaDeInit(own), 0);
    }
    const uint32_t perObject = channel->refCount - before;
    for (int round = 0; round < 21; ++round) {
        Peripheral* made = create();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->release(made), 0);
    }
    EXPECT_EQ(channel->refCount, before + 22 * perObject);
    EXPECT_EQ(board.logged("release pPeripheralObj!"), 23);
}

TEST(Peripheral, AChannelWithoutACommandChannelGetsNoObjectAndKeepsNone)
{
    const Board board = networkDome();
    board.run([&] {
        // The dome has one channel: channel 3 has no PTZ command channel to open.
        const PeripheralDesc desc{.channel = 3, .reserved = {}};
        for (int attempt = 0; attempt < 2; ++attempt) {
            Peripheral* object = nullptr;
            EXPECT_EQ(createPeripheral(&desc, &object), -1);
            EXPECT_EQ(object, nullptr);
        }
        EXPECT_EQ(board.logged("ERROR  (createPeripheral|"), 2);
        EXPECT_EQ(board.logged("): [createPeripheral] KEL_commViscaInit fail\n"), 2);
        EXPECT_EQ(board.logged("object not exit and create"), 2) << "the failed object was not kept";
        EXPECT_EQ(board.logged("object exit"), 0);
    });
}

TEST(Peripheral, EachOperationIsOneCommandWithItsBytesAndHandsBackItsAnswer)
{
    struct Case {
        const char* slot;
        uint32_t command;
        uint32_t wanted;
        uint32_t timeoutMs;
        Bytes params; ///< From byte 16 of the command.
        std::function<int(Peripheral*, Bytes& out)> call;
        Bytes out; ///< What the caller gets back.
    };
    const Bytes in128 = noise(128, 5);
    const Bytes in72 = noise(72, 6);
    const Bytes in32 = noise(32, 7);
    const Bytes in16 = noise(16, 8);
    const auto sendsBack = [](uint32_t command, size_t from, size_t size) {
        return slice(answerTo(command), from, size);
    };
    const auto as = [](const Bytes& bytes) { return static_cast<const void*>(bytes.data()); };
    const Case cases[] = {
        {"setPtzHeaterParam",
         125,
         0,
         20000,
         in128,
         [&](Peripheral* p, Bytes&) {
             return p->setPtzHeaterParam(p, static_cast<const PeriphHeaterParam*>(as(in128)));
         },
         {}},
        {"setWsWiper",
         112,
         0,
         20000,
         slice(in32, 0, 4),
         [&](Peripheral* p, Bytes&) { return p->setWsWiper(p, static_cast<const uint32_t*>(as(in32))); },
         {}},
        {"getDistance",
         139,
         1,
         10000,
         {},
         [](Peripheral* p, Bytes& out) {
             out.resize(4);
             return p->getDistance(p, 9, reinterpret_cast<uint32_t*>(out.data()));
         },
         sendsBack(139, 0, 4)},
        {"setSwitch",
         115,
         0,
         20000,
         in128,
         [&](Peripheral* p, Bytes&) { return p->setSwitch(p, static_cast<const PeriphRecord128*>(as(in128))); },
         {}},
        {"setSwitchResolution",
         116,
         0,
         20000,
         in128,
         [&](Peripheral* p, Bytes&) {
             return p->setSwitchResolution(p, static_cast<const PeriphRecord128*>(as(in128)));
         },
         {}},
        {"getAdcValue",
         1,
         1,
         5000,
         {},
         [](Peripheral* p, Bytes& out) {
             out.resize(32);
             return p->getAdcValue(p, reinterpret_cast<PeriphAdcValue*>(out.data()));
         },
         sendsBack(1, 0, 32)},
        {"subscribeGPSInfo",
         120,
         0,
         20000,
         words({uint32_t(-3)}),
         [](Peripheral* p, Bytes&) { return p->subscribeGPSInfo(p, -3); },
         {}},
        {"getVoltageStatus",
         121,
         1,
         10000,
         {},
         [](Peripheral* p, Bytes& out) {
             out.resize(1);
             return p->getVoltageStatus(p, out.data());
         },
         sendsBack(121, 0, 1)},
        {"setLaserMove",
         126,
         0,
         20000,
         in32,
         [&](Peripheral* p, Bytes&) { return p->setLaserMove(p, static_cast<const PeriphRecord32*>(as(in32))); },
         {}},
        {"setFineStatus",
         129,
         0,
         20000,
         in32,
         [&](Peripheral* p, Bytes&) { return p->setFineStatus(p, static_cast<const PeriphRecord32*>(as(in32))); },
         {}},
        {"setPtzPowerLevel",
         149,
         0,
         20000,
         in32,
         [&](Peripheral* p, Bytes&) { return p->setPtzPowerLevel(p, static_cast<const PeriphRecord32*>(as(in32))); },
         {}},
        {"setPtzFanStatus",
         123,
         0,
         20000,
         in32,
         [&](Peripheral* p, Bytes&) { return p->setPtzFanStatus(p, static_cast<const PeriphRecord32*>(as(in32))); },
         {}},
        {"getMultiTemperatureValue", 128, 1, 10000, Record{6}.u16(4, 0x0302),
         [](Peripheral* p, Bytes& out) {
             out = Record{36}.u16(0, 0x0302).u16(2, 0xeeee);
             return p->getMultiTemperatureValue(p, reinterpret_cast<PeriphMultiTemperature*>(out.data()));
         },
         join({sendsBack(128, 4, 2), hex("ee ee"), sendsBack(128, 8, 32)})},
        {"setcomParam",
         122,
         0,
         20000,
         in32,
         [&](Peripheral* p, Bytes&) { return p->setcomParam(p, static_cast<const PeriphRecord32*>(as(in32))); },
         {}},
        {"setVideoOutState",
         130,
         0,
         20000,
         words({0x01020304}),
         [](Peripheral* p, Bytes&) { return p->setVideoOutState(p, 0x01020304); },
         {}},
        {"getPowerStatus",
         121,
         1,
         10000,
         {},
         [](Peripheral* p, Bytes& out) {
             out = Bytes(128, 0xee);
             return p->getPowerStatus(p, reinterpret_cast<PeriphPowerStatus*>(out.data()));
         },
         Record{128}.put(0, Bytes(128, 0xee)).put(0, sendsBack(121, 0, 1)).put(64, sendsBack(121, 64, 1))},
        {"getShakeStatus",
         137,
         1,
         10000,
         {},
         [](Peripheral* p, Bytes& out) {
             out.resize(1);
             return p->getShakeStatus(p, out.data());
         },
         sendsBack(137, 0, 1)},
        {"setShakeAttribute",
         138,
         0,
         20000,
         in32,
         [&](Peripheral* p, Bytes&) { return p->setShakeAttribute(p, static_cast<const PeriphRecord32*>(as(in32))); },
         {}},
        {"getRainSensorState",
         141,
         1,
         10000,
         {},
         [](Peripheral* p, Bytes& out) {
             out.resize(4);
             return p->getRainSensorState(p, reinterpret_cast<uint32_t*>(out.data()));
         },
         sendsBack(141, 0, 4)},
        {"getRainbrushPeriod",
         142,
         1,
         10000,
         {},
         [](Peripheral* p, Bytes& out) {
             out.resize(4);
             return p->getRainbrushPeriod(p, reinterpret_cast<uint32_t*>(out.data()));
         },
         sendsBack(142, 0, 4)},
        {"setPtz485Protocol",
         145,
         0,
         20000,
         in16,
         [&](Peripheral* p, Bytes&) { return p->setPtz485Protocol(p, static_cast<const PeriphRecord16*>(as(in16))); },
         {}},
        {"getStatus", 150, 1, 10000, words({7}),
         [](Peripheral* p, Bytes& out) {
             out = Bytes(4, 0xee);
             return p->getStatus(p, 7, out.data());
         },
         join({sendsBack(150, 0, 3), hex("ee")})},
        {"setSpkMode",
         158,
         1,
         500,
         in32,
         [&](Peripheral* p, Bytes&) { return p->setSpkMode(p, static_cast<const PeriphRecord32*>(as(in32))); },
         {}},
        {"getLightValue",
         159,
         1,
         10000,
         {},
         [](Peripheral* p, Bytes& out) {
             out.resize(128);
             return p->getLightValue(p, reinterpret_cast<PeriphLightValue*>(out.data()));
         },
         sendsBack(159, 0, 128)},
        {"setLEDScreenParam",
         162,
         0,
         20000,
         in72,
         [&](Peripheral* p, Bytes&) { return p->setLEDScreenParam(p, static_cast<const PeriphRecord72*>(as(in72))); },
         {}},
        {"getBatteryStatus",
         168,
         1,
         20000,
         {},
         [](Peripheral* p, Bytes& out) {
             out.resize(128);
             return p->getBatteryStatus(p, reinterpret_cast<PeriphRecord128*>(out.data()));
         },
         sendsBack(168, 0, 128)},
        {"usbPowerManager",
         173,
         0,
         20000,
         in32,
         [&](Peripheral* p, Bytes&) { return p->usbPowerManager(p, static_cast<const PeriphRecord32*>(as(in32))); },
         {}},
        {"setMicMode",
         174,
         0,
         20000,
         in32,
         [&](Peripheral* p, Bytes&) { return p->setMicMode(p, static_cast<const PeriphRecord32*>(as(in32))); },
         {}},
        {"setPowerLightStatus",
         175,
         0,
         20000,
         in32,
         [&](Peripheral* p, Bytes&) { return p->setPowerLightStatus(p, static_cast<const PeriphRecord32*>(as(in32))); },
         {}},
        {"setWindowHeaterParam",
         180,
         0,
         20000,
         in32,
         [&](Peripheral* p, Bytes&) {
             return p->setWindowHeaterParam(p, static_cast<const PeriphWindowHeater*>(as(in32)));
         },
         {}},
        {"getWakeUpInfo",
         177,
         1,
         20000,
         {},
         [](Peripheral* p, Bytes& out) {
             out.resize(32);
             return p->getWakeUpInfo(p, reinterpret_cast<PeriphRecord32*>(out.data()));
         },
         sendsBack(177, 0, 32)},
        {"getLasterState",
         178,
         1,
         20000,
         {},
         [](Peripheral* p, Bytes& out) {
             out.resize(1);
             return p->getLasterState(p, out.data());
         },
         sendsBack(178, 0, 1)},
        {"getMcuTime",
         179,
         1,
         10000,
         {},
         [](Peripheral* p, Bytes& out) {
             out.resize(16);
             return p->getMcuTime(p, reinterpret_cast<PeriphRecord16*>(out.data()));
         },
         sendsBack(179, 0, 16)},
        {"getNetSwitchStatus",
         181,
         1,
         20000,
         {},
         [](Peripheral* p, Bytes& out) {
             out.resize(8);
             return p->getNetSwitchStatus(p, reinterpret_cast<uint32_t*>(out.data()),
                                          reinterpret_cast<uint32_t*>(out.data() + 4));
         },
         sendsBack(181, 0, 8)},
        {"getTemperatureValue",
         107,
         1,
         10000,
         {},
         [](Peripheral* p, Bytes& out) {
             out.resize(4);
             return p->getTemperatureValue(p, reinterpret_cast<int32_t*>(out.data()));
         },
         sendsBack(107, 8, 4)},
    };

    const Board board = networkDome();
    auto& controller = board.part<PtzController>();
    for (const Case& test : cases)
        controller.answer(test.command, answerTo(test.command));
    board.boot();
    Peripheral* object = create();
    ASSERT_NE(object, nullptr);

    for (const Case& test : cases) {
        SCOPED_TRACE(test.slot);
        const size_t before = controller.commands().size();
        Bytes out;
        EXPECT_EQ(test.call(object, out), 0);
        ASSERT_TRUE(waitUntil([&] { return controller.commands().size() == before + 1; }));
        EXPECT_EQ(controller.commands().back(),
                  Record{648}.u32(0, test.command).u32(4, test.wanted).u32(8, test.timeoutMs).put(16, test.params));
        EXPECT_EQ(out, test.out);
    }
    EXPECT_EQ(board.logged("MCU_PanTiltSubscribeGPSInfo: enable -3"), 1);
}

TEST(Peripheral, TheStatesThatThePtzControlPublishesAreReadAndNotAsked)
{
    const Board board = networkDome();
    auto& controller = board.part<PtzController>();
    board.boot();
    Peripheral* object = create();
    ASSERT_NE(object, nullptr);

    // Nothing published yet: the readers fail, each under its own name, and the set status says so at info level.
    PtzSwitchStatus switches{};
    PtzSetStatus setStatus{};
    EXPECT_EQ(object->getSwitch(object, &switches), -1);
    EXPECT_EQ(board.logged("ERROR  (Priph_getSwitch|"), 1);
    EXPECT_EQ(object->getPtzSetStatus(object, &setStatus), -1);
    EXPECT_EQ(board.logged("[libkel] getPtzSetStatus fail,status=-1"), 1);

    const ViscaCommDesc desc{};
    ViscaCommHandle* channel = nullptr;
    ASSERT_EQ(KEL_commViscaInit(&desc, &channel), 0);
    const Bytes switchBytes = noise(sizeof(PtzSwitchStatus), 11);
    const Bytes northBytes = noise(sizeof(PtzNorthPosition), 12);
    const Bytes setBytes = noise(sizeof(PtzSetStatus), 13);
    ASSERT_EQ(KEL_updateSwitchStatus(channel, reinterpret_cast<const PtzSwitchStatus*>(switchBytes.data()), 1000), 0);
    ASSERT_EQ(KEL_updateNorthPosition(channel, reinterpret_cast<const PtzNorthPosition*>(northBytes.data()), 1000), 0);
    ASSERT_EQ(KEL_updatePtzSetStatus(channel, reinterpret_cast<const PtzSetStatus*>(setBytes.data()), 1000), 0);

    PtzNorthPosition north{};
    EXPECT_EQ(object->getSwitch(object, &switches), 0);
    EXPECT_EQ(bytesAt(&switches, sizeof switches), switchBytes);
    EXPECT_EQ(object->getNorthPosition(object, &north), 0);
    EXPECT_EQ(bytesAt(&north, sizeof north), northBytes);
    EXPECT_EQ(object->getPtzSetStatus(object, &setStatus), 0);
    EXPECT_EQ(bytesAt(&setStatus, sizeof setStatus), setBytes);
    EXPECT_THAT(controller.commands(), IsEmpty());
    EXPECT_EQ(KEL_commViscaDeInit(channel), 0);
    EXPECT_EQ(object->release(object), 0);
}

TEST(Peripheral, ASilentOrFailingMicroControllerGivesMinusOneAtItsTimeOut)
{
    const Board board = networkDome();
    board.part<PtzController>().ignore(158).ignore(181).ignore(168).ignore(1).answer(177, answerTo(177), 4);
    board.boot();
    Peripheral* object = create();
    ASSERT_NE(object, nullptr);

    const PeriphRecord32 mode{};
    const Stopwatch watch;
    EXPECT_EQ(object->setSpkMode(object, &mode), -1);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(500));

    // These two hand back what the record holds whatever the send gave: zeros, when nothing came.
    uint32_t words[2] = {0xeeeeeeee, 0xeeeeeeee};
    const Stopwatch longer;
    EXPECT_EQ(object->getNetSwitchStatus(object, &words[0], &words[1]), -1);
    EXPECT_THAT(longer.elapsedMs(), AboutMs(20000));
    EXPECT_EQ(bytesAt(words, 8), Bytes(8));
    Bytes battery(128, 0xee);
    EXPECT_EQ(object->getBatteryStatus(object, reinterpret_cast<PeriphRecord128*>(battery.data())), -1);
    EXPECT_EQ(battery, Bytes(128));

    // A result from the micro-controller is a failure, and the caller's record stays as it was.
    Bytes wakeUp(32, 0xee);
    EXPECT_EQ(object->getWakeUpInfo(object, reinterpret_cast<PeriphRecord32*>(wakeUp.data())), -1);
    EXPECT_EQ(wakeUp, Bytes(32, 0xee));
    EXPECT_EQ(board.logged("ERROR  (Priph_getWakeUpInfo|"), 1);

    // The ADC reading waits 5 s, and its failure is only a debug line.
    PeriphAdcValue adc{};
    const Stopwatch adcWatch;
    EXPECT_EQ(object->getAdcValue(object, &adc), -1);
    EXPECT_THAT(adcWatch.elapsedMs(), AboutMs(5000));
    EXPECT_EQ(board.logged("[libkel] DEBUGCMD_GET_ADC_PARAMS error = -1\n"), 1);
    EXPECT_EQ(board.logged("ERROR  (Priph_getAdcValue|"), 0);
}

TEST(Peripheral, TheSwitchStatusTellsTheLinkAndNeverMistakesAFailureForIt)
{
    // The customer flag's bit 0 puts the network switch behind the dome's micro-controller.
    constexpr char kSwitchBehindMcu[] = "1:0:0:0:0:0:0:0:1:0:0:0:0:0:0:0:1";
    struct Case {
        const char* what;
        std::function<void(const Board&)> controller;
        int status;
    };
    const Case cases[] = {
        {"bit 0 clear",
         [](const Board& b) {
             b.part<PtzController>().answer(181, words({5, 0xfffffffe}));
         },
         1},
        {"bit 0 set",
         [](const Board& b) {
             b.part<PtzController>().answer(181, words({0, 1}));
         },
         0},
        {"a silent controller", [](const Board& b) { b.part<PtzController>().ignore(181); }, -1},
        {"a failing controller",
         [](const Board& b) {
             b.part<PtzController>().answer(181, words({0, 0}), 2);
         },
         -1},
        {"no micro-controller", [](const Board& b) { fitMotorPtz(b); }, -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const Board board = networkDome();
        test.controller(board);
        board.run([&] {
            ASSERT_EQ(setBootParameter("peripheral", kSwitchBehindMcu), 0);
            EXPECT_EQ(Priph_getSwitchStatus(), test.status);
            EXPECT_EQ(mii_diag("eth0"), test.status);
        });
    }
    const Board camera = Board::ipCamera();
    camera.run([&] {
        EXPECT_EQ(Priph_getSwitchStatus(), -1);
        EXPECT_EQ(camera.logged("ERROR  (Priph_getSwitchStatus|"), 1);
    });
}

TEST(Peripheral, MobileNetworkPowerGoesThroughChannelZerosObject)
{
    const Board board = networkDome();
    auto& controller = board.part<PtzController>();
    board.boot();

    EXPECT_EQ(Priph_PowerManager_4G(2, 7), 0);
    ASSERT_TRUE(waitUntil([&] { return controller.commands().size() == 1; }));
    EXPECT_EQ(controller.commands()[0], Record{648}.u32(0, 173).u32(8, 20000).put(16, hex("02 07")));

    // Each call keeps the reference that it took.
    EXPECT_EQ(Priph_PowerManager_4G(0, 1), 0);
    EXPECT_NE(create(), nullptr);
    EXPECT_EQ(board.logged("object exit and add reference(3) one time!"), 1);
}

namespace {

constexpr char kHeaterDome[] = "DEMO-HEATER-DOME-B";

/// A dome whose head the main chip drives, so that its object has no micro-controller.
Board domeWithoutMcu(const char* product = kHeaterDome)
{
    const Board board = networkDome();
    board.part<Identity>().setName(product);
    fitMotorPtz(board);
    return board;
}

int setWindowHeater(Peripheral* object, uint8_t percent)
{
    const PeriphWindowHeater heater{.percent = percent, .reserved = {}};
    return object->setWindowHeaterParam(object, &heater);
}

/// The switches since the first, with their times from it.
std::vector<LineSwitch> fromFirst(std::vector<LineSwitch> switches)
{
    const uint64_t start = switches.empty() ? 0 : switches.front().atMs;
    for (LineSwitch& each : switches)
        each.atMs -= start;
    return switches;
}

} // namespace

TEST(Peripheral, MobileNetworkPowerFailsWithoutTheObjectOrItsOperation)
{
    const Board camera = Board::ipCamera();
    camera.run([&] {
        EXPECT_EQ(Priph_PowerManager_4G(1, 1), -1);
        EXPECT_EQ(camera.logged("): createPeripheral failed!\n"), 1);
    });

    const Board board = domeWithoutMcu();
    board.run([&] {
        EXPECT_EQ(Priph_PowerManager_4G(1, 1), -1);
        EXPECT_EQ(board.logged("ERROR  (Priph_PowerManager_4G|"), 1);
        EXPECT_EQ(board.logged("): periph->usbPowerManager is NULL \n"), 1);
        EXPECT_THAT(lineSwitches(board), IsEmpty());
    });
}

TEST(Peripheral, WithoutMicroControllerOnlyTheMainChipsDevicesAreServed)
{
    const Board board = domeWithoutMcu();
    board.boot();
    Peripheral* object = create();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->release, nullptr);
    EXPECT_EQ(object->addRef, nullptr);
    EXPECT_EQ(object->getNetSwitchStatus, nullptr);
    EXPECT_NE(object->getAdcValue, nullptr);
    EXPECT_NE(object->getLightValue, nullptr);

    PeriphHeaterParam heater{};
    heater.on = 1;
    EXPECT_EQ(object->setPtzHeaterParam(object, &heater), 0);
    heater.on = 2;
    EXPECT_EQ(object->setPtzHeaterParam(object, &heater), 0);
    const std::vector<LineSwitch> switches = lineSwitches(board);
    ASSERT_EQ(switches.size(), 2U);
    EXPECT_EQ(switches[0].line, kHeaterLine);
    EXPECT_EQ(switches[0].on, 1U);
    EXPECT_EQ(switches[1].on, 0U);
}

TEST(Peripheral, WithoutMicroControllerTheAdcValueIsChannelZerosState)
{
    const Board board = domeWithoutMcu();
    board.part<Adc>().describe({Record{64}.u32(20, 1)}).states[0] = 1234;
    board.run([&] {
        Peripheral* object = create();
        ASSERT_NE(object, nullptr);
        PeriphAdcValue value{};
        EXPECT_EQ(object->getAdcValue(object, &value), 0);
        EXPECT_EQ(value.value, 1234U);
        EXPECT_EQ(board.logged("[libkel] In Priph_getAdcValue, the ADC value is 1234 \n "), 1);
    });

    // A board without the ADC channel cannot be read: -1, and nothing sent anywhere else.
    const Board bare = domeWithoutMcu();
    bare.run([&] {
        Peripheral* object = create();
        ASSERT_NE(object, nullptr);
        PeriphAdcValue value{.value = 7, .reserved = {}};
        EXPECT_EQ(object->getAdcValue(object, &value), -1);
        EXPECT_EQ(bare.logged("the ADC value is"), 0);
    });
}

TEST(Peripheral, TheWindowHeaterIsOnForTheDutysShareOfEachPeriod)
{
    const struct {
        uint8_t duty;
        std::vector<LineSwitch> switches; ///< Over two periods and a half.
    } cases[] = {
        {50, {{0, 23, 1}, {5100, 23, 0}, {10100, 23, 1}, {15200, 23, 0}, {20200, 23, 1}}},
        {100, {{0, 23, 1}, {10100, 23, 1}, {20200, 23, 1}}},
        {150, {{0, 23, 1}, {10100, 23, 1}, {20200, 23, 1}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(int(test.duty));
        const Board board = domeWithoutMcu();
        board.run([&] {
            Peripheral* object = create();
            ASSERT_NE(object, nullptr);
            ASSERT_EQ(setWindowHeater(object, test.duty), 0);
            EXPECT_EQ(setWindowHeater(object, test.duty), 0) << "the running thread takes the duty";
            sleepMs(25250);
            EXPECT_EQ(fromFirst(lineSwitches(board)), test.switches);

            // The thread has stopped before the line goes off, and nothing switches it on again.
            ASSERT_EQ(setWindowHeater(object, 0), 0);
            sleepMs(30000);
            const std::vector<LineSwitch> after = fromFirst(lineSwitches(board));
            ASSERT_EQ(after.size(), test.switches.size() + 1);
            EXPECT_EQ(after.back().on, 0U);
            EXPECT_EQ(board.logged("Create KEL_heaterDemistThr ok!"), 1);
            EXPECT_EQ(board.logged("Delete thr KEL_heaterDemistThr ok!"), 1);
        });
    }
}

TEST(Peripheral, AHeaterSwitchThatFailsCountsAsMadeAndIsNotRetriedEachStep)
{
    const Board board = domeWithoutMcu();
    refuseLineSwitches(board);
    board.run([&] {
        Peripheral* object = create();
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(setWindowHeater(object, 50), 0);
        sleepMs(10050);
        // On at step 0 and off at step 51 of the period: two attempts, each logged by the thread.
        EXPECT_EQ(board.logged("ERROR  (KEL_heaterDemistThr|"), 2);
        EXPECT_EQ(board.logged("KEL_heaterDemistThr,KEL_miscIoctl fail ret="), 2);
        EXPECT_EQ(setWindowHeater(object, 0), -1) << "the line could not be switched off";
        EXPECT_EQ(board.logged("Delete thr KEL_heaterDemistThr ok!"), 1);
    });
}

TEST(Peripheral, AWindowHeaterAtZeroGoesOffAtOnceAndAWrongProductSwitchesNothing)
{
    const Board board = domeWithoutMcu();
    board.run([&] {
        Peripheral* object = create();
        ASSERT_NE(object, nullptr);
        const Stopwatch watch;
        EXPECT_EQ(setWindowHeater(object, 0), 0);
        EXPECT_THAT(watch.elapsedMs(), AboutMs(0));
        ASSERT_EQ(lineSwitches(board).size(), 1U);
        EXPECT_EQ(lineSwitches(board)[0].on, 0U);
        EXPECT_EQ(board.logged("heater closed by OldHeater!"), 1);
        EXPECT_EQ(board.logged("KEL_heaterDemistThr ok!"), 0);
    });

    const Board other = domeWithoutMcu("DEMO-SPEED-DOME");
    other.run([&] {
        Peripheral* object = create();
        ASSERT_NE(object, nullptr);
        const PeriphHeaterParam heater{};
        EXPECT_EQ(object->setPtzHeaterParam(object, &heater), -1);
        EXPECT_EQ(setWindowHeater(object, 50), -1);
        EXPECT_EQ(other.logged("wrong productName!"), 2);
        EXPECT_EQ(other.logged("window_heat_percent:50"), 1);
        sleepMs(1000);
        EXPECT_THAT(lineSwitches(other), IsEmpty());
    });
}

TEST(Peripheral, TheDomeOnASlaveChipIsReachedThroughItsChannel)
{
    const Board board = twoChipDome();
    board.chip(1).part<PtzController>().answer(181, words({3, 1}));
    board.boot();
    Peripheral* object = create(1);
    ASSERT_NE(object, nullptr);

    uint32_t first = 0;
    uint32_t second = 0;
    EXPECT_EQ(object->getNetSwitchStatus(object, &first, &second), 0);
    EXPECT_EQ(first, 3U);
    EXPECT_EQ(second, 1U);
    EXPECT_EQ(board.chip(1).part<PtzController>().commands().size(), 1U);

    // An object that has lost its private part is refused under the operation's name.
    Peripheral stray = *object;
    stray.priv = nullptr;
    EXPECT_EQ(stray.getNetSwitchStatus(&stray, &first, &second), -1);
    EXPECT_EQ(board.logged("ERROR  (Priph_getNetSwitchStatus|"), 1);
    EXPECT_EQ(board.logged("thiz->priv is NULL"), 1);
    EXPECT_EQ(object->release(object), 0);
}
