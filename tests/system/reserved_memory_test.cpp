#include "tests/test.h"

#include "sim/core/identity.h"
#include "sim/core/physical_memory.h"
#include "sim/core/video_config.h"
#include "sim/system/media_memory.h"
#include "sim/system/memory_map.h"
#include "sim/video/binder_peer.h"
#include "sim/video/traffic_camera.h"

#include <kel/system.h>
#include <kel/video_transport.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kNoObject = 0;

SystemWrapper* systemObject()
{
    SystemWrapper* object = nullptr;
    EXPECT_EQ(createSystemWrapper(&kNoObject, &object), 0);
    return object;
}

/// The object of an application that has its video input's channels open, as one that runs an upgrade has.
SystemWrapper* systemObjectWithVideo()
{
    EXPECT_EQ(VIDEOINPUT_openBinders(0), 0);
    return systemObject();
}

Board boardOf(uint16_t dsp, uint16_t category)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setItem(5, dsp).setItem(19, category);
    // The video daemon's channel, which the memory's owner is asked through.
    board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_VIDEO_DAEMON);
    return board;
}

constexpr uint32_t kIavGetMemInfo = 0x800476f1;
constexpr uint32_t kIavHangUp = 0x76f0;
constexpr uint32_t kMmzGetInfo = 0x8040750a;
constexpr uint32_t kPartitionGetInfo = 0xc0045803;
constexpr uint32_t kMsysObtain = 0x5310;
constexpr uint32_t kMsysRelease = 0x5311;
constexpr uint32_t kPllSet = 0xc0044d00;
constexpr uint32_t MiB = 1 << 20;

/// The commands that reached the video daemon, in order.
std::vector<uint32_t> commandsOf(const BinderPeer& daemon)
{
    std::vector<uint32_t> commands;
    for (const Bytes& request : daemon.received())
        commands.push_back(u32At(request, 4));
    return commands;
}

/// A memory map of this process with one hole of 48 MiB below the upper half, between two ranges.
void giveHole(const Board& board)
{
    giveMemoryMap(board, "0f000000-10000000 r-xp 00000000 08:01 1 /usr/bin/marlo\n"
                         "10000000-10001000 rw-p 00000000 00:00 0\n"
                         "13001000-13002000 rw-p 00000000 00:00 0\n");
}

/// The media driver's listing: an anonymous zone with pools of both kinds, and two buf zones, the second ending where
/// the first begins.
constexpr char kListing[] =
    "+---ZONE: PHYS(0x90000000, 0x93FFFFFF), GFP=0, nBYTES=65536KB,    NAME=\"anonymous\"\n"
    "   |-MMB: phys(0x90000000, 0x907FFFFF), kvirt=0xC8000000, flags=0x00000001, length=8192KB,    name=\"UserPool\"\n"
    "   |-MMB: phys(0x90800000, 0x91FFFFFF), kvirt=0xC8800000, flags=0x00000001, length=24576KB,    name=\"UserPool\"\n"
    "   |-MMB: phys(0x92000000, 0x927FFFFF), kvirt=0xCA000000, flags=0x00000001, length=8192KB,    name=\"VbPool\"\n"
    "   |-MMB: phys(0x92800000, 0x92BFFFFF), kvirt=0xCA800000, flags=0x00000001, length=4096KB,    name=\"vb_pool\"\n"
    "   |-MMB: phys(0x92C00000, 0x92DFFFFF), kvirt=0xCAC00000, flags=0x00000001, length=2048KB,    "
    "name=\"vb_pool_sup_nc\"\n"
    "+---ZONE: PHYS(0x94800000, 0x94FFFFFF), GFP=0, nBYTES=8192KB,    NAME=\"buf0\"\n"
    "+---ZONE: PHYS(0x94000000, 0x947FFFFF), GFP=0, nBYTES=8192KB,    NAME=\"buf1\"\n"
    "\n---MMZ_USE_INFO:\n total size=65536KB(64MB),used=38912KB(38MB + 0KB),remain=26624KB(25MB + 1024KB)\n";

} // namespace

TEST(ReservedMemory, AnswersBySocTypeAndCategory)
{
    const struct {
        uint16_t dsp;
        uint16_t category;
        uint32_t size;
        const char* logged; ///< Null: nothing is logged as a warning or error.
    } cases[] = {
        {28, 2, 0, nullptr},
        {43, 3, 0x1000000, nullptr},
        {78, 4, 0x1000000, nullptr},
        {57, 1, 0x1400000, nullptr},
        {77, 4, 0x1400000, nullptr},
        {69, 4, 0x400000, nullptr},
        {42, 2, 0xC800000, nullptr},
        // The rows hold for their categories only.
        {43, 1, 0, "WARN  (System_getMaxExtMem|"},
        {57, 3, 0, "this platform does not support exMalloc"},
        {69, 2, 0, "this platform does not support exMalloc"},
        {42, 1, 0, "this platform does not support exMalloc"},
        {99, 2, 0, "this platform does not support exMalloc"},
    };
    for (const auto& each : cases) {
        const Board board = boardOf(each.dsp, each.category);
        board.run([&] {
            SystemWrapper* object = systemObject();
            ASSERT_TRUE(object && object->getMaxExtMem && object->exMalloc && object->exFreeNRV);
            EXPECT_EQ(object->getMaxExtMem(object), each.size) << each.dsp << "/" << each.category;
            if (each.logged)
                EXPECT_EQ(board.logged(each.logged), 1) << each.dsp << "/" << each.category;
            else
                EXPECT_EQ(board.logged("WARN  (System_") + board.logged("ERROR  (System_"), 0)
                    << each.dsp << "/" << each.category;
        });
    }

    // Type 28 gives nothing, without a word; an unknown type says why. Nothing is ever given back but on the traffic
    // camera's video input.
    const Board quiet = boardOf(28, 2);
    quiet.run([&] {
        SystemWrapper* object = systemObject();
        EXPECT_EQ(object->exMalloc(object, 4096), nullptr);
        EXPECT_EQ(quiet.logged("WARN  (System_") + quiet.logged("ERROR  (System_"), 0);
        int mapped = 0;
        EXPECT_EQ(object->exFreeNRV(object, &mapped), -1);
        EXPECT_EQ(quiet.logged("WARN  (System_exFreeNRV|"), 1);
        EXPECT_EQ(quiet.logged("this platform does not support exFreeMalloc"), 1);
    });
    const Board other = boardOf(99, 2);
    other.run([&] {
        SystemWrapper* object = systemObject();
        EXPECT_EQ(object->exMalloc(object, 4096), nullptr);
        EXPECT_EQ(other.logged("WARN  (System_exMalloc|"), 1);
    });
    const Board card = boardOf(9, 3);
    card.part<PhysicalMemory>();
    card.run([&] {
        SystemWrapper* object = systemObject();
        EXPECT_EQ(object->exFreeNRV(object, nullptr), -1);
        EXPECT_EQ(card.logged("System_exFree  SD!!!!"), 1);
        EXPECT_EQ(System_getMaxExtMem(nullptr), 0U);
        EXPECT_EQ(System_exMalloc(nullptr, 1), nullptr);
        EXPECT_EQ(System_exFreeNRV(nullptr, nullptr), -1);
        EXPECT_EQ(card.logged("para: thiz or pOpt is NULL"), 3);
    });
}

TEST(ReservedMemory, AsksTheMediaDriversForTheirArea)
{
    // The MMZ driver fills a zero-filled 64-byte record: base and size first.
    const Board mmz = boardOf(14, 2);
    mmz.node("/dev/mmz_userdev").answer(kMmzGetInfo, words({0x90000000, 0x3000000}), 64);
    mmz.run([&] {
        SystemWrapper* object = systemObject();
        EXPECT_EQ(object->getMaxExtMem(object), 0x3000000U);
        const auto calls = mmz.node("/dev/mmz_userdev").calls(kMmzGetInfo);
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0], Bytes(64, 0));
    });
    const Board refused = boardOf(45, 4);
    refused.node("/dev/mmz_userdev").refuse(kMmzGetInfo);
    refused.run([&] {
        SystemWrapper* object = systemObject();
        EXPECT_EQ(object->getMaxExtMem(object), 0U);
        EXPECT_EQ(refused.logged("ERROR  (System_getMaxExtMem|"), 2);
        EXPECT_EQ(refused.logged("Fail to get mem info!"), 1);
        EXPECT_EQ(refused.logged("Invalide param: basePhyAddr = 0,maxSize = 0 -1"), 1);
    });
    const Board absent = boardOf(53, 2);
    absent.run([&] {
        SystemWrapper* object = systemObject();
        EXPECT_EQ(object->getMaxExtMem(object), 0U);
        EXPECT_EQ(absent.logged("open /dev/mmz_userdev fail!"), 1);
    });

    // The DM814x partition driver: the free memory's size, or all bits set when it refuses.
    const Board partition = boardOf(9, 2);
    partition.node("/dev/kemPartion").answer(kPartitionGetInfo, words({0x88000000, 0x2000000, 0x99000000, 0x100000}));
    partition.run([&] {
        SystemWrapper* object = systemObject();
        EXPECT_EQ(object->getMaxExtMem(object), 0x2000000U);
        EXPECT_EQ(partition.logged("[System_getMaxExtMem]: MaxMemSize = 33554432"), 1);
    });
    const Board noPartition = boardOf(9, 3);
    noPartition.node("/dev/kemPartion").refuse(kPartitionGetInfo);
    noPartition.run([&] {
        SystemWrapper* object = systemObject();
        EXPECT_EQ(object->getMaxExtMem(object), 0xFFFFFFFFU);
        EXPECT_EQ(noPartition.logged("ERROR  (System_getMaxExtMem|"), 1);
        EXPECT_EQ(noPartition.logged("Get partion info  failed"), 1);
    });

    // A platform whose size query reserves hands out only what the query reserved.
    const Board reserving = boardOf(35, 1);
    reserving.run([&] {
        SystemWrapper* object = systemObject();
        EXPECT_EQ(object->exMalloc(object, 4096), nullptr);
        EXPECT_EQ(reserving.logged("ExtMemVirAddr[(nil)]"), 1);
    });
}

TEST(ReservedMemory, LeavesTheTrafficCamerasDspMemoryToItsVideoInput)
{
    // DSP type 9 on a traffic camera: the video input's DSP memory is lent, and it is the one platform that takes it
    // back.
    const Board board = trafficCameraBoard();
    board.part<Identity>().setItem(5, 9);
    board.part<TrafficDsp>();
    const BinderPeer daemon = board.part<TrafficPeers>().videoDaemon;
    daemon.answer([](ByteView request) { return std::vector{BinderPeer::echo(request, 8, 0xFF000, true)}; });
    board.run([&] {
        SystemWrapper* object = systemObjectWithVideo();
        EXPECT_EQ(object->getMaxExtMem(object), 16 * MiB);
        EXPECT_EQ(board.logged("[VIDEOIN_getMaxExtMemNRV]: MaxMemSize = 16777216"), 1);
        auto* mapped = static_cast<uint8_t*>(object->exMalloc(object, MiB));
        ASSERT_NE(mapped, nullptr);
        std::memcpy(mapped, "fw", 2);
        EXPECT_EQ(board.part<PhysicalMemory>().read(TrafficDsp::kDataAddress + 0x1000, 2), text("fw"));
        EXPECT_EQ(object->exFreeNRV(object, mapped), 0);
        EXPECT_EQ(object->exFreeNRV(object, mapped), -1);
        EXPECT_EQ(board.logged("this platform does not support"), 0);
    });
}

TEST(ReservedMemory, HaltsTheA5sDspAndMapsItsMemory)
{
    constexpr uint32_t kBase = 0x8c000000;
    const Board board = boardOf(10, 2);
    board.node("/dev/iav").answer(kIavGetMemInfo, words({kBase, 0x4000000}), 8).onValue(kIavHangUp);
    const PhysicalMemory& memory = board.part<PhysicalMemory>();
    board.run([&] {
        SystemWrapper* object = systemObject();
        // 64 MiB is reported as 32 MiB, and more than that is refused before the DSP is halted.
        EXPECT_EQ(object->getMaxExtMem(object), 0x2000000U);
        EXPECT_EQ(object->exMalloc(object, 40 << 20), nullptr);
        EXPECT_EQ(board.logged("ERROR  (System_exMallocA5s|"), 1);
        EXPECT_EQ(board.logged("Invalide param: size = 2800000 "), 1);
        EXPECT_TRUE(board.node("/dev/iav").calls(kIavHangUp).empty());

        auto* mapped = static_cast<uint8_t*>(object->exMalloc(object, 1 << 20));
        ASSERT_NE(mapped, nullptr);
        EXPECT_EQ(board.node("/dev/iav").calls(kIavHangUp).size(), 1U);
        std::memcpy(mapped + 0x1000, "image", 5);
        EXPECT_EQ(memory.read(kBase + 0x1000, 5), Bytes({'i', 'm', 'a', 'g', 'e'}));
    });

    // The older interface takes the same memory, unclamped, on a product of kind 32 only.
    const Board older = boardOf(11, 2);
    older.node("/dev/iav").answer(kIavGetMemInfo, words({kBase, 0x4000000}), 8).onValue(kIavHangUp);
    older.part<PhysicalMemory>();
    older.run([&] {
        EXPECT_EQ(exMalloc(40 << 20), nullptr);
        EXPECT_TRUE(older.node("/dev/iav").calls(kIavHangUp).empty());
    });
}

TEST(ReservedMemory, FindsTheLargestHoleOfTheAddressSpace)
{
    const struct {
        uint16_t dsp;
        uint32_t largest;
        const char* logged;
    } cases[] = {
        // The walk ends at the first range above the lower half, but on types 45 and 54; the hole is whole pages.
        {35, 0x8000000, "max_size[0x8000000] up[0x10000000-0x10001000] down[0x07000000-0x08000000]"},
        {54, 0x78fff000, "max_size[0x78fff000] up[0x90000000-0xa0000000] down[0x17000000-0x17000800]"},
    };
    for (const auto& each : cases) {
        const Board board = boardOf(each.dsp, 1);
        board.run([&] {
            giveMemoryMap(board, "00400000-00500000 r-xp 00000000 08:01 1 /usr/bin/marlo\n"
                                 "07000000-08000000 rw-p 00000000 00:00 0\n"
                                 "10000000-10001000 rw-p 00000000 00:00 0   " +
                                     std::string(300, 'x') +
                                     "\n"
                                     "17000000-17000800 rw-p 00000000 00:00 0\n"
                                     "90000000-a0000000 rw-p 00000000 00:00 0\n"
                                     "ff000000-ff001000 r-xp 00000000 00:00 0 [vectors]\n");
            // Reading stops at the first character that is not hexadecimal.
            uint32_t start = 1, end = 1;
            System_getMemRange("0804a000-0806b000 rw-p 00000000 00:00 0   [heap]\n", &start, &end);
            EXPECT_TRUE(start == 0x0804a000 && end == 0x0806b000);
            System_getMemRange("b7f0z000-b7f10000 r--p", &start, &end);
            EXPECT_TRUE(start == 0xb7f0 && end == 0xb7f10000);

            uint32_t size = 0;
            ASSERT_EQ(System_getMarloFreeSpace(&size), 0);
            EXPECT_EQ(size, each.largest);
            EXPECT_EQ(board.logged(each.logged), 1) << each.logged;
        });
    }
}

TEST(ReservedMemory, TakesEachFamilysPoolAndHandsItOut)
{
    const struct {
        uint16_t dsp;
        uint16_t category;
        const char* node;
        uint32_t physical;
        uint32_t size;
    } cases[] = {
        // The largest UserPool block, a later one only when strictly larger.
        {35, 1, "/dev/mem", 0x90800000, 24 * MiB},
        // On IP cameras all VB pools together, at the first; elsewhere the largest.
        {52, 2, "/dev/mem", 0x92000000, 14 * MiB},
        {52, 1, "/dev/mem", 0x92000000, 8 * MiB},
        // The buf zones, joined, in cached memory.
        {35, 2, kCachedMemoryNode, 0x94000000, 16 * MiB},
        {45, 2, kCachedMemoryNode, 0x94000000, 16 * MiB},
        // The anonymous zone's free tail after its last block, and the buf zones where it ends.
        {54, 3, "/dev/mem", 0x92E00000, 34 * MiB},
        {45, 3, kCachedMemoryNode, 0x92E00000, 34 * MiB},
    };
    for (const auto& each : cases) {
        const Board board = boardOf(each.dsp, each.category);
        const MediaMemory& media = board.part<MediaMemory>();
        media.list(kListing);
        const BinderPeer daemon{board, kVideoDaemonBinder};
        const int signalsBefore = initSignals();
        board.run([&] {
            giveHole(board);
            SystemWrapper* object = systemObjectWithVideo();
            // Nothing is mapped before the size query reserves it.
            EXPECT_EQ(object->exMalloc(object, 4096), nullptr);
            ASSERT_EQ(object->getMaxExtMem(object), each.size) << each.dsp << "/" << each.category;
            EXPECT_EQ(commandsOf(daemon), std::vector<uint32_t>{15});
            // Only the UserPool query tells the pool's whole pages before it asks the video daemon.
            const bool userPool = each.dsp == 35 && each.category == 1;
            EXPECT_EQ(board.logged("Free Space 25165824 Bytes, 24 MB"), userPool ? 1 : 0);
            EXPECT_EQ(board.logged("Phy addr = 0x90800000"), userPool ? 1 : 0);
            EXPECT_EQ(board.logged("Free Space"), userPool ? 1 : 0) << each.dsp << "/" << each.category;
            auto* mapped = static_cast<uint8_t*>(object->exMalloc(object, 1));
            ASSERT_NE(mapped, nullptr);
            EXPECT_EQ(object->exMalloc(object, 100 * MiB), mapped);
            // Nothing is given back here: the mapping stays the upgrade's.
            EXPECT_EQ(object->exFreeNRV(object, mapped), -1);
            std::memcpy(mapped, "head", 4);
            std::memcpy(mapped + each.size - 4, "tail", 4);
            const auto read = [&](uint32_t address) {
                return std::string{each.node} == "/dev/mem" ? board.part<PhysicalMemory>().read(address, 4)
                                                            : media.readCached(address, 4);
            };
            EXPECT_EQ(read(each.physical), text("head")) << each.dsp << "/" << each.category;
            EXPECT_EQ(read(each.physical + each.size - 4), text("tail"));
            // Types 53 and 54 tell the init process first.
            if (each.dsp == 54)
                EXPECT_TRUE(waitUntil([&] { return initSignals() == signalsBefore + 1; }));
            else
                EXPECT_EQ(initSignals(), signalsBefore);
        });
    }
}

TEST(ReservedMemory, RefusesTheAnonymousZoneWhenTheLastBlockAfterItLiesElsewhere)
{
    // An anonymous zone without blocks of its own, and a block in the buf zone listed after it: the last block after
    // the anonymous zone's line lies outside it, so nothing is taken and the video goes on.
    constexpr char kListingWithBufBlock[] =
        "+---ZONE: PHYS(0x90000000, 0x93FFFFFF), GFP=0, nBYTES=65536KB,    NAME=\"anonymous\"\n"
        "+---ZONE: PHYS(0x94000000, 0x947FFFFF), GFP=0, nBYTES=8192KB,    NAME=\"buf\"\n"
        "   |-MMB: phys(0x94000000, 0x940FFFFF), kvirt=0xCC000000, flags=0x00000001, length=1024KB,    name=\"isp\"\n";
    const struct {
        uint16_t dsp;
        const char* logged;
    } cases[] = {{54, "get Max Buf Mem fail"}, {45, "SD get Max UserPool fail"}};
    for (const auto& each : cases) {
        const Board board = boardOf(each.dsp, 3);
        board.part<MediaMemory>().list(kListingWithBufBlock);
        const BinderPeer daemon{board, kVideoDaemonBinder};
        board.run([&] {
            giveHole(board);
            SystemWrapper* object = systemObjectWithVideo();
            EXPECT_EQ(object->getMaxExtMem(object), 0U) << each.dsp;
            EXPECT_EQ(board.logged("Anony didn't have MMB, MMB:0x940fffff in others(buf)"), 1) << each.dsp;
            EXPECT_EQ(board.logged(each.logged), 1) << each.dsp;
            EXPECT_TRUE(commandsOf(daemon).empty());
            EXPECT_EQ(object->exMalloc(object, 1), nullptr);
        });
    }
}

TEST(ReservedMemory, StepsTheMappingDownWhileTheKernelRefusesIt)
{
    const Board board = boardOf(35, 1);
    const MediaMemory& media = board.part<MediaMemory>();
    media.list(kListing);
    media.refuseMappingsAbove(10 * MiB);
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.run([&] {
        giveMemoryMap(board, "0f000000-10000000 r-xp 00000000 08:01 1 /usr/bin/marlo\n"
                             "10000000-10001000 rw-p 00000000 00:00 0\n"
                             "11401000-11402000 rw-p 00000000 00:00 0\n");
        SystemWrapper* object = systemObjectWithVideo();
        // The hole of 20 MiB bounds the pool's 24 MiB; then 15 MiB, and 10 MiB, which the kernel takes.
        EXPECT_EQ(object->getMaxExtMem(object), 10 * MiB);
        EXPECT_EQ(board.logged("user space free size = 20971520 bytes"), 1);
        EXPECT_EQ(board.logged("mmap too big, try[15728640]"), 1);
        EXPECT_EQ(board.logged("mmap too big, try[10485760]"), 1);
        EXPECT_EQ(board.logged("max ext size = 10485760 bytes, phyaddr[0x90800000]"), 1);
    });

    // Below 5 MiB there is nothing to give up: the refusal stands, and nothing is kept.
    const Board small = boardOf(35, 1);
    small.part<MediaMemory>().list(kListing);
    small.part<MediaMemory>().refuseMappingsAbove(2 * MiB);
    const BinderPeer smallDaemon{small, kVideoDaemonBinder};
    small.run([&] {
        giveHole(small);
        SystemWrapper* object = systemObjectWithVideo();
        EXPECT_EQ(object->getMaxExtMem(object), 0U);
        EXPECT_EQ(small.logged("mmap error[12]: Cannot allocate memory. size[4194304] offset[0x90800000]"), 1);
        EXPECT_EQ(small.logged("get Max Ext Mem fail"), 1);
        EXPECT_EQ(object->exMalloc(object, 1), nullptr);
    });

    // A video daemon that answers another command keeps its memory, and nothing is mapped.
    const Board refused = boardOf(35, 1);
    refused.part<MediaMemory>().list(kListing);
    const BinderPeer stubborn{refused, kVideoDaemonBinder};
    stubborn.answer([](ByteView request) { return std::vector{BinderPeer::echo(request, 4, 7, true)}; });
    refused.run([&] {
        SystemWrapper* object = systemObjectWithVideo();
        EXPECT_EQ(object->getMaxExtMem(object), 0U);
        EXPECT_EQ(refused.logged("ERROR  (System_getMaxExtMemHi3519V101|"), 1);
        EXPECT_EQ(refused.logged("ERROR  (System_getMaxExtMem|"), 1);
        EXPECT_EQ(refused.logged("The data type 7 isn't correct!"), 1);
        EXPECT_EQ(object->exMalloc(object, 1), nullptr);
    });
}

TEST(ReservedMemory, TakesTheVideoDaemonsFreeMemoryAndTheQx7200Zone)
{
    const Board board = boardOf(45, 1);
    const BinderPeer daemon{board, kVideoDaemonBinder};
    daemon.answer(mediaCommands(0x6000000, 12 * MiB));
    board.run([&] {
        SystemWrapper* object = systemObjectWithVideo();
        EXPECT_EQ(object->getMaxExtMem(object), 12 * MiB);
        EXPECT_EQ(commandsOf(daemon), (std::vector<uint32_t>{15, 31}));
        EXPECT_EQ(object->exMalloc(object, 1), reinterpret_cast<void*>(0x6000000));
    });

    // QX7200: the total less a KiB, at most 64 MiB; the memory at the first zone, and the mark of the upgrade.
    const Board qx = boardOf(44, 2);
    qx.part<MediaMemory>().list(kListing);
    const BinderPeer qxDaemon{qx, kVideoDaemonBinder};
    qx.run([&] {
        SystemWrapper* object = systemObjectWithVideo();
        EXPECT_EQ(object->getMaxExtMem(object), 64 * MiB - 1024);
        auto* mapped = static_cast<uint8_t*>(object->exMalloc(object, MiB));
        ASSERT_NE(mapped, nullptr);
        std::memcpy(mapped + 8, "qx", 2);
        EXPECT_EQ(qx.part<PhysicalMemory>().read(0x90000008, 2), text("qx"));
        EXPECT_EQ(commandsOf(qxDaemon), std::vector<uint32_t>{15});
        EXPECT_TRUE(qx.exists("/var/tmp/upgrade"));
        // Once the media process has freed the memory itself, it is not asked again.
        qx.writeFile("/var/tmp/QX7200_MMZ_FREE", "");
        EXPECT_NE(object->exMalloc(object, MiB), nullptr);
        EXPECT_EQ(commandsOf(qxDaemon).size(), 1U);
    });
    const Board big = boardOf(58, 2);
    big.part<MediaMemory>().list(" total size=1048576KB(1024MB)\n");
    big.run([&] {
        SystemWrapper* object = systemObject();
        EXPECT_EQ(object->getMaxExtMem(object), 64 * MiB);
    });
}

TEST(ReservedMemory, MapsTheMmzAreaAndItsBlocks)
{
    // Where the size query does not reserve, exMalloc asks the MMZ driver itself; some types stop the video after.
    const struct {
        uint16_t dsp;
        uint16_t category;
        bool stops;
    } cases[] = {{14, 2, false}, {23, 2, true}, {31, 1, true}, {35, 4, true}};
    for (const auto& each : cases) {
        const Board board = boardOf(each.dsp, each.category);
        board.part<MediaMemory>();
        board.node("/dev/mmz_userdev").answer(kMmzGetInfo, words({0x98000000, 4 * MiB}), 64);
        const BinderPeer daemon{board, kVideoDaemonBinder};
        board.run([&] {
            SystemWrapper* object = systemObjectWithVideo();
            EXPECT_EQ(object->exMalloc(object, 4 * MiB + 1), nullptr);
            EXPECT_EQ(board.logged("not enough mem: we have[4194304] < we want[4194305]!"), 1);
            auto* mapped = static_cast<uint8_t*>(object->exMalloc(object, 4 * MiB));
            ASSERT_NE(mapped, nullptr);
            std::memcpy(mapped + 4 * MiB - 3, "end", 3);
            EXPECT_EQ(board.part<PhysicalMemory>().read(0x98000000 + 4 * MiB - 3, 3), text("end"));
            EXPECT_EQ(commandsOf(daemon).size(), each.stops ? 1U : 0U) << each.dsp;
        });
    }

    // The two-block form: a 256-byte record of four entries; the blocks lie apart in physical memory and side by side
    // in the process, over a range that nothing else took in between.
    const Board v2 = boardOf(29, 2);
    v2.part<MediaMemory>();
    Bytes blocks(256, 0);
    const auto put = [&](size_t at, uint32_t address, uint32_t size) {
        std::memcpy(&blocks[at], words({address, size}).data(), 8);
    };
    put(0, 0x98000000, MiB);
    put(128, 0x9A000000, 2 * MiB);
    put(192, 0x9C000000, 0); // An entry without a size is not a block.
    v2.node("/dev/mmz_userdev").answer(kMmzGetInfo, blocks, 256);
    const BinderPeer daemon{v2, kVideoDaemonBinder};
    v2.run([&] {
        SystemWrapper* object = systemObjectWithVideo();
        EXPECT_EQ(object->getMaxExtMem(object), 3 * MiB);
        EXPECT_EQ(v2.node("/dev/mmz_userdev").calls(kMmzGetInfo).at(0), Bytes(256, 0));
        void* before = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        std::memcpy(before, "mine", 4);
        auto* mapped = static_cast<uint8_t*>(object->exMalloc(object, 1));
        ASSERT_NE(mapped, nullptr);
        std::memcpy(mapped + MiB - 2, "a|", 2);
        std::memcpy(mapped + MiB, "b", 1);
        std::memcpy(mapped + 3 * MiB - 1, "c", 1);
        const PhysicalMemory& memory = v2.part<PhysicalMemory>();
        EXPECT_EQ(memory.read(0x98000000 + MiB - 2, 2), text("a|"));
        EXPECT_EQ(memory.read(0x9A000000, 1), text("b"));
        EXPECT_EQ(memory.read(0x9A000000 + 2 * MiB - 1, 1), text("c"));
        EXPECT_EQ(std::memcmp(before, "mine", 4), 0);
        EXPECT_EQ(commandsOf(daemon), std::vector<uint32_t>{15});
    });
}

TEST(ReservedMemory, TakesTheCorvBlocksIntoOneReservedRange)
{
    const Board board = boardOf(43, 2);
    board.part<MediaMemory>();
    auto next = std::make_shared<uint32_t>(0);
    board.node("/dev/msys")
        .on(kMsysObtain, 48,
            [next](void* argument) {
                // Blocks from 0x01000000 on, every other 128 KiB, so that they lie apart.
                const uint32_t physical = 0x01000000 + (*next)++ * 0x40000;
                std::memcpy(static_cast<uint8_t*>(argument) + 24, &physical, 4);
                return 0;
            })
        .accept(kMsysRelease, 48);
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.run([&] {
        SystemWrapper* object = systemObjectWithVideo();
        EXPECT_EQ(object->getMaxExtMem(object), 16 * MiB);
        EXPECT_EQ(object->exMalloc(object, 16 * MiB + 1), nullptr);
        EXPECT_EQ(board.logged("not enough mem: we have[16777216] < we want[16777217]!"), 1);
        EXPECT_TRUE(board.node("/dev/msys").calls(kMsysObtain).empty());

        // Less than 16 MiB asked still takes every block; none runs past the range.
        void* before = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        std::memcpy(before, "mine", 4);
        auto* mapped = static_cast<uint8_t*>(object->exMalloc(object, MiB));
        ASSERT_NE(mapped, nullptr);
        const auto obtained = board.node("/dev/msys").calls(kMsysObtain);
        ASSERT_EQ(obtained.size(), 128U);
        EXPECT_EQ(obtained[5],
                  join({words({0x4D531000}), text("corvx5"), Bytes(10, 0), words({0x20000, 0, 0, 0, 0, 0, 48})}));
        std::memcpy(mapped, "first", 5);
        std::memcpy(mapped + 127 * 0x20000 + 0x1FFFF, "!", 1);
        const PhysicalMemory& memory = board.part<PhysicalMemory>();
        EXPECT_EQ(memory.read(0x20000000 + 0x01000000, 5), text("first"));
        EXPECT_EQ(memory.read(0x20000000 + 0x01000000 + 127 * 0x40000 + 0x1FFFF, 1), text("!"));
        EXPECT_EQ(std::memcmp(before, "mine", 4), 0);
        EXPECT_TRUE(board.node("/dev/msys").calls(kMsysRelease).empty());
    });

    // A block without an address ends it: those obtained before go back.
    const Board broken = boardOf(48, 3);
    broken.part<MediaMemory>();
    auto count = std::make_shared<uint32_t>(0);
    broken.node("/dev/msys")
        .on(kMsysObtain, 48,
            [count](void* argument) {
                const uint32_t physical = ++*count == 3 ? 0 : 0x01000000 + *count * 0x20000;
                std::memcpy(static_cast<uint8_t*>(argument) + 24, &physical, 4);
                return 0;
            })
        .accept(kMsysRelease, 48);
    const BinderPeer brokenDaemon{broken, kVideoDaemonBinder};
    broken.run([&] {
        SystemWrapper* object = systemObjectWithVideo();
        EXPECT_EQ(object->exMalloc(object, MiB), nullptr);
        EXPECT_EQ(broken.logged("physAddr is not valid"), 1);
        const auto released = broken.node("/dev/msys").calls(kMsysRelease);
        ASSERT_EQ(released.size(), 2U);
        EXPECT_EQ(u32At(released[1], 24), 0x01000000U + 2 * 0x20000);
    });
}

TEST(ReservedMemory, WaitsForTheDm814xDspBeforeItsMemoryIsTaken)
{
    constexpr uint32_t kCode = 0x96000000, kCodeLength = 0x100000, kMailbox = kCode + 0x800;
    const struct {
        uint16_t category;
        uint32_t answerMs;
        uint32_t mailbox;
        bool mapped;
        const char* logged;
    } cases[] = {
        {2, 300, kMailbox, true, "Dsp is Ready to Upgrade"},
        // About 1.1 s for a DSP that never answers, and the memory is taken anyway.
        {3, DspMailbox::kNever, kMailbox, true, "WARN  (System_exMallocDM814xSD|"},
        // A mailbox outside the code that is mapped is no mailbox: nothing is written, as for a wrong magic.
        {2, DspMailbox::kNever, kCode + kCodeLength - 4, false, "Dsp hasn't been ready, do nothing"},
        {3, DspMailbox::kNever, 0x10, false, "Dsp hasn't been ready, do nothing"},
    };
    for (const auto& each : cases) {
        const Board board = boardOf(9, each.category);
        board.part<MediaMemory>();
        board.node("/dev/kemPartion").answer(kPartitionGetInfo, words({0x88000010, 0x2000000, kCode, kCodeLength}));
        board.node("/dev/kemPll").accept(kPllSet, 24);
        const DspMailbox dsp{board, kCode, kCodeLength, each.mailbox, each.answerMs};
        const BinderPeer daemon{board, kVideoDaemonBinder};
        board.run([&] {
            SystemWrapper* object = systemObjectWithVideo();
            const Stopwatch watch;
            auto* mapped = static_cast<uint8_t*>(object->exMalloc(object, 0x10000));
            EXPECT_EQ(mapped != nullptr, each.mapped) << each.mailbox;
            EXPECT_EQ(board.logged(each.logged), 1) << each.logged;
            EXPECT_EQ(commandsOf(daemon), std::vector<uint32_t>{15});
            if (!each.mapped) {
                EXPECT_EQ(board.part<PhysicalMemory>().read(each.mailbox, 4), Bytes(4, 0));
                return;
            }
            EXPECT_EQ(board.part<PhysicalMemory>().read(kMailbox, 4), text("ZZZZ"));
            if (each.answerMs == DspMailbox::kNever)
                EXPECT_NEAR(double(watch.elapsedMs()), 1100, 20);
            else
                EXPECT_NEAR(double(dsp.answeredAtMs() - (nowMs() - watch.elapsedMs())), 300, 20);
            // The start moves to the next page and the length shrinks by as much.
            EXPECT_EQ(board.logged("memAddr = 0x88001000, size = 61456"), 1);
            std::memcpy(mapped, "fw", 2);
            EXPECT_EQ(board.part<PhysicalMemory>().read(0x88001000, 2), text("fw"));
            const auto pll = board.node("/dev/kemPll").calls(kPllSet);
            ASSERT_EQ(pll.size(), each.category == 2 ? 1U : 0U);
            if (!pll.empty()) {
                EXPECT_EQ(pll[0], words({0, 0, 0, 0, 1, 0}));
            }
        });
    }
}

TEST(ReservedMemory, KillsOnlyTheCameraDaemonBeforeTakingTheHeap)
{
    const Board board = boardOf(42, 2);
    const CameraDaemon& daemon = board.part<CameraDaemon>();
    // The shell that started it, and numbers that would reach a group, every process or init.
    daemon.listAlso("  300 root      1000 S    sh -c mm-qcamera-daemon");
    daemon.listAlso("    0 root      1000 S    mm-qcamera-daemon");
    daemon.listAlso("   -1 root      1000 S    mm-qcamera-daemon");
    daemon.listAlso("    1 root      1000 S    mm-qcamera-daemon");
    daemon.listAlso("  4x2 root      1000 S    mm-qcamera-daemon");
    board.writeFile("/proc/mounts", "rootfs / rootfs rw 0 0\n/dev/ram0 /mnt/ram ramfs rw 0 0\n");
    board.makeFolder("/mnt/ram");
    board.run([&] {
        SystemWrapper* object = systemObject();
        const Stopwatch watch;
        void* heap = object->exMalloc(object, 4096);
        ASSERT_NE(heap, nullptr);
        std::memset(heap, 1, 4096);
        std::free(heap);
        EXPECT_NEAR(double(watch.elapsedMs()), 1000, 20);
        EXPECT_EQ(board.logged("Kill " + std::to_string(daemon.pid()) + " successful"), 1);
        EXPECT_EQ(board.logged("Kill "), 1);
        EXPECT_NE(board.readFile("/mnt/ram/ps").find("mm-qcamera-daemon"), std::string::npos);
        EXPECT_TRUE(waitUntil([&] { return daemon.killedBy() == SIGKILL; }));
    });

    // Without a memory file system the list goes to /var; without ps there is nothing to go on with.
    const Board plain = boardOf(42, 2);
    plain.part<CameraDaemon>();
    plain.run([&] {
        SystemWrapper* object = systemObject();
        void* heap = object->exMalloc(object, 16);
        EXPECT_NE(heap, nullptr);
        std::free(heap);
        EXPECT_EQ(plain.logged("Open /proc/mounts Failed!, Use Default PATH."), 1);
        EXPECT_TRUE(plain.exists("/var/ps"));
        plain.remove("/bin/ps");
        EXPECT_EQ(object->exMalloc(object, 16), nullptr);
        EXPECT_EQ(plain.logged("Call cmd 'ps' Failed!"), 1);
    });
}
