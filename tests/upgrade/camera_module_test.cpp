// The camera-module upgrade against a module on port 1 whose boot loader keeps what it is sent.
#include "sim/serial/camera_module.h"
#include "sim/video/binder_peer.h"
#include "tests/test.h"

#include <kel/camera_module_upgrade.h>

#include <optional>

namespace {

constexpr char kLine[] = "/dev/ttyS1";
using Step = CameraModule::Step;

/// The module's check: the reflected CRC-32 with the register starting at 0 and no final complement.
uint32_t moduleCheck(ByteView bytes, uint32_t crc = 0)
{
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return crc;
}

/// The standard CRC-32.
uint32_t standardCrc(ByteView bytes)
{
    return ~moduleCheck(bytes, 0xFFFFFFFF);
}

/// An upgrade image; the fields left empty follow from the code.
struct Image {
    std::string type = "~MNBBOOT";
    uint32_t base = 0x8000;
    uint32_t sectorSize = 1024;
    Bytes code = noise(1500);
    std::optional<uint32_t> codeLength;
    std::optional<uint32_t> totalLength;
    bool standardCheck = false;
    std::string magic = "QX-UPMCU";

    size_t frameSize() const { return type == "~UPTYP18" ? 4096 : 1024; }

    /// The frames as the module stores them: the code, then 0xFF (common) or 0 (JQ) to the frame's end.
    Bytes frames() const
    {
        Bytes all = code;
        all.resize((code.size() + frameSize() - 1) / frameSize() * frameSize(), frameSize() == 4096 ? 0x00 : 0xFF);
        return all;
    }

    Bytes bytes() const
    {
        Record header{36};
        header.text(0, magic).text(8, type).u32(16, base).u32(20, sectorSize);
        header.u32(24, codeLength.value_or(static_cast<uint32_t>(code.size())));
        header.u32(28, totalLength.value_or(static_cast<uint32_t>(28 + code.size())));
        const Bytes checked = join({slice(header, 8, 28), frames()});
        header.u32(32, standardCheck ? standardCrc(checked) : moduleCheck(checked));
        return join({header, code});
    }
};

Bytes sum16(ByteView bytes)
{
    uint16_t sum = 0;
    for (const uint8_t byte : bytes)
        sum = static_cast<uint16_t>(sum + byte);
    return {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)};
}

const Bytes kUpdate = hex("7e 01 59 53 55 50 44 54");
const Bytes kEnd = text("~FRAMEND");

/// A dome whose camera module is on port 1, prepared for an upgrade unless told otherwise.
struct Dome {
    explicit Dome(bool prepare = true)
    {
        board.boot();
        const CommPortDesc desc{.port = 1};
        EXPECT_EQ(createCommPort(&desc, &port), 0);
        if (port) {
            EXPECT_EQ(port->open(port), 0);
        }
        if (prepare) {
            EXPECT_EQ(AUF_runUartPrepare(port), 0);
        }
    }

    /// Writes the image in chunks of these sizes, and the rest in one. Every chunk but the last gives 0.
    int write(ByteView image, const std::vector<size_t>& sizes = {})
    {
        size_t at = 0;
        for (const size_t size : sizes) {
            EXPECT_EQ(AUF_runUartUpgrade(0x100, image.data() + at, static_cast<int>(size)), 0) << "at " << at;
            at += size;
        }
        return AUF_runUartUpgrade(0x100, image.data() + at, static_cast<int>(image.size() - at));
    }

    std::vector<Bytes> writes() const
    {
        std::vector<Bytes> all;
        for (const Journal::Entry& entry : lineAt(board, kLine).wire().entries())
            all.push_back(entry.data);
        return all;
    }

    int count(const Bytes& command) const { return static_cast<int>(std::ranges::count(writes(), command)); }

    uint32_t step() const { return static_cast<const AufUpgradeState*>(exportedData("gCommUpMcu"))->stepFlag; }

    Board board = Board::ipCamera();
    CameraModule module{lineAt(board, kLine)};
    CommPort* port = nullptr;
};

} // namespace

TEST(CameraModuleUpgrade, TheModulesCheckIsNotTheStandardCrc)
{
    EXPECT_EQ(moduleCheck(text("123456789")), 0x2DFD2D88U);
    EXPECT_EQ(standardCrc(text("123456789")), 0xCBF43926U);
}

TEST(CameraModuleUpgrade, ACommonImageInAnyChunksEndsInTheModuleAsItsFramesWithTheTailFilled)
{
    const std::vector<std::vector<size_t>> chunkings = {{}, {36}, {40, 1, 1000, 1}, {1100}};
    Dome dome;
    EXPECT_EQ(AUF_getCaps(), 65536);
    for (const auto& sizes : chunkings) {
        SCOPED_TRACE(testing::PrintToString(sizes));
        Image image;
        image.code = noise(1500, static_cast<uint32_t>(sizes.size() + 7));
        ASSERT_EQ(AUF_runUartPrepare(dome.port), 0);
        lineAt(dome.board, kLine).wire().clear();

        EXPECT_EQ(dome.write(image.bytes(), sizes), 0);

        EXPECT_EQ(dome.step(), uint32_t{AUF_STEP_DONE});
        // Two frames: the second holds 476 bytes of code and 548 bytes 0xFF.
        EXPECT_EQ(dome.module.image(0x8000, 2048), image.frames());
        EXPECT_EQ(slice(image.frames(), 1024 + 476, 548), Bytes(548, 0xFF));
        const std::vector<Bytes> sent = dome.writes();
        ASSERT_EQ(sent.size(), 6U);
        EXPECT_EQ(sent[0], kUpdate);
        EXPECT_EQ(sent[1], text("~MNBBOOT"));
        // "~ER", the base address low byte first, one sector, and the complement of the sum.
        EXPECT_EQ(sent[2], hex("7e 45 52 00 80 00 01 69"));
        const Bytes first = join({hex("3a 00 80 00"), slice(image.code, 0, 1024)});
        EXPECT_EQ(sent[3], join({first, sum16(first)}));
        EXPECT_EQ(slice(sent[4], 0, 4), hex("3a 00 84 00"));
        EXPECT_EQ(sent[5], kEnd);
        EXPECT_EQ(dome.module.badFrames(), 0);
    }
    // Until the next preparation the module is left alone.
    lineAt(dome.board, kLine).wire().clear();
    const Bytes more(100, 1);
    EXPECT_EQ(AUF_runUartUpgrade(0, more.data(), 100), 0);
    EXPECT_EQ(dome.board.logged("successly upgrade PTZ already"), 1);
    EXPECT_THAT(dome.writes(), IsEmpty());
}

TEST(CameraModuleUpgrade, AJqImageCarriesFramesThatChunksSplitAndEndsItsLastFrameWithZerosToTheCheck)
{
    Dome dome;
    Image image;
    image.type = "~UPTYP18";
    image.code = noise(4096 + 100);

    EXPECT_EQ(dome.write(image.bytes(), {36 + 1000, 3000, 50}), 0);

    EXPECT_EQ(dome.step(), uint32_t{AUF_STEP_DONE});
    const std::vector<Bytes> sent = dome.writes();
    ASSERT_EQ(sent.size(), 5U);
    EXPECT_EQ(sent[0], kUpdate);
    EXPECT_EQ(sent[1], text("~UPTYP18"));
    // No erase: the frames follow the type. Each goes to the next address from 0x20000 and says 4096 bytes.
    EXPECT_EQ(slice(sent[2], 0, 8), hex("73 00 00 02 00 00 10 00"));
    EXPECT_EQ(slice(sent[3], 0, 8), hex("73 01 00 02 10 00 10 00"));
    EXPECT_EQ(slice(sent[3], 8, 4096), join({slice(image.code, 4096, 100), Bytes(3996, 0xFF)}));
    EXPECT_EQ(sent[4], kEnd);
    EXPECT_EQ(dome.module.badFrames(), 0);
    EXPECT_EQ(dome.module.image(0x20000, 4196), image.code);

    // A frame holds 4096 bytes at most.
    lineAt(dome.board, kLine).wire().clear();
    const Bytes big(4099, 1);
    for (const int length : {-1, 4097, 4099})
        EXPECT_EQ(AUF_JQ_sendFrame(big.data(), 0, length, 0), -1) << length;
    EXPECT_THAT(dome.writes(), IsEmpty());
}

TEST(CameraModuleUpgrade, RefusesABadImageOrChunkAndSendsNothing)
{
    struct Case {
        const char* name;
        std::function<void(Image&)> change;
        int length = -2; ///< The chunk's length when it is not the image's.
        const char* logged;
        uint32_t step; ///< After the refusal.
    };
    const Case cases[] = {
        {"short", {}, 35, "begin to upgrade,but datalen is too short", AUF_STEP_PREPARED},
        {"too long", {}, 65537, "write len=65537 is too large", AUF_STEP_PREPARED},
        {"negative", {}, -1, "write len=-1 is too large", AUF_STEP_PREPARED},
        {"magic", [](Image& i) { i.magic = "QX-UPMCX"; }, -2, "upgrate flag fail", AUF_STEP_FAILED},
        {"sector", [](Image& i) { i.sectorSize = 512; }, -2, "phase head fail", AUF_STEP_FAILED},
        {"total", [](Image& i) { i.totalLength = 0x40001; }, -2, "phase head fail", AUF_STEP_FAILED},
        {"no code", [](Image& i) { i.codeLength = 0; }, -2, "phase head fail", AUF_STEP_FAILED},
        {"wrapping code", [](Image& i) { i.codeLength = 0xFFFFFFFF; }, -2, "phase head fail", AUF_STEP_FAILED},
        {"standard check", [](Image& i) { i.standardCheck = true; }, -2, "check crc error", AUF_STEP_FAILED},
        {"unknown type", [](Image& i) { i.type = "~NOTYPE1"; }, -2, "send boot cmd error", AUF_STEP_FAILED},
    };
    Dome dome;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(AUF_runUartPrepare(dome.port), 0);
        lineAt(dome.board, kLine).wire().clear();
        Image image;
        if (test.change)
            test.change(image);
        const Bytes bytes = image.bytes();
        Bytes big(65537);
        const int length = test.length == -2 ? static_cast<int>(bytes.size()) : test.length;
        const uint8_t* data = test.length == 65537 ? big.data() : bytes.data();

        const int before = dome.board.logged(test.logged);

        EXPECT_EQ(AUF_runUartUpgrade(0, data, length), -1);

        EXPECT_EQ(dome.board.logged(test.logged), before + 1);
        EXPECT_EQ(dome.step(), test.step);
        EXPECT_EQ(static_cast<const AufUpgradeState*>(exportedData("gCommUpMcu"))->pAufParam, nullptr);
        EXPECT_THAT(dome.writes(), IsEmpty());
        // After a failure even a good image is refused unread.
        if (test.step == AUF_STEP_FAILED) {
            EXPECT_EQ(AUF_runUartUpgrade(0, Image{}.bytes().data(), 1536), -1);
            EXPECT_THAT(dome.writes(), IsEmpty());
        }
    }
    ASSERT_EQ(AUF_runUartPrepare(dome.port), 0);
    EXPECT_EQ(AUF_runUartUpgrade(0, nullptr, 100), -1);
    EXPECT_EQ(dome.board.logged("param error pData=(nil)"), 1);
}

TEST(CameraModuleUpgrade, EachFeederKeepsToTheFrameItHoldsWhateverTheImageOrTheOtherFeederLeft)
{
    // The common feeder collects in a frame of its own, a quarter of a JQ frame; the JQ feeder collects in place.
    enum Feeder { Common, Jq };
    struct Case {
        const char* name;
        const char* type;
        uint32_t totalLength;
        std::vector<std::pair<Feeder, size_t>> chunks; ///< All but the last are taken.
    };
    const Case cases[] = {
        {"a JQ image ends before its last frame", "~UPTYP18", 28 + 4096, {{Common, 36 + 4096}}},
        {"the JQ feeder began a frame", "~UPTYP18", 28 + 7000, {{Jq, 36 + 2000}, {Common, 3000}}},
        {"the common feeder held more than the last frame's code",
         "~MNBBOOT",
         28 + 7000,
         {{Common, 36 + 1024 + 600}, {Jq, 5000}}},
    };
    Dome dome;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(AUF_runUartPrepare(dome.port), 0);
        lineAt(dome.board, kLine).wire().clear();
        Image image;
        image.type = test.type;
        image.code = noise(test.type == std::string{"~UPTYP18"} ? 7000 : 1500);
        image.totalLength = test.totalLength;
        Bytes bytes = image.bytes();
        bytes.resize(36 + 7000);

        size_t at = 0;
        for (size_t chunk = 0; chunk < test.chunks.size(); ++chunk) {
            const auto [feeder, size] = test.chunks[chunk];
            const int expected = chunk + 1 == test.chunks.size() ? -1 : 0;
            const uint8_t* data = bytes.data() + at;
            const int length = static_cast<int>(size);
            EXPECT_EQ(feeder == Jq ? AUF_JQ_runUartUpgrade(0, data, length)
                                   : AUF_Common_runUartUpgrade(0, data, length),
                      expected)
                << "chunk " << chunk;
            at += size;
        }

        EXPECT_EQ(dome.step(), uint32_t{AUF_STEP_FAILED});
        EXPECT_THAT(dome.writes(), IsEmpty());
    }
}

TEST(CameraModuleUpgrade, NothingGoesToTheModuleBeforeThePreparation)
{
    Dome dome{false};
    const Bytes image = Image{}.bytes();
    EXPECT_EQ(AUF_runUartUpgrade(0, image.data(), static_cast<int>(image.size())), -1);
    const Bytes frame(100, 0x11);
    EXPECT_EQ(AUF_JQ_sendFrame(frame.data(), 0, 100, 0), -1);
    EXPECT_EQ(AUF_sendEndCmd(), -1);
    char version[16];
    uint32_t length = 0;
    EXPECT_EQ(AUF_getVersionCmd(1, version, &length), -1);
    EXPECT_THAT(dome.writes(), IsEmpty());
}

TEST(CameraModuleUpgrade, SendsAgainOnlyWhatTheModuleAsksForAndWaitsPastOtherAnswers)
{
    struct Case {
        const char* name;
        Step step;
        std::vector<std::string> replies; ///< To the step's first writes; "" is silence.
        size_t size;                      ///< The writes of the step: this many bytes...
        int written;                      ///< ...this many times.
        int result;
    };
    const Case cases[] = {
        {"boot menu", Step::Update, {"~BOOTMEN"}, 8, 2, 0},
        {"noise first", Step::Update, {"xy~IINBOOT"}, 8, 1, 0},
        {"late", Step::Update, {""}, 8, 2, 0},
        {"erase sum", Step::Erase, {"~ERRCSUM"}, 8, 2, 0},
        {"frame sum", Step::Frame, {"~DATAERR"}, 1030, 3, 0},
        {"frame failed", Step::Frame, {"~PRGFAIL"}, 1030, 1, -1},
        {"bad file", Step::Type, {"~ERRFILE"}, 8, 1, -1},
        {"module refuses", Step::End, {"~UAAPPLS"}, 8, 1, -1},
    };
    Dome dome;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(AUF_runUartPrepare(dome.port), 0);
        lineAt(dome.board, kLine).wire().clear();
        dome.module.reply(test.step, test.replies);
        const Image image;
        const Bytes first = test.step == Step::Update  ? kUpdate
                            : test.step == Step::Type  ? text("~MNBBOOT")
                            : test.step == Step::Erase ? hex("7e 45 52 00 80 00 01 69")
                                                       : kEnd;

        EXPECT_EQ(dome.write(image.bytes()), test.result);

        if (test.size == 1030) {
            const auto frames = std::ranges::count_if(dome.writes(), [](const Bytes& w) { return w.size() == 1030; });
            EXPECT_EQ(frames, test.written);
        } else {
            EXPECT_EQ(dome.count(first), test.written);
        }
        if (test.result == 0) {
            EXPECT_EQ(dome.module.image(0x8000, 2048), image.frames());
        }
    }
    EXPECT_EQ(dome.board.logged("update failed!"), 1);
    EXPECT_EQ(dome.board.logged("Receive:~ERRFILE!"), 1);
}

TEST(CameraModuleUpgrade, ASilentModuleEndsTheUpgradeInTime)
{
    struct Case {
        Step step;
        const char* logged;
        uint64_t mostMs;
    };
    const Case cases[] = {
        {Step::Update, "wait 1min and mcu don't enter boot", 35000},
        {Step::Type, "send updateID:~MNBBOOT error", 80000},
        {Step::Erase, "send eraseCmd:~ER", 80000},
        {Step::Frame, "send upgrate data error", 25000},
        {Step::End, "send end cmd error", 25000},
    };
    Dome dome;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.logged);
        ASSERT_EQ(AUF_runUartPrepare(dome.port), 0);
        dome.module.silent(test.step);
        const Bytes image = Image{}.bytes();
        const uint64_t start = nowMs();

        EXPECT_EQ(dome.write(image), -1);

        EXPECT_LE(nowMs() - start, test.mostMs);
        EXPECT_EQ(dome.board.logged(test.logged), 1);
        EXPECT_EQ(dome.step(), uint32_t{AUF_STEP_FAILED});
        EXPECT_EQ(dome.write(image), -1);

        // The module speaks again, and a new preparation upgrades it.
        dome.module.silent(test.step, false);
        ASSERT_EQ(AUF_runUartPrepare(dome.port), 0);
        EXPECT_EQ(dome.write(image), 0);
    }
    // Silent from its update command on, the module hears it again after 15 s, until 25 s have passed.
    EXPECT_GE(dome.board.logged("send ~\x01YSUPDT again"), 1);
}

TEST(CameraModuleUpgrade, SwitchesToTheFasterLineForTheMainBoardsApplicationOnlyWhenAllowed)
{
    Dome dome;
    Image image;
    image.type = "~MNBAPPL";
    const Bytes change = hex("7e 43 48 47 42 07 00 66");
    EXPECT_EQ(dome.write(image.bytes()), 0);
    EXPECT_EQ(dome.count(change), 0);

    ASSERT_EQ(AUF_runUartPrepareSpecial(dome.port, 1), 0);
    lineAt(dome.board, kLine).wire().clear();
    EXPECT_EQ(dome.write(image.bytes()), 0);
    const std::vector<Bytes> sent = dome.writes();
    ASSERT_GE(sent.size(), 3U);
    EXPECT_EQ(sent[1], change);
    EXPECT_EQ(sent[2], text("~MNBAPPL"));
    const termios line = lineAt(dome.board, kLine).settings();
    EXPECT_EQ(cfgetospeed(&line), speed_t{B115200});
    EXPECT_EQ(dome.module.image(0x8000, 2048), image.frames());
}

namespace {

/// A version answer of `length` bytes: head, length, the text at offset 8, and the sum; `wrongSum` spoils it.
std::string versionAnswer(size_t length, bool wrongSum = false)
{
    Bytes answer = join({hex("a8 12 34 81 01 00"), Bytes{static_cast<uint8_t>(length)}, Bytes{0}});
    answer.resize(length - 1, 0);
    for (size_t at = 0; at < 16 && 8 + at < length - 1; ++at)
        answer[8 + at] = static_cast<uint8_t>('A' + at);
    uint8_t sum = 0;
    for (const uint8_t byte : answer)
        sum = static_cast<uint8_t>(sum + byte);
    answer.push_back(static_cast<uint8_t>(sum + (wrongSum ? 1 : 0)));
    return {answer.begin(), answer.end()};
}

} // namespace

TEST(CameraModuleUpgrade, AsksTheVersionAndReadsTheAnswerAsFarAsItsLength)
{
    const Bytes query = hex("a8 00 00 81 00 00 09 01 33");
    struct Case {
        std::vector<std::string> answers;
        int result;
        int queries;
    };
    const Case cases[] = {
        {{versionAnswer(25)}, 0, 1},
        {{versionAnswer(64)}, 0, 1},
        {{versionAnswer(16), versionAnswer(25)}, 0, 2},
        {{versionAnswer(17, true)}, -1, 1},
    };
    Dome dome;
    for (const Case& test : cases) {
        lineAt(dome.board, kLine).wire().clear();
        dome.module.reply(Step::Version, test.answers);
        char version[16]{};
        uint32_t length = 0;

        EXPECT_EQ(AUF_getVersionCmd(1, version, &length), test.result);

        const std::vector<Journal::Entry> sent = lineAt(dome.board, kLine).wire().entries();
        ASSERT_EQ(static_cast<int>(sent.size()), test.queries);
        EXPECT_EQ(sent[0].data, query);
        if (test.queries == 2) {
            EXPECT_GE(sent[1].timeMs - sent[0].timeMs, 2000U);
        }
        if (test.result == 0) {
            EXPECT_EQ(length, 16U);
            EXPECT_EQ(std::string(version, 16), "ABCDEFGHIJKLMNOP");
        }
    }
    EXPECT_EQ(AUF_getVersionCmd(1, nullptr, nullptr), -1);
}

TEST(CameraModuleUpgrade, AsksTheMainApplicationToLetGoOfEachDomeModulesLine)
{
    struct Case {
        uint16_t category;
        uint32_t result; ///< The application's answer.
        int prepared;
        size_t messages;
        const char* process = kMainApplication; ///< The name under which the upgrade runs, as `ps` lists it.
    };
    const Board board = Board::speedDome();
    const BinderPeer application{board, kCameraModuleBinder};
    for (const Case test : {Case{3, 0, 0, 1}, Case{3, 5, -1, 1}, Case{1, 0, 0, 0}, Case{3, 0, 0, 0, "upgrader"}}) {
        board.part<Identity>().setItem(19, test.category);
        application.answer([result = test.result](ByteView request) {
            return std::vector<BinderPeer::Answer>{BinderPeer::echo(request, 8, result, true)};
        });
        const size_t before = application.received().size();

        board.run([&] { EXPECT_EQ(AUF_runUartPrepare(nullptr), test.prepared); }, test.process);

        const std::vector<Bytes> received = application.received();
        ASSERT_EQ(received.size(), before + test.messages);
        if (test.messages) {
            EXPECT_EQ(received.back(), join({words({0, 401}), Bytes(276, 0)}));
        }
    }
}
