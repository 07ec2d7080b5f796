// The traffic camera's DSP memory, lent to the system, and its low-power mode: what reaches the DSP's mailbox, the PLL
// driver and the video daemon, and what the caller gets.
#include "tests/video/video_input_test.h"

#include "sim/clock.h"
#include "sim/core/physical_memory.h"
#include "sim/video/traffic_camera.h"

#include <kel/video_traffic.h>

namespace {

constexpr uint32_t kSetPll = TrafficDsp::kSetPll;
// Commands to the video daemon, carried at byte 4 of its 2124-byte requests.
constexpr uint32_t kExMemFree = 0x8005;
constexpr uint32_t kLowPower = 0x8011;

/// The system object: these calls only check that there is one.
int systemObject;

/// A PLL request as the driver gets it.
Bytes pll(uint8_t number, bool on)
{
    // The PLL's number is a single byte at 16 and its switch a word at 20. The tests compare whole
    // records, so a stray byte elsewhere in the request would fail them too.
    return Record{24}.u8(16, number).u32(20, on ? 1 : 0);
}

std::vector<Bytes> pllRequests(const Board& board)
{
    return board.node(TrafficDsp::kPllNode).calls(kSetPll);
}

/// The video daemon gives back this many bytes of a lent block.
void daemonTakesBack(const Board& board, uint32_t length)
{
    // The length is captured by value because the daemon answers long after this function has
    // returned. A length of 0 plays a daemon that refuses.
    board.part<TrafficPeers>().videoDaemon.answer(
        [length](ByteView request) { return std::vector{BinderPeer::echo(request, 8, length, true)}; });
}

} // namespace

// The address is hexadecimal and the length a decimal count of mebibytes: 64 gives 64 * 1048576 =
// 67108864. Without a length nothing can be lent, and the size is 0.
TEST(TrafficDspMemory, GivesTheLendableSizeFromTheBootInformation)
{
    const struct {
        const char* bootInfo;
        uint32_t size;
        const char* line;
    } cases[] = {
        {"dsp_data_addr:8A000000\ndsp_data_len:64\n", 67108864,
         "[libkel] [VIDEOIN_getMaxExtMemNRV]: MaxMemSize = 67108864\n"},
        {"dsp_data_addr:8A000000\n", 0, "[libkel] Not Support exMemAlloc \n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.bootInfo);
        const Board board = trafficCameraBoard();
        board.part<TrafficDsp>().bootInfo(test.bootInfo);
        board.run([&] { EXPECT_EQ(VIDEOIN_getMaxExtMemNRV(&systemObject), test.size); });
        EXPECT_EQ(board.logged(test.line), 1);
    }
}

// The addresses have bit 31 set, so they would turn negative as signed 32-bit numbers. Marks at
// both ends of the block show that the right memory is mapped over its full length.
TEST(TrafficDspMemory, LendsTheDataMemoryAboveTwoGibibytesAndTakesItBack)
{
    const struct {
        uint32_t size;
        uint32_t start;
        // The first page is left out of a larger block: 0x100000 bytes start at 0x8A001000 and
        // 0xFF000 of them are mapped, ending at 0x8A100000. A block of one page starts at the base
        // and keeps its full size.
        uint32_t mapped;
    } cases[] = {
        {0x100000, 0x8A001000, 0xFF000},
        {4096, 0x8A000000, 4096},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.size);
        const Board board = trafficCameraBoard();
        const TrafficDsp& dsp = board.part<TrafficDsp>();
        const PhysicalMemory& memory = board.part<PhysicalMemory>();
        memory.write(test.start, words({0xC0DE0001}));
        // The last word of the mapping. A block mapped at the right address but too short would
        // miss it.
        memory.write(test.start + test.mapped - 4, words({0xC0DE0002}));
        daemonTakesBack(board, test.mapped);
        const BinderPeer daemon = board.part<TrafficPeers>().videoDaemon;
        board.run([&] {
            // The assembly opens the channels to the video daemon.
            ASSERT_NE(create(0), nullptr);
            const Stopwatch stopwatch;
            auto* block = static_cast<uint32_t*>(VIDEOIN_exMallocNRV(&systemObject, test.size));
            ASSERT_NE(block, nullptr);
            // The DSP answers the second read of its mailbox.
            EXPECT_THAT(stopwatch.elapsedMs(), AboutMs(200));
            EXPECT_EQ(block[0], 0xC0DE0001U);
            EXPECT_EQ(block[test.mapped / 4 - 1], 0xC0DE0002U);
            block[1] = 0xFEED;
            // Reads the memory behind the mapping, so a private copy of the pages would fail here.
            EXPECT_EQ(u32At(memory.read(test.start + 4, 4), 0), 0xFEEDU);
            // Lending stops PLL 1 alone. Giving back switches on PLL 1 and then PLL 3.
            EXPECT_EQ(pllRequests(board), std::vector<Bytes>{pll(1, false)});

            ASSERT_EQ(VIDEOIN_exFreeNRV(&systemObject, block), 0);
            EXPECT_EQ(pllRequests(board), (std::vector<Bytes>{pll(1, false), pll(1, true), pll(3, true)}));
            // Lending sends the daemon nothing, so the request that frees the block is its first.
            // The check must stop the lambda on failure because the next line indexes the list.
            ASSERT_EQ(daemon.received().size(), 1U);
            // The request has a 32-bit field for the block's address, hence the cut to the lower
            // half of the pointer.
            EXPECT_EQ(daemon.received()[0],
                      Record{2124}.u32(4, kExMemFree).u32(12, uint32_t(uintptr_t(block))).u32(16, 2));
            // Given back once.
            EXPECT_EQ(VIDEOIN_exFreeNRV(&systemObject, block), -1);
        });
        EXPECT_EQ(dsp.request(), 0x5A5A5A5AU);
        EXPECT_EQ(board.logged("[libkel] Dsp is Ready to Upgrade\n"), 1);
        EXPECT_EQ(board.logged("[libkel] magic = 0x24681357\n"), 1);
        EXPECT_EQ(board.logged("[libkel] xxxxxxxxxx: offst = 4096\n"), 1);
    }
}

// A silent DSP delays the loan but does not prevent it: after the wait the PLL is switched off and
// the block is handed out as usual.
TEST(TrafficDspMemory, GoesOnAfterAboutASecondWithoutTheDspsAnswer)
{
    const Board board = trafficCameraBoard();
    board.part<TrafficDsp>().answerOnRead(0);
    board.run([&] {
        const Stopwatch stopwatch;
        EXPECT_NE(VIDEOIN_exMallocNRV(&systemObject, 0x10000), nullptr);
        EXPECT_THAT(stopwatch.elapsedMs(), AboutMs(1100));
    });
    EXPECT_EQ(board.logged("Dsp Prepare is too long \n"), 1);
    EXPECT_EQ(pllRequests(board).size(), 1U);
}

// Each case must fail before anything is changed: no PLL request and no word in the mailbox. The
// code memory runs from 0x8B000000 to 0x8BFFFFFF, so 0x8AFFFFFC lies one word before it, and
// 0x8BFFFFFC leaves room for just one word of the mailbox.
TEST(TrafficDspMemory, TouchesNoPllWhenTheDspCannotBeStopped)
{
    const struct {
        const char* name;
        std::function<void(TrafficDsp&)> setUp;
        uint32_t size;
        const char* line;
    } cases[] = {
        {"wrong magic", [](TrafficDsp& dsp) { dsp.magic(0x24681358); }, 0x10000, "Dsp hasn't been ready, do nothing"},
        {"mailbox before the code memory", [](TrafficDsp& dsp) { dsp.mailboxAt(0x8AFFFFFC); }, 0x10000,
         "Dsp hasn't been ready, do nothing"},
        {"mailbox past the code memory", [](TrafficDsp& dsp) { dsp.mailboxAt(0x8BFFFFFC); }, 0x10000,
         "Dsp hasn't been ready, do nothing"},
        {"no code address", [](TrafficDsp& dsp) { dsp.bootInfo("dsp_data_addr:8A000000\ndsp_data_len:16\n"); }, 0x10000,
         "Can't DspCode Addr, Notice to Dsp fail"},
        {"above the lendable size", [](TrafficDsp&) {}, 16 * 1048576 + 1, "is above the lendable"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = trafficCameraBoard();
        TrafficDsp& dsp = board.part<TrafficDsp>();
        test.setUp(dsp);
        const BinderPeer daemon = board.part<TrafficPeers>().videoDaemon;
        board.run([&] {
            ASSERT_NE(create(0), nullptr);
            EXPECT_EQ(VIDEOIN_exMallocNRV(&systemObject, test.size), nullptr);
            // A size that is too large is a fault of the request and not of the DSP, so low-power
            // mode is expected to fail in the other cases only.
            if (std::string_view{test.name} != "above the lendable size") {
                EXPECT_EQ(VIDEOIN_lowPowerNRV(&systemObject), -1);
            }
        });
        EXPECT_THAT(pllRequests(board), IsEmpty());
        EXPECT_EQ(u32At(board.part<PhysicalMemory>().read(TrafficDsp::kMailbox, 4), 0), 0U);
        // At least once, because the loan and the low-power call can both run into the same
        // obstacle and log it.
        EXPECT_GE(board.logged(test.line), 1);
    }
}

// After a failed return the caller still owns the block and can read it. The PLL counts show how
// far each attempt got, with the request made by the loan included.
TEST(TrafficDspMemory, KeepsTheBlockWhenItCannotBeGivenBack)
{
    const struct {
        const char* name;
        uint32_t taken;
        // The position of the refused request, not a PLL number. The loan sends the first, so 2
        // refuses switching PLL 1 back on, and PLL 3 is then never asked for.
        int refusedPll;
        bool otherAddress;
        size_t pllRequests;
    } cases[] = {
        {"the daemon refuses", 0, 0, false, 3},
        {"the DSP's PLL stays off", 0x10000, 2, false, 2},
        {"another address", 0x10000, 0, true, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = trafficCameraBoard();
        if (test.refusedPll)
            board.part<TrafficDsp>().refusePllRequest(test.refusedPll);
        else
            board.part<TrafficDsp>();
        daemonTakesBack(board, test.taken);
        board.part<PhysicalMemory>().write(0x8A001000, words({0xC0DE0001}));
        board.run([&] {
            ASSERT_NE(create(0), nullptr);
            auto* block = static_cast<uint32_t*>(VIDEOIN_exMallocNRV(&systemObject, 0x10000));
            ASSERT_NE(block, nullptr);
            // The pointer counts 32-bit words, so adding 1024 moves it by 4096 bytes, to an
            // address inside the block that is not its start.
            EXPECT_EQ(VIDEOIN_exFreeNRV(&systemObject, test.otherAddress ? block + 1024 : block), -1);
            // Without a system object the call must fail before the PLLs, or the counts below
            // would be higher.
            EXPECT_EQ(VIDEOIN_exFreeNRV(nullptr, block), -1);
            EXPECT_EQ(block[0], 0xC0DE0001U);
        });
        EXPECT_EQ(pllRequests(board).size(), test.pllRequests);
    }
}

// The PLL requests are compared as one list, so their order counts. The daemon's request is
// compared on its own, so its place among them is not checked.
TEST(TrafficLowPower, TellsTheDaemonStopsTheDspAndSwitchesItsClocksOffInOrder)
{
    const Board board = trafficCameraBoard();
    board.part<TrafficDsp>();
    const BinderPeer daemon = board.part<TrafficPeers>().videoDaemon;
    board.run([&] {
        ASSERT_NE(create(0), nullptr);
        EXPECT_EQ(VIDEOIN_lowPowerNRV(&systemObject), 0);
    });
    EXPECT_EQ(pllRequests(board), (std::vector<Bytes>{pll(1, false), pll(2, false), pll(3, false), pll(12, false)}));
    EXPECT_EQ(daemon.received(), std::vector<Bytes>{Record{2124}.u32(4, kLowPower).u32(8, 1)});
    EXPECT_EQ(board.logged("[libkel] DspCode Addr: 0x8b000000, len = 0x1000000\n"), 1);
    // The lending path logs "Ready to Upgrade" instead, so this line tells which of the two stops
    // the DSP was asked for.
    EXPECT_EQ(board.logged("[libkel] Dsp is Ready to Exit\n"), 1);
}

// The PLLs are switched off one after another, and a refusal ends the sequence: refusing request n
// leaves exactly n requests on the node, the refused one included.
TEST(TrafficLowPower, StopsAtTheFirstRefusal)
{
    const struct {
        const char* name;
        // Counts requests rather than PLL numbers: the fourth request is the one for PLL 12.
        int refusedPll; ///< 0 for none.
        bool pllNode;
        size_t pllRequests;
        const char* line;
    } cases[] = {
        {"no PLL node", 0, false, 0, "Can't open /dev/kemPll"},
        {"the DSP's PLL", 1, true, 1, "Disable PLL_DSP failed !"},
        {"the IVA's PLL", 2, true, 2, "Disable PLL_IVA failed !"},
        {"the fourth domain's PLL", 4, true, 4, "Disable PLL_ISS failed !"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = trafficCameraBoard();
        TrafficDsp& dsp = board.part<TrafficDsp>();
        if (test.refusedPll)
            dsp.refusePllRequest(test.refusedPll);
        if (!test.pllNode)
            board.remove(TrafficDsp::kPllNode);
        board.run([&] {
            ASSERT_NE(create(0), nullptr);
            EXPECT_EQ(VIDEOIN_lowPowerNRV(&systemObject), -1);
            // Fails without reaching the PLLs, so neither the request count nor the single log
            // line below changes.
            EXPECT_EQ(VIDEOIN_lowPowerNRV(nullptr), -1);
        });
        if (test.pllNode) {
            EXPECT_EQ(pllRequests(board).size(), test.pllRequests);
        }
        EXPECT_EQ(board.logged(test.line), 1);
    }
}
