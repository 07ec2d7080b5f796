#include "tests/test.h"

#include "sim/core/identity.h"
#include "sim/core/physical_memory.h"
#include "sim/system/memory_map.h"

#include <kel/system.h>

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

Board boardOf(uint16_t dsp, uint16_t category)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setItem(5, dsp).setItem(19, category);
    return board;
}

constexpr uint32_t kIavGetMemInfo = 0x800476f1;
constexpr uint32_t kIavHangUp = 0x76f0;
constexpr uint32_t kMmzGetInfo = 0x8040750a;
constexpr uint32_t kPartitionGetInfo = 0xc0045803;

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
        EXPECT_EQ(refused.logged("ERROR  (System_getMaxExtMemMMZ|"), 2);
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
        EXPECT_EQ(partition.logged("[System_getMaxExtMemDM814xIPC]: MaxMemSize = 33554432"), 1);
    });
    const Board noPartition = boardOf(9, 3);
    noPartition.node("/dev/kemPartion").refuse(kPartitionGetInfo);
    noPartition.run([&] {
        SystemWrapper* object = systemObject();
        EXPECT_EQ(object->getMaxExtMem(object), 0xFFFFFFFFU);
        EXPECT_EQ(noPartition.logged("ERROR  (System_getMaxExtMemDM814xSD|"), 1);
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
