// The simple motor PTZ: its frames against the driver's records, its preset, scan and tour files, the camera module's
// VISCA commands and the position-memory thread's waits.
#include "sim/clock.h"
#include "sim/motion/simple_motor.h"
#include "tests/test.h"

#include <kel/simple_ptz.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <regex>

namespace {

constexpr const char* kTour = "/mnt/mtd/Config/Tour";
constexpr const char* kPresets = "/mnt/mtd/Config/PresetPos";
constexpr const char* kScans = "/mnt/mtd/Config/Scan";
constexpr const char* kCameraLine = "/dev/ttyCameraModule";

MotorCtrlRecord& motorctrlOf()
{
    return *static_cast<MotorCtrlRecord*>(exportedData("motorctrl"));
}

int& exportedInt(const char* name)
{
    return *static_cast<int*>(exportedData(name));
}

/// A control record as the driver takes it.
Bytes control(std::initializer_list<uint32_t> values)
{
    Bytes record = words(values);
    record.resize(24);
    return record;
}

/// The frame in a block of its own length on the heap, so that a read past it is seen.
int writeFrame(const Bytes& frame)
{
    std::vector<uint8_t> block(frame.begin(), frame.end());
    return ptz_write(block.data(), int(block.size()));
}

Bytes preset(uint32_t x, uint32_t y, uint32_t reserved, uint32_t valid)
{
    return words({x, y, reserved, valid});
}

/// The preset file with these records (by number) and every other record zero.
Bytes presetFile(std::initializer_list<std::pair<size_t, Bytes>> records)
{
    Record file{4080};
    for (const auto& [n, record] : records)
        file.put(16 * n, record);
    return file;
}

Bytes storedIn(const Board& board, const char* file)
{
    const std::string content = board.readFile(file);
    return {content.begin(), content.end()};
}

/// Everything that reached the error stream while `body` ran.
template <class Body>
std::string errorsOf(Body body)
{
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

/// The texts on the error stream, each as it stands after its "err: FILE -> simple_ptz, LINE -> N: " line.
std::vector<std::string> complaintsIn(const std::string& errors)
{
    static const std::regex head{"err: FILE -> simple_ptz, LINE -> [0-9]+: \n"};
    std::vector<std::string> texts{std::sregex_token_iterator{errors.begin(), errors.end(), head, -1}, {}};
    if (texts.empty())
        return {};
    EXPECT_EQ(texts.front(), "") << "the stream begins with a complaint";
    texts.erase(texts.begin());
    return texts;
}

} // namespace

TEST(SimplePtz, FramesBecomeTheDriversRecords)
{
    const Board board = simpleMotorHead();
    const MiscMotor& motor = board.part<MiscMotor>();
    board.boot();
    ASSERT_EQ(ptz_open(), 0);

    struct Case {
        const char* what;
        Bytes frame;
        int result;
        std::vector<Bytes> records;
    };
    const Bytes stop = control({18});
    const std::vector<Case> cases{
        {"Pelco-D right at speed 9, capped", hex("ff 01 00 02 3f 00 42"), 0, {control({2, 8, 0})}},
        // A stop is sent on its own, with the speeds, and once more as the end of a move.
        {"Pelco-D stop", hex("ff 01 00 00 00 00 01"), 0, {stop, stop, stop, stop}},
        {"Pelco-D left and up", hex("ff 01 00 0c 38 1c 61"), 0, {control({5, 8, 4})}},
        {"Pelco-D right wins over left, down", hex("ff 01 00 16 0e 15 3a"), 0, {control({10, 2, 3})}},
        {"Pelco-D up wins over down", hex("ff 01 00 18 00 3f 58"), 0, {control({4, 0, 8})}},
        {"Pelco-D zoom: no direction, no stop", hex("ff 01 00 20 07 07 2f"), 0, {control({0, 1, 1})}},
        {"Pelco-D focus near stops the motors but not the lens", hex("ff 01 01 00 00 00 02"), 0, {stop, stop}},
        // 0x20 in the first byte shifts out of Pelco-D's lens bits, but stays in Pelco-P's.
        {"Pelco-D lens bit beyond 8 bits", hex("ff 01 20 00 00 00 21"), 0, {stop, stop, stop, stop}},
        {"Pelco-P lens bit", hex("a0 00 20 00 00 00 af 8f"), 0, {stop, stop}},
        {"Pelco-P right", hex("a0 00 00 02 20 00 af 8d"), 0, {control({2, 4, 0})}},
        {"Pelco extended, unknown", hex("ff 01 00 09 00 01 0b"), -1, {}},
        {"A5 right-up at 62 and 31", hex("a5 01 09 3e 1f"), 0, {control({6, 2, 1})}},
        {"A5 right", hex("a5 01 01 ff 00"), 0, {control({2, 8, 0})}},
        {"A5 left", hex("a5 01 02 1f 1e"), 0, {control({1, 1, 0})}},
        {"A5 down", hex("a5 01 04 00 f8"), 0, {control({8, 0, 8})}},
        {"A5 up", hex("a5 01 08 5d 5d"), 0, {control({4, 3, 3})}},
        {"A5 right-down", hex("a5 01 05 3e 3e"), 0, {control({10, 2, 2})}},
        {"A5 left-down", hex("a5 01 06 3e 3e"), 0, {control({9, 2, 2})}},
        {"A5 left-up", hex("a5 01 0a 3e 3e"), 0, {control({5, 2, 2})}},
        {"A5 stop", hex("a5 01 00 ff ff"), 0, {stop, stop}},
        {"A5 stop from 0x80 on", hex("a5 01 85 00 00"), 0, {stop}},
        {"A5 scan or tour", hex("a5 01 41 00 00"), -1, {}},
        {"a motor PTZ reply", hex("3a 01 51 00 00 00 00 00 8c"), 0, {}},
        {"unknown", hex("12 34 56 78 9a bc"), -1, {}},
        // A frame is read no further than its length.
        {"short A5", hex("a5 01 01 ff"), -1, {}},
        {"short Pelco-D", hex("ff 01 00 02 3f"), -1, {}},
        {"short Pelco-P", hex("a0 00 00 02 20"), -1, {}},
        {"empty", {}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        motorctrlOf() = {};
        motor.node.forgetCalls();
        EXPECT_EQ(writeFrame(c.frame), c.result);
        EXPECT_EQ(motor.controls(), c.records);
    }

    // Commands 3, 7 and 11 to 63 send the record again as it stands.
    motorctrlOf() = {MOTOR_CMD_SCAN, 7, 1, 2, 3, 4};
    motor.node.forgetCalls();
    EXPECT_EQ(writeFrame(hex("a5 01 03 ff ff")), 0);
    EXPECT_EQ(writeFrame(hex("a5 01 3f ff ff")), 0);
    EXPECT_EQ(motor.controls(), std::vector<Bytes>(2, control({16, 7, 1, 2, 3, 4})));
    EXPECT_EQ(board.logged("[libkel] DEBUGrightup\n"), 1);
    EXPECT_EQ(board.logged("[libkel] DEBUGright down\n"), 1);
    EXPECT_EQ(board.logged("[libkel] DEBUGleft up\n"), 1);
}

TEST(SimplePtz, ARefusedRecordFailsTheFrame)
{
    const Board board = simpleMotorHead();
    board.boot();
    ASSERT_EQ(ptz_open(), 0);
    board.part<MiscMotor>().node.refuse(sim::kMotorControl);
    EXPECT_EQ(writeFrame(hex("ff 01 00 02 3f 00 42")), -1);
    EXPECT_EQ(writeFrame(hex("a5 01 01 ff 00")), -1);
    EXPECT_EQ(ptz_stop(), -1);
    EXPECT_EQ(board.logged("): ioctl failed\n"), 3);
    EXPECT_EQ(board.logged("[libkel] ERROR  (ptz_stop|"), 1);
}

TEST(SimplePtz, TheDriversAnswerReachesTheCallerWhereItIsHandedOn)
{
    const Board board = simpleMotorHead();
    board.writeFile(kTour, Bytes(2592));
    board.writeFile(kPresets, presetFile({{3, preset(1, 2, 0, 1)}}));
    board.writeFile(kScans, Record{120}.put(0, words({1, 2, 1, 3, 4, 0})));
    board.boot();
    ASSERT_EQ(ptz_initpreset(), 0);
    ASSERT_EQ(ptz_open(), 0);
    board.part<MiscMotor>().node.on(sim::kMotorControl, 24, [](void*) { return 5; });

    struct Case {
        const char* what;
        std::function<int()> call;
        int result;
    };
    const auto frame = [](const char* bytes) { return [frame = hex(bytes)] { return writeFrame(frame); }; };
    for (const Case& c : std::vector<Case>{
             {"A5 right", frame("a5 01 01 ff 00"), 5},
             {"A5 stop", frame("a5 01 00 00 00"), 5},
             {"A5 record again", frame("a5 01 03 00 00"), 5},
             {"A5 stop from 0x80 on", frame("a5 01 85 00 00"), 0},
             {"Pelco-D stop", frame("ff 01 00 00 00 00 01"), 5},
             {"Pelco-D right", frame("ff 01 00 02 3f 00 42"), 0},
             {"a scan", [] { return ptz_scan(91); }, 5},
             {"a full turn", [] { return ptz_scan(101); }, 5},
             {"a preset", [] { return ptz_gotopreset(3); }, 0},
             {"a stop", [] { return ptz_stop(); }, 0},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.result);
    }
}

TEST(SimplePtz, MakesItsMissingFilesAndKeepsPresetsAcrossReboots)
{
    const Board board = simpleMotorHead();
    const MiscMotor& motor = board.part<MiscMotor>();

    ASSERT_EQ(board.run([&] {
        const std::string errors = errorsOf([] { EXPECT_EQ(ptz_initpreset(), 0); });
        EXPECT_THAT(complaintsIn(errors), ElementsAre("fopen /mnt/mtd/Config/Tour is not exist now creat",
                                                      "fopen /mnt/mtd/Config/PresetPos is not exist now creat",
                                                      "fopen /mnt/mtd/Config/Scan is not exist now creat"));
        EXPECT_EQ(board.readFile(kTour), std::string(2592, '\0'));
        EXPECT_EQ(board.readFile(kPresets), std::string(4080, '\0'));
        EXPECT_EQ(board.readFile(kScans), std::string(120, '\0'));

        ASSERT_EQ(ptz_open(), 0);
        motor.standAt(1000, 2000);
        EXPECT_EQ(ptz_setpreset(0), 0);
        motor.standAt(7, 8);
        EXPECT_EQ(writeFrame(hex("ff 01 00 03 00 c8 cc")), 0); // Pelco's Set Preset 200
        motor.standAt(5, 6);
        EXPECT_EQ(ptz_setpreset(254), 0);
        EXPECT_EQ(board.logged("[libkel] DEBUGpreset[254]x=5 y=6\n"), 1);
    }),
              Ending::Finished);
    const Bytes stored =
        presetFile({{0, preset(1000, 2000, 0, 1)}, {200, preset(7, 8, 0, 1)}, {254, preset(5, 6, 0, 1)}});
    EXPECT_EQ(storedIn(board, kPresets), stored);

    ASSERT_EQ(board.run([&] {
        EXPECT_EQ(ptz_initpreset(), 0);
        EXPECT_EQ(board.logged("[libkel] DEBUG 128 0= 0, 128 1= 0, 3 = 0\n\n"), 1);
        ASSERT_EQ(ptz_open(), 0);
        motor.node.forgetCalls();
        EXPECT_EQ(writeFrame(hex("ff 01 00 07 00 c8 d0")), 0); // Pelco's Go To Preset 200
        EXPECT_EQ(ptz_gotopreset(0), 0);
        EXPECT_EQ(motor.controls(), (std::vector<Bytes>{control({17, 7, 8}), control({17, 1000, 2000})}));
        EXPECT_EQ(board.logged("[libkel] DEBUGpresetnum = 200, value = 000001  init = 0\n"), 1);

        // Pelco's Clear Preset clears the one it names.
        EXPECT_EQ(writeFrame(hex("ff 01 00 05 00 c8 ce")), 0);
        EXPECT_EQ(writeFrame(hex("ff 01 00 05 00 ff 05")), -1);
        const std::string errors = errorsOf([] { EXPECT_EQ(ptz_gotopreset(200), -1); });
        EXPECT_THAT(complaintsIn(errors), Contains("Preset not exist"));
    }),
              Ending::Finished);
    EXPECT_EQ(storedIn(board, kPresets), presetFile({{0, preset(1000, 2000, 0, 1)}, {254, preset(5, 6, 0, 1)}}));

    ASSERT_EQ(board.run([&] {
        EXPECT_EQ(ptz_initpreset(), 0);
        EXPECT_EQ(ptz_clearpreset(), 0);
    }),
              Ending::Finished);
    EXPECT_EQ(board.readFile(kPresets), std::string(4080, '\0'));
}

TEST(SimplePtz, PresetNumbersOutsideTheTableAreRefused)
{
    const Board board = simpleMotorHead();
    const Bytes stored = presetFile({{5, preset(1, 2, 77, 1)}});
    board.writeFile(kPresets, stored);
    board.boot();
    ASSERT_EQ(ptz_initpreset(), 0);
    ASSERT_EQ(ptz_open(), 0);
    const MiscMotor& motor = board.part<MiscMotor>();
    motor.node.forgetCalls();

    std::string errors = errorsOf([] {
        for (const int n : {-1, -128, 255, 1000}) {
            EXPECT_EQ(ptz_setpreset(n), -1) << n;
            EXPECT_EQ(ptz_gotopreset(n), -1) << n;
        }
        EXPECT_EQ(ptz_gotopreset(6), -1);
    });
    EXPECT_THAT(complaintsIn(errors), Contains("preset number out of range"));
    EXPECT_THAT(complaintsIn(errors), Contains("INVALID PRESET NUMBER"));
    EXPECT_THAT(complaintsIn(errors), Contains("Preset not exist"));
    EXPECT_THAT(motor.node.calls(), IsEmpty());

    // A preset stored again keeps its reserved word.
    motor.standAt(3, 4);
    EXPECT_EQ(ptz_setpreset(5), 0);
    EXPECT_EQ(storedIn(board, kPresets), presetFile({{5, preset(3, 4, 77, 1)}}));

    // Without the driver's state nothing is stored.
    motor.node.refuse(sim::kMotorGetState);
    EXPECT_EQ(ptz_setpreset(6), -1);
    EXPECT_EQ(ptz_setscan(81), -1);
    EXPECT_EQ(board.logged("[libkel] ERROR  (ptz_setpreset|"), 1);
}

TEST(SimplePtz, ScansBetweenTheirStoredLimits)
{
    const Board board = simpleMotorHead();
    board.boot();
    ASSERT_EQ(ptz_initpreset(), 0);
    ASSERT_EQ(ptz_open(), 0);
    const MiscMotor& motor = board.part<MiscMotor>();

    motor.standAt(10, 20);
    EXPECT_EQ(ptz_setscan(81), 0);
    motor.standAt(30, 40);
    EXPECT_EQ(ptz_setscan(82), 0);
    // 84 before 83 sets scan 1, with a first limit of zeros.
    motor.standAt(50, 60);
    EXPECT_EQ(ptz_setscan(84), 0);
    motor.standAt(70, 80);
    EXPECT_EQ(ptz_setscan(90), 0);
    const Bytes scanFile =
        Record{120}.put(0, words({10, 20, 1, 30, 40, 0, 0, 0, 1, 50, 60, 0})).put(96, words({0, 0, 1, 70, 80, 0}));
    EXPECT_EQ(storedIn(board, kScans), scanFile);
    EXPECT_EQ(board.logged("[libkel] DEBUGset scan 1\n"), 1);

    motor.setRangeEnd(5000);
    motor.node.forgetCalls();
    EXPECT_EQ(ptz_scan(91), 0);
    EXPECT_EQ(ptz_scan(92), 0);
    EXPECT_EQ(ptz_scan(101), 0);
    EXPECT_EQ(motor.controls(), (std::vector<Bytes>{control({16, 7, 10, 20, 30, 40}), control({16, 7, 0, 0, 50, 60}),
                                                    control({16, 7, 0, 80, 5000, 80})}));

    motor.node.forgetCalls();
    motorctrlOf() = {};
    std::string errors = errorsOf([] {
        EXPECT_EQ(ptz_scan(93), -1);
        EXPECT_EQ(ptz_scan(96), -1);
        EXPECT_EQ(ptz_scan(90), -1);
        EXPECT_EQ(ptz_setscan(80), -1);
        EXPECT_EQ(ptz_setscan(91), -1);
        // Numbers so far below the first that taking it away leaves the int's range.
        EXPECT_EQ(ptz_scan(INT_MIN), -1);
        EXPECT_EQ(ptz_setscan(INT_MIN + 5), -1);
    });
    EXPECT_THAT(complaintsIn(errors), Contains("Scan has not been set"));
    EXPECT_THAT(complaintsIn(errors), Contains("Invalid scan No"));
    EXPECT_THAT(complaintsIn(errors), Contains("INVALID SCAN NUMBER"));
    EXPECT_THAT(motor.node.calls(), IsEmpty());
    // The scan's command and speed stand before the checks.
    EXPECT_EQ(motorctrlOf().command, uint32_t(MOTOR_CMD_SCAN));
    EXPECT_EQ(motorctrlOf().p1, 7U);

    motor.node.refuse(sim::kMotorGetRange);
    errors = errorsOf([] { EXPECT_EQ(ptz_scan(101), -1); });
    EXPECT_THAT(complaintsIn(errors), Contains("Get Information error!"));
}

TEST(SimplePtz, AShortFileLeavesTheOthersLoaded)
{
    const Bytes presets = presetFile({{1, preset(11, 12, 0, 1)}, {9, preset(91, 92, 0, 1)}});
    const Bytes scans = Record{120}.put(0, words({1, 2, 1, 3, 4, 0}));
    struct Case {
        const char* file;
        const char* error;
    };
    for (const Case& c : {Case{kTour, "fread from tour failed"}, Case{kPresets, "fread"}, Case{kScans, "fread"}}) {
        SCOPED_TRACE(c.file);
        const Board board = simpleMotorHead();
        board.writeFile(kTour, Bytes(2592, 0x5a));
        board.writeFile(kPresets, presets);
        board.writeFile(kScans, scans);
        const std::string whole = board.readFile(c.file);
        // Cut short in the middle of preset 9, or of the scan's second limit.
        board.writeFile(c.file, whole.substr(0, c.file == std::string{kPresets} ? 16 * 9 + 8 : 20));
        ASSERT_EQ(board.run([&] {
            const std::string errors = errorsOf([] { EXPECT_EQ(ptz_initpreset(), -1); });
            EXPECT_THAT(complaintsIn(errors), ElementsAre(c.error));
            ASSERT_EQ(ptz_open(), 0);
            board.part<MiscMotor>().standAt(5, 5);
            EXPECT_EQ(ptz_setpreset(2), 0);
            EXPECT_EQ(ptz_setscan(89), 0);
        }),
                  Ending::Finished);
        const Bytes storedPresets = storedIn(board, kPresets);
        const Bytes storedScans = storedIn(board, kScans);
        // What the short file held, and every other file whole, is stored again.
        EXPECT_EQ(slice(storedPresets, 16, 16), preset(11, 12, 0, 1));
        EXPECT_EQ(slice(storedPresets, 32, 16), preset(5, 5, 0, 1));
        EXPECT_EQ(slice(storedPresets, 16 * 9, 8), words({91, 92}));
        EXPECT_EQ(slice(storedPresets, 16 * 9 + 8, 8), c.file == std::string{kPresets} ? words({0, 0}) : words({0, 1}));
        EXPECT_EQ(slice(storedScans, 0, 20), slice(scans, 0, 20));
        EXPECT_EQ(slice(storedScans, 20, 4), c.file == std::string{kScans} ? words({0}) : slice(scans, 20, 4));
        EXPECT_EQ(slice(storedScans, 96, 12), words({5, 5, 0}));
        EXPECT_EQ(board.readFile(kTour).size(), c.file == std::string{kTour} ? 20U : 2592U);
    }
}

TEST(SimplePtz, SendsTheCameraModulesVisca)
{
    const Board board = simpleMotorHead();
    const KeptLine& line = board.attach<KeptLine>(kCameraLine);
    board.boot();
    EXPECT_EQ(ptz_irisup(), -1) << "no line yet";

    const int fd = open(board.path(kCameraLine).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    exportedInt("ptz_fd") = fd;
    EXPECT_EQ(ptz_camstop(), 6);
    EXPECT_EQ(ptz_irisup(), 6);
    EXPECT_EQ(ptz_irisdown(), 6);
    EXPECT_EQ(ptz_focusfar(), 6);
    EXPECT_EQ(ptz_focusnear(), 6);

    const auto writes = line.writes().entries();
    ASSERT_EQ(writes.size(), 6U);
    const std::vector<Bytes> expected{hex("81 01 04 07 00 ff"), hex("81 01 04 08 00 ff"), hex("81 01 04 0b 02 ff"),
                                      hex("81 01 04 0b 03 ff"), hex("81 01 04 08 02 ff"), hex("81 01 04 08 03 ff")};
    for (size_t i = 0; i < writes.size(); ++i)
        EXPECT_EQ(writes[i].data, expected[i]) << i;
    EXPECT_THAT(writes[1].timeMs - writes[0].timeMs, AboutMs(20));
}

TEST(SimplePtz, TheNodeOpensReadsAndCloses)
{
    const Board board = simpleMotorHead();
    board.part<MiscMotor>().standAt(300, 400);
    board.boot();
    uint32_t state[4] = {9, 9, 9, 9};
    EXPECT_EQ(ptz_read(state, sizeof state), -1);
    EXPECT_EQ(exportedInt("motor_fd"), -1);
    EXPECT_EQ(ptz_open(), 0);
    const int fd = exportedInt("motor_fd");
    EXPECT_GE(fd, 1);
    EXPECT_EQ(ptz_open(), 0);
    EXPECT_EQ(exportedInt("motor_fd"), fd);
    EXPECT_EQ(ptz_read(state, sizeof state), 12);
    EXPECT_THAT(state, ElementsAre(0U, 300U, 400U, 9U));
    EXPECT_EQ(ptz_setattribute(nullptr), -1);
    EXPECT_EQ(ptz_destroy(), 0);
    EXPECT_EQ(exportedInt("motor_fd"), -1);
    EXPECT_EQ(ptz_read(state, sizeof state), -1);
    EXPECT_EQ(ptz_close(), 0);
}

TEST(SimplePtz, TheThreadWaits5sThenUpTo45sForTheSelfTest)
{
    struct Case {
        uint64_t selfTestMs;
        size_t polls;
        bool stillTesting;
    };
    for (const Case c : {Case{MiscMotor::kForever, 45, true}, Case{10'500, 7, false}}) {
        SCOPED_TRACE(c.polls);
        const Board board = simpleMotorHead();
        const MiscMotor& motor = board.part<MiscMotor>();
        ASSERT_EQ(board.run([&] {
            motor.selfTest(c.selfTestMs);
            const uint64_t start = nowMs();
            std::string errors = errorsOf([&] {
                ASSERT_EQ(ptz_create(0, 0, 0), 0);
                EXPECT_EQ(ptz_create(0, 0, 0), 0) << "one thread";
                sleepMs(60'000);
            });
            std::vector<uint64_t> polls;
            for (const auto& entry : motor.node.journal().entries())
                if (entry.tag == sim::kMotorGetState)
                    polls.push_back(entry.timeMs - start);
            ASSERT_EQ(polls.size(), c.polls);
            for (size_t i = 0; i < polls.size(); ++i)
                EXPECT_THAT(polls[i], AboutMs(5000 + 1000 * i)) << i;
            const std::vector<std::string> texts = complaintsIn(errors);
            EXPECT_EQ(std::count(texts.begin(), texts.end(), "The Motor is still autotest"), c.stillTesting ? 1 : 0);
            // The position memory's preset lies outside the table, so it restores nothing.
            EXPECT_EQ(std::count(texts.begin(), texts.end(), "INVALID PRESET NUMBER"), 1);
            EXPECT_EQ(board.logged("[libkel] DEBUGpid is "), 1);

            // Nor, after 30 s without a move, does it store one.
            errors = errorsOf([] { sleepMs(40'000); });
            EXPECT_THAT(complaintsIn(errors), Contains("preset number out of range"));
            EXPECT_THAT(motor.controls(), IsEmpty());
            EXPECT_EQ(board.readFile(kPresets), std::string(4080, '\0'));
        }),
                  Ending::Finished);
    }
}

TEST(SimplePtz, WithoutTheNodeTheThreadEnds)
{
    const Board board = Board::ipCamera();
    board.makeFolder("/mnt/mtd/Config");
    board.boot();
    const std::string errors = errorsOf([] {
        EXPECT_EQ(ptz_create(0, 0, 0), 0);
        sleepMs(60'000);
    });
    EXPECT_THAT(complaintsIn(errors), ElementsAre("open motor dev", "fopen /mnt/mtd/Config/Tour is not exist now creat",
                                                  "fopen /mnt/mtd/Config/PresetPos is not exist now creat",
                                                  "fopen /mnt/mtd/Config/Scan is not exist now creat"));
    EXPECT_EQ(board.logged("pid is"), 0);
}
