/*
 * Tests the face board object, a table of function pointers over many device nodes, on simulated
 * door stations, domes and IP cameras. What a create opens depends on the product's identity, its
 * boot parameter and the driver's capabilities, so tests set these before creating the board. On
 * some door stations the first create also starts a brightness thread, which samples the ISP or a
 * light sensor and publishes into the exported gBrightness; it outlives the object and is not
 * started twice. Domes may instead route their alarms through the PTZ controller. Failed creates
 * must give back every descriptor they opened.
 */
#include "tests/test.h"

#include "sim/core/analog.h"
#include "sim/core/video_config.h"
#include "sim/peripherals/face_board.h"
#include "sim/ready_made.h"
#include "sim/serial/mcu_chip.h"
#include "sim/serial/ptz_controller.h"
#include "sim/video/binder_peer.h"

#include <kel/boot_env.h>
#include <kel/face_board.h>
#include <kel/product.h>
#include <kel/video_input.h>

#include <dirent.h>
#include <memory>
#include <thread>

namespace {

constexpr uint32_t kFaceBoardInput = 0xc0044d10;
constexpr uint32_t kMcuFaceBoardState = 0xc0044d03;
// The value of a request's second word that marks it as a status request, the only kind that uses
// up a scripted brightness.
constexpr uint32_t kStatusType = 9;
constexpr size_t kIspMessage = 136;
/// A peripheral description whose alarm field, the tenth, declares no inputs and two outputs.
constexpr char kTwoOutputs[] = "1:0:0:0:0:0:0:0:0:02";

// Opens the video input that the brightness thread needs for reaching the ISP. Null stands for a
// failed create.
VideoInput* create(unsigned channel)
{
    VideoInputDesc desc{.channel = channel};
    VideoInput* object = nullptr;
    return createVideoInput(&desc, &object) == 0 ? object : nullptr;
}

Board doorStation()
{
    return *Board::named("door-station");
}

constexpr size_t kProductInfo = offsetof(HwidInfo, productInfo);
/// The product information's second word that lets a door station on SoC 53 keep the brightness.
constexpr uint16_t kKeepsBrightness = 56;

/// The ready-made door station, on SoC 53, with the product information that starts the brightness thread.
Board brightDoorStation()
{
    const Board board = doorStation();
    // The product information is a row of 16-bit words, so the second one starts two bytes in.
    board.part<Identity>().record.u16(kProductInfo + 2, kKeepsBrightness);
    return board;
}

// Turns the result code into a pointer, so that tests can compare a failed create with null.
FaceBoard* createBoard()
{
    const uint32_t desc = 0;
    FaceBoard* board = nullptr;
    return createFaceBoard(&desc, &board) == 0 ? board : nullptr;
}

size_t threadCount()
{
    size_t count = 0;
    // Linux lists one directory per thread here; the entries "." and ".." are skipped. A folder
    // that cannot be opened counts as 0.
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(tasks);
    }
    return count;
}

/// Releases the face board at the end of the test's scope.
struct Releaser {
    void operator()(FaceBoard* face) const { face->release(face); }
};
using HeldBoard = std::unique_ptr<FaceBoard, Releaser>;

HeldBoard holdBoard()
{
    return HeldBoard{createBoard()};
}

// A reference into the library's own exported variable, so a test can both watch what the thread
// publishes and set the value itself.
uint32_t& brightness()
{
    return *static_cast<uint32_t*>(exportedData("gBrightness"));
}

/// An ISP that answers each status request with the next brightness of a sequence that the test lays down before the
/// board starts, the last one for ever after, and counts them.
class SceneBrightness {
public:
    explicit SceneBrightness(const Board& board)
        : isp_{board, kIspBinder}, shared_{board.storage("scene-brightness", sizeof(Shared))}
    {
        board.part<VideoConfig>().input(0).words.u32(16, 0x4000);
        auto* shared = reinterpret_cast<Shared*>(shared_.data());
        // The handler captures the pointer to the shared block and not this object, so it depends
        // only on storage that the board owns.
        isp_.answer([shared](ByteView request) {
            Record reply{kIspMessage};
            // The reply echoes the request's first 8 bytes and carries the brightness at byte 8.
            // Other requests get the echo alone and are not counted.
            reply.put(0, slice(request, 0, 8));
            if (u32At(request, 4) == kStatusType) {
                // The addition returns the old count, so the first request gets values[0], and the
                // minimum then holds the index at the last value. At least one value must have
                // been appended: with a count of 0 the subtraction would wrap round and limit
                // nothing.
                const uint32_t next = std::atomic_ref<uint32_t>{shared->answered}.fetch_add(1);
                reply.u8(8, shared->values[std::min(next, shared->count - 1)]);
            }
            return std::vector<BinderPeer::Answer>{{reply}};
        });
    }

    /// Appends `times` samples of `value`.
    SceneBrightness& then(uint8_t value, uint32_t times = 1)
    {
        // Writes plainly, without atomics, which is why the sequence must be complete before
        // anything asks for it. The array takes 256 values and is not checked; the longest
        // sequence here has 89.
        Shared& shared = *reinterpret_cast<Shared*>(shared_.data());
        for (uint32_t at = 0; at < times; ++at)
            shared.values[shared.count++] = value;
        return *this;
    }

    uint32_t answered() const
    {
        // Read atomically because the handler may be adding to the counter at the same moment.
        return std::atomic_ref<uint32_t>{reinterpret_cast<Shared*>(shared_.data())->answered}.load();
    }

private:
    // Nothing here sets the two counters, so they rely on storage that starts out as zeros.
    struct Shared {
        uint32_t answered;
        uint32_t count;
        uint8_t values[256];
    };

    BinderPeer isp_;
    std::span<uint8_t> shared_;
};

} // namespace

TEST(FaceBoard, ADoorStationWhoseInputReadFailsAnswersTheBrightnessEveryTenthTime)
{
    const Board board = doorStation();
    // No brightness thread: the test sets the value itself.
    board.part<Identity>().setItem(HWID_SUB_CATEGORY, 3);
    board.node(kMiscNode).refuse(kFaceBoardInput);
    board.boot();
    FaceBoard* face = createBoard();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(board.logged("no brighnessThread.\n"), 1);
    brightness() = 57;

    // Nine failures and then an answer, twice over: the second round shows that the count of
    // failures starts again after the tenth.
    for (int round = 0; round < 2; ++round) {
        for (int failure = 1; failure < 10; ++failure) {
            FaceBoardInput input{};
            EXPECT_EQ(face->read(face, &input), -1) << failure;
        }
        FaceBoardInput input{};
        ASSERT_EQ(face->read(face, &input), 0);
        EXPECT_EQ(input.kind, 512U);
        EXPECT_EQ(input.value, 57U);
    }
    EXPECT_EQ(board.logged("Return brightness : 57 \n"), 2);

    // Once the driver answers, its own kind and value are handed on and the brightness is no
    // longer substituted.
    board.node(kMiscNode).answer(kFaceBoardInput, words({3, 1}));
    FaceBoardInput input{};
    ASSERT_EQ(face->read(face, &input), 0);
    EXPECT_EQ(input.kind, 3U);
    EXPECT_EQ(input.value, 1U);
    EXPECT_EQ(face->read(face, nullptr), -1);
    EXPECT_EQ(face->release(face), 0);
}

TEST(FaceBoard, AnIpCameraMeasuresTheBrightnessOnItsLightSensor)
{
    struct Case {
        uint32_t type;
        uint32_t reading;
        uint32_t value;
    };
    // Type 4 scales the reading to a percentage of 2^32 and rounds: 21474837 is just over half a
    // percent and gives 1, and 2147483648 gives 50. The largest reading of type 5 gives 99, not
    // 100. Type 1 knows two readings: 0 gives 1 and 1 gives 100, while 7 gives 0.
    const Case cases[] = {
        {4, 0, 0}, {4, 42949673, 1}, {4, 21474837, 1}, {4, 2147483648U, 50}, {5, 4294967295U, 99},
        {1, 0, 1}, {1, 1, 100},      {1, 7, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.type << " " << test.reading);
        const Board board = Board::ipCamera();
        board.part<FaceBoardParts>();
        // The sensor's type is the word at offset 20 of its description; the reading itself is
        // kept in the state of the same index.
        Adc& adc = board.part<Adc>().describe({Record{64}.u32(20, test.type)});
        adc.states[0] = test.reading;
        board.run([&] {
            FaceBoard* face = createBoard();
            ASSERT_NE(face, nullptr);
            // On an IP camera the caller asks for the brightness by passing kind 512 in. The value
            // starts at 0xeeee so that an untouched field cannot pass for a result.
            FaceBoardInput input{.kind = 512, .value = 0xeeee};
            ASSERT_EQ(face->read(face, &input), 0);
            EXPECT_EQ(input.value, test.value);
            EXPECT_EQ(face->release(face), 0);
        });
    }

    // The same camera with no sensor described: the read must fail and log a single error, instead
    // of reporting a brightness of 0.
    const Board board = Board::ipCamera();
    board.part<FaceBoardParts>();
    board.boot();
    const HeldBoard held = holdBoard();
    FaceBoard* face = held.get();
    FaceBoardInput input{.kind = 512, .value = 0};
    EXPECT_EQ(face->read(face, &input), -1);
    EXPECT_EQ(board.logged("No faceBoardPhotoCell !!!\n"), 1);
    EXPECT_EQ(board.logged("ERROR  (FACEBOARD_read|"), 1);
}

TEST(FaceBoard, TheBrightnessThreadTakesASmallStepAtOnceAndALargeOneOnlyOnceTwentyFreshSamplesAgree)
{
    const Board board = brightDoorStation();
    SceneBrightness scene{board};
    // The samples one attempt at a large step takes: 20 at the new level, then 20 fresh ones that
    // must agree, 40 in all.
    constexpr uint32_t kAttempt = 1 + 19 + 1 + 19;
    // A step from 40 to 42 is small and needs one sample. Three samples of 42 follow so that the
    // jump starts at a known count, 8.
    scene.then(40, 5).then(42, 3);
    // A jump whose fresh samples do not agree, and then one whose do.
    scene.then(60, 20).then(61).then(60, 19);
    scene.then(60, 20).then(60).then(60, 19);
    scene.then(60);
    board.boot();
    // The video input must exist before the thread starts, or the thread would begin by retrying
    // and the sample counts below would no longer hold.
    ASSERT_NE(create(0), nullptr);
    const HeldBoard held = holdBoard();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(board.logged("brighnessThread create ok\n"), 1);

    ASSERT_TRUE(waitUntil([&] { return scene.answered() >= 5; }));
    EXPECT_EQ(brightness(), 40U);
    ASSERT_TRUE(waitUntil([&] { return scene.answered() >= 6; }));
    EXPECT_EQ(brightness(), 42U);
    // After 48 answers the first attempt is over. Its fresh samples held one 61 among the 60s, so
    // the brightness must still be 42.
    ASSERT_TRUE(waitUntil([&] { return scene.answered() >= 8 + kAttempt; }));
    EXPECT_EQ(brightness(), 42U);
    ASSERT_TRUE(waitUntil([&] { return brightness() == 60; }));
    // The exact count, 8 + 2 * 40 = 88, proves that the second attempt took a complete set of
    // samples and did not reuse those of the first.
    EXPECT_EQ(scene.answered(), 8 + 2 * kAttempt);

    // A second face board starts no second thread.
    const HeldBoard second = holdBoard();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(board.logged("brighnessThread create ok\n"), 1);
}

TEST(FaceBoard, TheBrightnessThreadEndsWhereTheLightTypeSwitchesItself)
{
    const Board board = brightDoorStation();
    SceneBrightness scene{board};
    scene.then(40);
    // Byte 29 of the lighting record is the switch whose value the thread's log line repeats
    // before it exits.
    board.part<VideoConfig>().input(0).lighting.u8(29, 1);
    board.boot();
    ASSERT_NE(create(0), nullptr);
    const HeldBoard held = holdBoard();
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(waitUntil([&] { return board.logged("lightAutoTypeSwitch is :1 exit getBrightness\n") == 1; }));
    // A thread that had kept running would ask the ISP within this second; the count of 0 then
    // shows that it ended before its first sample.
    sleepMs(1000);
    EXPECT_EQ(scene.answered(), 0U);
}

TEST(FaceBoard, WithoutAVideoInputTheThreadKeepsTryingAndFollowsALightSensor)
{
    const Board board = brightDoorStation();
    // The type 1 channel at index 0 comes first, yet the thread follows the type 4 channel at
    // index 1: 1073741824 is a quarter of 2^32, which gives 25.
    Adc& adc = board.part<Adc>().describe({Record{64}.u32(20, 1), Record{64}.u32(20, 4)});
    adc.states[1] = 1073741824;
    board.boot();
    const HeldBoard held = holdBoard();
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(waitUntil([&] { return brightness() == 25; }));
}

TEST(FaceBoard, WithoutAVideoInputOrALightSensorTheThreadWaitsForTheVideoInput)
{
    const Board board = brightDoorStation();
    SceneBrightness scene{board};
    scene.then(40);
    board.boot();
    const HeldBoard held = holdBoard();
    ASSERT_NE(held, nullptr);
    // Three lines show that the thread retries instead of giving up after the first miss, and the
    // brightness stays 0 meanwhile.
    ASSERT_TRUE(waitUntil([&] { return board.logged("Fail to get VideoInputDev!\n") >= 3; }));
    EXPECT_EQ(brightness(), 0U);

    // Creating the video input late is enough: the running thread finds it on a later try, without
    // a new face board.
    ASSERT_NE(create(0), nullptr);
    ASSERT_TRUE(waitUntil([&] { return brightness() == 40; }));
}

TEST(FaceBoard, ADoorStationStartsTheThreadByItsChipAndSubCategory)
{
    struct Case {
        uint16_t soc;
        uint16_t sub;
        uint16_t productWord;
        bool thread;
    };
    // The rows pair conditions that decide alone. SoC 40 starts the thread with sub-category 0 but
    // not 8, and SoC 41 does with 7. SoC 53 needs the product word 56 as well, and sub-category 3
    // overrules even that.
    const Case cases[] = {{40, 0, 0, true},  {30, 0, 0, false},  {69, 0, 0, false}, {53, 0, 0, false},
                          {53, 0, 56, true}, {53, 3, 56, false}, {40, 8, 0, false}, {54, 7, 0, false},
                          {54, 8, 0, false}, {41, 7, 0, true},   {75, 0, 0, false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.soc << " " << test.sub << " " << test.productWord);
        const Board board = doorStation();
        board.part<Identity>().setItem(HWID_SOC_TYPE, test.soc).setItem(HWID_SUB_CATEGORY, test.sub);
        board.part<Identity>().record.u16(kProductInfo + 2, test.productWord);
        board.run([] {
            const HeldBoard held = holdBoard();
            ASSERT_NE(held, nullptr);
        });
        // Just one of the two lines must appear, so a create that logs neither or both is caught
        // too.
        EXPECT_EQ(board.logged("brighnessThread create ok\n"), test.thread ? 1 : 0);
        EXPECT_EQ(board.logged("no brighnessThread.\n"), test.thread ? 0 : 1);
    }
}

TEST(FaceBoard, ADomeFindsWhereItsAlarmsAre)
{
    struct Case {
        const char* name;
        const char* product;
        const char* peripheral; ///< The boot parameter's alarm fields, or none.
        uint8_t cfgInputs;
        int type;
    };
    // The rows show the precedence. The listed model declares terminals just as the first row does
    // and still gets 2, so the model's name wins over the boot parameter. Without either, inputs
    // in the driver's configuration give 1, and nothing at all gives 3.
    const Case cases[] = {
        {"terminals declared", "DEMO-SPEED-DOME", kTwoOutputs, 0, 0},
        {"driver's configuration", "DEMO-SPEED-DOME", nullptr, 2, 1},
        {"a listed model", "DEMO-DOME-ALARMS-19", kTwoOutputs, 0, 2},
        {"nothing", "DEMO-SPEED-DOME", nullptr, 0, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = Board::speedDome();
        board.part<Identity>().setName(test.product);
        board.part<FaceBoardParts>().setCaps(Record{32}.u8(0, test.cfgInputs));
        board.run([&] {
            // A null row leaves the parameter unset, which is a different case from a description
            // that declares no terminals.
            if (test.peripheral) {
                ASSERT_EQ(setBootParameter("peripheral", test.peripheral), 0);
            }
            EXPECT_EQ(SDMCU_getAlarmIOType(), test.type);
        });
    }
}

TEST(FaceBoard, ADomeWithoutDeclaredTerminalsGivesTheDriversCapabilitiesAsTheyStand)
{
    struct Case {
        const char* peripheral;
        Bytes caps; ///< Bytes 0 and 1 that getcaps gives: the alarm inputs and outputs.
    };
    // The driver says 2 inputs and 1 output. A description that declares no terminals leaves them to the driver, whose
    // counts then stand; one that declares them puts them on the dome's controller, with its own counts.
    const Case cases[] = {{"1:0:0:0:0:0:0:0:0:00", hex("02 01")}, {kTwoOutputs, hex("00 02")}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.peripheral);
        const Board board = Board::speedDome();
        board.part<FaceBoardParts>().setCaps(Record{32}.u8(0, 2).u8(1, 1));
        board.run([&] {
            // The description must be in place before the create, which settles from it where the
            // alarms are.
            ASSERT_EQ(setBootParameter("peripheral", test.peripheral), 0);
            const HeldBoard held = holdBoard();
            FaceBoard* face = held.get();
            ASSERT_NE(face, nullptr);
            FaceboardCfg caps{};
            ASSERT_EQ(face->getcaps(face, &caps), 0);
            EXPECT_EQ(slice(bytesOf(caps), 0, 2), test.caps);
        });
    }
}

TEST(FaceBoard, ADomeWithAlarmsOnItsControllerReadsThePublishedRecordAndPostsItsOutputs)
{
    const Board board = Board::speedDome();
    board.part<FaceBoardParts>();
    board.part<PtzController>().publishAlarm(0x5);
    board.boot();
    ASSERT_EQ(setBootParameter("peripheral", kTwoOutputs), 0);
    ASSERT_EQ(SDMCU_getAlarmIOType(), 0);
    FaceBoard* face = createBoard();
    ASSERT_NE(face, nullptr);

    uint32_t state = 0;
    // The result is the size of the alarm word, 4, and not 0 as for many other slots; the inputs
    // themselves arrive through the pointer.
    EXPECT_EQ(face->readAlarm(face, &state), 4);
    EXPECT_EQ(state, 0x5U);
    uint32_t outputs = 0x3;
    const uint64_t start = nowMs();
    EXPECT_EQ(face->writeAlarm(face, &outputs), 4);
    // The write only posts the command and returns within 2 ms, so the controller may not have it
    // yet; hence the wait before the command is looked at.
    EXPECT_LE(nowMs() - start, 2U);
    ASSERT_TRUE(waitUntil([&] { return !board.part<PtzController>().commands().empty(); }));
    const Bytes command = board.part<PtzController>().commands().at(0);
    // The output mask 0x3 is the word at offset 16 of the posted command.
    EXPECT_EQ(slice(command, 0, 20), hex("6d 00 00 00 00 00 00 00 20 4e 00 00 00 00 00 00 03 00 00 00"));
    // On this dome the setting returns 4 while no request goes to the misc node; on a door station
    // the same call sends one.
    EXPECT_EQ(face->setPirDstDutyCycle(face, 5, 30), 4);
    EXPECT_THAT(board.node(kMiscNode).calls(0xc0044d45), IsEmpty());
    EXPECT_EQ(face->release(face), 0);
}

TEST(FaceBoard, ADomeOfSeveralChipsWithoutAnSdChannelIsRefused)
{
    const Board board = Board::speedDome();
    board.part<FaceBoardParts>();
    board.part<Identity>().setChip(0, 2);
    // Its one channel is an IP camera's, whose category is not "SD".
    setChannelMap(board, {{0, 0, kMasterSoc, 0, PRODUCT_IP_CAMERA}});
    // In the video daemon, which starts no adapter to wait for the other chip.
    board.boot(kVideoDaemon);
    ASSERT_EQ(setBootParameter("peripheral", kTwoOutputs), 0);
    const int before = openDescriptorCount();

    EXPECT_EQ(createBoard(), nullptr);
    EXPECT_EQ(board.logged("can't find a SD channel\n"), 1);
    // The create had already begun opening devices when it found no channel, so an equal count
    // means that it closed them again.
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(FaceBoard, ADomeOnOneChipWithTwoVideoChannelsTalksOnTheChannelAfterThem)
{
    const Board board = Board::speedDome();
    board.part<FaceBoardParts>();
    // Channels 0 and 1 carry video, so the dome's controller is looked for on channel 2.
    setChannelMap(board, {{0, 0, kMasterSoc, 0, 3}, {1, 0, kMasterSoc, 1, 3}});
    board.boot();
    ASSERT_EQ(setBootParameter("peripheral", kTwoOutputs), 0);

    const HeldBoard held = holdBoard();
    FaceBoard* face = held.get();
    ASSERT_NE(face, nullptr);
    // The map has no third channel, so the channel cannot open, and the object goes without it.
    EXPECT_EQ(board.logged("KEL_chnMapGetInfo failed\n"), 1);
    EXPECT_EQ(board.logged("Failed to init visca comm, maybe this device has no visca!\n"), 1);
    uint32_t state = 0;
    // Unlike a dome of several chips, which is refused, this one gets its object, and the lack of
    // a channel shows only when the alarms are used.
    EXPECT_EQ(face->readAlarm(face, &state), -1);
    EXPECT_EQ(board.logged("Parameter pData or hViscaComm is NULL!\n"), 1);
}

TEST(FaceBoard, ADomeOnOneChipWithTwoVideoChannelsReadsItsAlarmsOnChannelTwo)
{
    const Board board = Board::speedDome();
    board.part<FaceBoardParts>();
    board.part<PtzController>().publishAlarm(0x6);
    // Two channels, numbered so that only channel 2 is in the map.
    setChannelMap(board, {{2, 0, kMasterSoc, 0, 3}, {5, 0, kMasterSoc, 1, 3}});
    board.boot();
    ASSERT_EQ(setBootParameter("peripheral", kTwoOutputs), 0);

    const HeldBoard held = holdBoard();
    FaceBoard* face = held.get();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(board.logged("KEL_chnMapGetInfo failed\n"), 0);
    uint32_t state = 0;
    EXPECT_EQ(face->readAlarm(face, &state), 4);
    EXPECT_EQ(state, 0x6U);
}

TEST(FaceBoard, ANodeThatWillNotOpenFailsTheCreateUnderItsName)
{
    struct Case {
        const char* node;
        const char* line;
    };
    for (const Case& test : {Case{kCoilNode, "Can't open /dev/kemCoil \n"}, Case{kMcuNode, "Fail to create mcu!\n"}}) {
        SCOPED_TRACE(test.node);
        const Board board = doorStation();
        // A node that is there and refuses to open.
        board.remove(test.node);
        board.makeFolder(test.node);
        board.run([&] {
            const int before = openDescriptorCount();
            EXPECT_EQ(createBoard(), nullptr);
            EXPECT_EQ(openDescriptorCount(), before);
        });
        EXPECT_EQ(board.logged(test.line), 1);
        // The bracket and bar pin the error to the create itself, so a line logged by a helper
        // function would not count.
        EXPECT_EQ(board.logged("ERROR  (createFaceBoard|"), 1);
    }
}

TEST(FaceBoard, AProductOfTheBareListOpensNothing)
{
    const Board board = doorStation();
    board.part<Identity>().setName("DEMO-FACEBOARD-BARE");
    board.boot();
    const int before = openDescriptorCount();
    FaceBoard* face = createBoard();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_THAT(board.node(kCoilNode).calls(), IsEmpty());
    // Both thread messages contain this word, so 0 means that the create never even came to the
    // decision about the thread.
    EXPECT_EQ(board.logged("brighnessThread"), 0);
    uint32_t mask = 0;
    // The object still has its slots, but with no coil node open behind them they fail.
    EXPECT_EQ(face->readIo(face, &mask), -1);
    EXPECT_EQ(face->release(face), 0);
}

TEST(FaceBoard, TheProbeReportsTheMcuBatteryTheAdaptersAndTheUsbErrorsAsTheFileSaysEachTime)
{
    struct Case {
        uint32_t status;
        uint8_t battery;
        uint8_t charging; ///< Bit 0 of a byte that the probe finds at 0xee.
        uint8_t code;
        int result;
    };
    // The controller sends 0xc5 and 9 as battery and code. Statuses 1 and 4 keep the low seven
    // bits, 0xc5 & 0x7f = 0x45; status 0 gives 0x80 and status 2 gives 0. Statuses 2 and 4 set the
    // charging bit, 0xee | 1 = 0xef, and give code 2. Status 7 is unknown: the three fields stay
    // as they were and the probe returns -1.
    const Case cases[] = {
        {0, 0x80, 0xee, 9, 0}, {1, 0x45, 0xee, 9, 0},     {2, 0, 0xef, 2, 0},
        {4, 0x45, 0xef, 2, 0}, {7, 0xee, 0xee, 0xee, -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.status);
        const Board board = doorStation();
        board.node(kMcuNode).answer(kMcuFaceBoardState, words({21, 50, 0, 0, test.status, 0xc5, 9}));
        board.node(kMiscNode).answer(0xc0044d39, words({0})).answer(0xc0044d55, words({1}));
        board.part<FaceBoardParts>().setUsbErrors(3);
        board.run([&] {
            FaceBoard* face = createBoard();
            ASSERT_NE(face, nullptr);
            Bytes record(sizeof(FaceBoardState), 0xee);
            auto* state = reinterpret_cast<FaceBoardState*>(record.data());
            // Starting from 0x2 and ending at 0x1 shows that the probe both clears and sets
            // adapter bits, so nothing of the caller's value survives in them.
            state->adapters = 0x2;
            ASSERT_EQ(face->probe(face, state), test.result);
            // The whole part 21 and 50 hundredths make 21.5. This and the adapters and USB errors
            // are filled in even when an unknown status makes the probe fail.
            EXPECT_FLOAT_EQ(state->value, 21.5F);
            EXPECT_EQ(state->battery, test.battery);
            EXPECT_EQ(state->charging, test.charging);
            EXPECT_EQ(state->batteryStatus, test.code);
            EXPECT_EQ(state->adapters, 0x1U);
            EXPECT_EQ(state->usbErrCnt, 3);
            // Changing the file between two probes on one object shows that the count is read
            // afresh and not remembered.
            board.part<FaceBoardParts>().setUsbErrors(11);
            EXPECT_EQ(face->probe(face, state), test.result);
            EXPECT_EQ(state->usbErrCnt, 11);
            EXPECT_EQ(face->release(face), 0);
        });
    }
}

TEST(FaceBoard, TheProbeFallsBackWhenTheControllerFailsAndFailsOnAnEmptyUsbFile)
{
    const Board board = doorStation();
    board.node(kMcuNode).refuse(kMcuFaceBoardState);
    board.boot();
    const HeldBoard held = holdBoard();
    FaceBoard* face = held.get();
    FaceBoardState state{};
    // No voltage monitor to fall back on.
    EXPECT_EQ(face->probe(face, &state), -1);
    EXPECT_EQ(board.logged("CMD_FACEBOARD_SATE failed\n"), 1);

    board.node(kMcuNode).answer(kMcuFaceBoardState, words({1, 0, 0, 0, 1, 3, 0}));
    // The controller answers again here, so the failure can come only from the empty file, in
    // which there is no number to scan.
    board.writeFile(kUsbStateFile, "");
    EXPECT_EQ(face->probe(face, &state), -1);
    EXPECT_EQ(board.logged("fscanf usbErrCnt failed!\n"), 1);
    EXPECT_EQ(face->probe(nullptr, &state), -1);
    EXPECT_EQ(board.logged("para: thiz or thiz->priv or pState is NULL\n"), 1);
}

TEST(FaceBoard, TheDeviceSlotsSendTheirRecords)
{
    const Board board = doorStation();
    board.part<FaceBoardParts>().setCoilMask(0x81);
    board.node(kMiscNode)
        .accept(0xc0044d16, 8)
        .accept(0xc0044d17, 16)
        .accept(0xc0044d18, 4)
        .answer(0xc0044d33, words({0x1234}))
        .accept(0xc0044d3d, 8)
        .accept(0xc0044d45, 8)
        .accept(0xc0044d02, 4)
        .answer(0xc0044d01, words({3}));
    // The self-test result becomes a mask in which a 0 sets the bit: SD gives bit 0, audio gives
    // bit 2, and the alarm's 1 leaves bit 1 clear, which makes 5. The unknown line is ignored.
    board.writeFile("/tmp/qx_selftest_result.txt",
                    "SD test result:0\nAlarm test result:1\nAudio test result:0\nother line\n");
    board.boot();
    FaceBoard* face = createBoard();
    ASSERT_NE(face, nullptr);

    FaceboardCfg caps{};
    ASSERT_EQ(face->getcaps(face, &caps), 0);
    EXPECT_EQ(bytesOf(caps), Record{128}.u8(0, 2).u8(1, 1).u8(7, 1).u8(17, 2).u8(26, 1));
    uint32_t alarms = 0;
    EXPECT_EQ(face->readAlarm(face, &alarms), 4);
    EXPECT_EQ(alarms, 3U);
    uint32_t alarmOutputs = 1;
    EXPECT_EQ(face->writeAlarm(face, &alarmOutputs), 4);
    // The three outputs are packed into the first byte of a 16-byte record: 1, 0, 1 gives 0b101,
    // which is 5.
    uint8_t outputs[3] = {1, 0, 1};
    EXPECT_EQ(face->writeMixAlarm(face, outputs, 3), 4);
    EXPECT_EQ(face->openDoor(face, 1, 2), 0);
    EXPECT_EQ(face->openDoor(face, -1, 2), -1);
    // Of the two arguments only the second, 7, reaches the driver, as the requests below show.
    EXPECT_EQ(face->writeParkingSpaceLight(face, 9, 7), 0);
    uint32_t mask = 0;
    EXPECT_EQ(face->readIo(face, &mask), 0);
    EXPECT_EQ(mask, 0x81U);
    uint16_t keys = 0;
    EXPECT_EQ(face->getKeyCfg(face, &keys), 0);
    EXPECT_EQ(keys, 0x1234);
    uint32_t sync[2] = {0x11, 0x22};
    EXPECT_EQ(face->setExtSync(face, sync), 0);
    EXPECT_EQ(face->setExtSync(nullptr, sync), -1);
    EXPECT_EQ(board.logged("Parameter thiz or thiz->priv is NULL!\n"), 1);
    // Still one request after two calls: the null object was turned away before the driver was
    // reached.
    EXPECT_EQ(board.node(kMiscNode).calls(0xc0044d3d).size(), 1U);
    EXPECT_EQ(face->setPirDstDutyCycle(face, 5, 30), 4);
    uint32_t result = 0;
    EXPECT_EQ(face->getSelfCkResult(face, &result), 0);
    EXPECT_EQ(result, 5U);
    EXPECT_THAT(
        board.node(kMiscNode).calls(),
        testing::IsSupersetOf({Call{0xc0044d17, Record{16}.u8(0, 5)}, Call{0xc0044d16, words({1, 2})},
                               Call{0xc0044d18, words({7})}, Call{0xc0044d3d, words({0x11, 0x22})},
                               Call{0xc0044d02, words({1})}, Call{0xc0044d45, hex("00 00 00 00 1e 05 00 00")}}));
    EXPECT_EQ(board.node(kCoilNode).calls(0xc0044305).size(), 1U);

    struct Power {
        uint32_t device;
        int value;
        int result;
        uint32_t request;
    };
    // Each device number has its own request, so 1, 14 and 24 lead to different ones. Numbers 3,
    // 21 and 25 are refused, as is a negative value. A value of 3 is passed on as it is, not
    // reduced to on or off.
    for (const Power& test : {Power{24, 1, 0, 0xc004501f}, Power{1, 0, 0, 0xc0045002}, Power{14, 3, 0, 0xc0045013},
                              Power{3, 1, -1, 0}, Power{21, 1, -1, 0}, Power{25, 1, -1, 0}, Power{2, -1, -1, 0}}) {
        SCOPED_TRACE(test.device);
        // Forgetting the earlier calls lets each row check its own request, and a refused row that
        // there was none.
        board.node(kPowerNode).forgetCalls();
        EXPECT_EQ(face->powerMiscDevice(face, test.device, test.value), test.result);
        if (test.request) {
            EXPECT_THAT(board.node(kPowerNode).calls(),
                        ElementsAre(Call{test.request, words({uint32_t(test.value), 0})}));
        } else {
            EXPECT_THAT(board.node(kPowerNode).calls(), IsEmpty());
        }
    }

    // Without a heater node the disk heats over the micro-controller.
    EXPECT_EQ(face->setHeatControlModeByType(face, 0, 1), 0);
    EXPECT_EQ(board.part<McuChip>().lastArgument(0x02), Record{32}.u32(0, 1));
    EXPECT_EQ(board.logged("MCU heat: open \n"), 1);
    // Heating type 1 has no such fallback and fails without a heater node, while type 5 returns 0.
    EXPECT_EQ(face->setHeatControlModeByType(face, 1, 1), -1);
    EXPECT_EQ(board.logged("heat dev not exist \n"), 1);
    EXPECT_EQ(face->setHeatControlModeByType(face, 5, 1), 0);
    // This board has no FPGA node, over which the fan would be set.
    EXPECT_EQ(face->setFanSpeed(face, 1, 2), -1);
    EXPECT_EQ(board.logged("Nonsupport setFanSpeed.\n"), 1);
    EXPECT_EQ(face->release(face), 0);
}

TEST(FaceBoard, TheSensorIndexesAreCheckedAgainstTheConfiguration)
{
    const Board board = doorStation();
    // Byte 7 declares two temperature sensors, and bytes 26 and 27 declare one humidity and one
    // air quality sensor. The index checks below are made against these counts.
    board.part<FaceBoardParts>().setCaps(Record{32}.u8(7, 2).u8(26, 1).u8(27, 1));
    // Readings 12.34 and 5.06, in whole units and hundredths.
    board.node("/dev/kemAirQuality").answer(0xc0045600, Record{48}.u32(16, 12).u32(20, 34).u32(32, 5).u32(36, 6));
    board.boot();
    const HeldBoard held = holdBoard();
    FaceBoard* face = held.get();
    FaceBoardTemperature temperature{};
    // Indexes start at 0, so with two sensors index 2 is the first one out of range; negative
    // indexes are refused as well.
    EXPECT_EQ(face->getTemperatureState(face, 2, &temperature), -1);
    EXPECT_EQ(board.logged("Para:tempDevIndex:2,temperatureCount:2\n"), 1);
    EXPECT_EQ(face->getTemperatureState(face, -1, &temperature), -1);
    uint32_t humidity = 0;
    EXPECT_EQ(face->getHumidityState(face, 1, &humidity), -1);
    EXPECT_EQ(board.logged("Para:tempDevIndex:1,temperatureCount:1\n"), 1);
    uint32_t air[2]{};
    EXPECT_EQ(face->getAirQualityState(face, 1, air), -1);
    EXPECT_EQ(board.logged("Para:AirQualityDevIndex:1,AirQualityCount:1\n"), 1);
    ASSERT_EQ(face->getAirQualityState(face, 0, air), 0);
    // Both parts are joined into hundredths: 12 * 100 + 34 = 1234 and 5 * 100 + 6 = 506.
    EXPECT_EQ(air[0], 1234U);
    EXPECT_EQ(air[1], 506U);
    EXPECT_EQ(face->getTemperatureState(face, 0, nullptr), -1);
    // The message holds a raw byte 0xa2. The escape ends there because the t that follows is not a
    // hexadecimal digit.
    EXPECT_EQ(board.logged("para:thiz or\xa2thiz->priv or state  is NULL\n"), 1);
}

TEST(FaceBoard, TheFanGetsItsTwoWordsOverTheFpga)
{
    constexpr uint32_t kSetFanSpeed = 0xc0049932;
    const Board board = doorStation();
    board.node("/dev/kemFpga").accept(kSetFanSpeed, 128);
    board.boot();
    const HeldBoard held = holdBoard();
    FaceBoard* face = held.get();
    ASSERT_NE(face, nullptr);

    ASSERT_EQ(face->setFanSpeed(face, 3, 0x1234), 0);
    // The two words lead a 128-byte record whose other bytes must be zero, since the whole record
    // is compared.
    EXPECT_THAT(board.node("/dev/kemFpga").calls(kSetFanSpeed), ElementsAre(Record{128}.u32(0, 3).u32(4, 0x1234)));

    board.node("/dev/kemFpga").refuse(kSetFanSpeed);
    EXPECT_EQ(face->setFanSpeed(face, 3, 0x1234), -1);
    EXPECT_EQ(board.logged("KEL_fpgaSetConfig failed\n"), 1);
    EXPECT_EQ(face->setFanSpeed(nullptr, 3, 0x1234), -1);
    EXPECT_EQ(board.logged("para err\n"), 1);
}

TEST(FaceBoard, TheCardReaderWaitsForACardAndRefusesANumberLongerThanItsRecord)
{
    const Board board = doorStation();
    // The reader reports no card six times before it gives this one.
    board.part<FaceBoardParts>().holdCard(hex("0a 1b 2c 3d"), 6);
    board.boot();
    FaceBoard* face = createBoard();
    ASSERT_NE(face, nullptr);

    char text[89];
    const uint64_t start = nowMs();
    ASSERT_EQ(face->readCard(face, text), 0);
    // Six empty polls in about 300 ms put the pause between two polls at 50 ms.
    EXPECT_THAT(nowMs() - start, AboutMs(300));
    EXPECT_STREQ(text, "0a1b2c3d");
    EXPECT_EQ(board.part<FaceBoardParts>().emptyPolls(), 6);
    // The card number must not turn up in the log.
    EXPECT_EQ(board.logged("0a1b2c3d"), 0);

    // The driver hands over 44 bytes but claims 45, one more than fit as 88 digits and a
    // terminator in the caller's 89 characters. The call must fail before it writes the text.
    board.part<FaceBoardParts>().holdCard(Bytes(44, 0x11), 0, 45);
    memset(text, 'x', sizeof text);
    EXPECT_EQ(face->readCard(face, text), -1);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(face->release(face), 0);
}

TEST(FaceBoard, ABoardWithoutACardReaderSaysSoAfterFiveSeconds)
{
    const Board board = doorStation();
    board.part<FaceBoardParts>();
    board.remove(kRfcardNode);
    board.boot();
    const HeldBoard held = holdBoard();
    FaceBoard* face = held.get();
    char text[89];
    const uint64_t start = nowMs();
    EXPECT_EQ(face->readCard(face, text), -1);
    // A missing node does not fail at once: the call waits about five seconds before it gives up.
    EXPECT_THAT(nowMs() - start, AboutMs(5000));
}

TEST(FaceBoard, CreatingAndReleasingInALoopLeavesNothingBehind)
{
    const Board board = brightDoorStation();
    board.boot();
    // This first round pays for what stays for good, such as the brightness thread, so the
    // baselines are taken only after its release.
    FaceBoard* first = createBoard();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->release(first), 0);
    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();
    const size_t threads = threadCount();
    for (int round = 0; round < 100; ++round) {
        FaceBoard* face = createBoard();
        ASSERT_NE(face, nullptr);
        // The extra reference needs a second release; only the last one takes the object apart.
        ASSERT_EQ(face->addRef(face), 0);
        ASSERT_EQ(face->release(face), 0);
        ASSERT_EQ(face->release(face), 0);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    // The heap gets 1,024 bytes of slack, too little to hide a leak of even 11 bytes per round;
    // descriptors and threads must match exactly.
    EXPECT_LE(heapInUse(), heap + 1024);
    EXPECT_EQ(threadCount(), threads);
    EXPECT_EQ(board.logged("brighnessThread create ok\n"), 1);
    // One line from the first round and one from each of the 100 others: the releases that leave a
    // holder do not log it.
    EXPECT_EQ(board.logged("faceboard release Success!\n"), 101);
}

TEST(FaceBoard, AFailedCreateClosesWhatItOpened)
{
    const Board board = doorStation();
    // A voltage monitor that the board says it has and that does not open.
    board.part<FaceBoardParts>().setCaps(Record{32}.u8(24, 1));
    board.boot();
    const int descriptors = openDescriptorCount();
    EXPECT_EQ(createBoard(), nullptr);
    EXPECT_EQ(board.logged("Fail to create vol!\n"), 1);
    EXPECT_EQ(openDescriptorCount(), descriptors);

    const uint32_t desc = 0;
    EXPECT_EQ(createFaceBoard(&desc, nullptr), -1);
    EXPECT_EQ(board.logged("Parameter desc or faceBoard is NULL!\n"), 1);
}

TEST(FaceBoard, TheLedsGetTheRecordsOfTheirModes)
{
    const Board board = doorStation();
    board.node(kMiscNode).accept(0xc0044d00, 32).accept(0xc0044d14, 36);
    board.node(kMiscNode).answer(0xc0044d13, Record{64}.u8(0, 0x11).u8(63, 0x22));
    board.boot();
    const HeldBoard held = holdBoard();
    FaceBoard* face = held.get();
    ASSERT_NE(face, nullptr);

    FaceBoardLedOut out{{1, 2}, {3, 0xfffe}};
    ASSERT_EQ(face->write(face, &out), 0);
    // The two pairs are sent as four consecutive words, and the rest of the 32 bytes must be zero.
    EXPECT_EQ(board.node(kMiscNode).calls(0xc0044d00).back(), Record{32}.u32(0, 1).u32(4, 2).u32(8, 3).u32(12, 0xfffe));

    struct Case {
        uint32_t mode;
        uint32_t x;
        uint32_t y;
    };
    // Parameters 0x10, 0x20 and 0x1230: modes 0 and 1 take the third as a byte.
    for (const Case& test : {Case{0, 0x20, 0x30}, Case{1, 0x20, 0x30}, Case{2, 0x1230, 0x20}, Case{3, 0x20, 0x1230},
                             Case{4, 0x20, 0}, Case{9, 0, 0}}) {
        SCOPED_TRACE(test.mode);
        const FaceBoardLedSet setting{.led = 5, .reserved2 = {}, .mode = test.mode, .params = {0x10, 0x20, 0x1230}};
        ASSERT_EQ(FACEBOARD_setLed(face, &setting), 0);
        EXPECT_EQ(board.node(kMiscNode).calls(0xc0044d14).back(),
                  Record{36}.u32(0, 5).u32(4, test.mode).u32(8, 0x10).u32(12, test.x).u32(16, test.y));
    }
    EXPECT_EQ(board.logged("The Param is error!\n"), 1);

    // Two LEDs of 32 bytes each.
    Bytes leds(64, 0xee);
    ASSERT_EQ(FACEBOARD_getLedCfg(face, leds.data()), 0);
    EXPECT_EQ(leds, Record{64}.u8(0, 0x11).u8(63, 0x22));
}
