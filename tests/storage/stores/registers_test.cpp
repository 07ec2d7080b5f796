#include "sim/core/physical_memory.h"
#include "tests/test.h"

#include <kel/registers.h>

namespace {

constexpr uint32_t kRegister = 0x12340ffc; // The last word of its page.

TEST(Registers, ReadAndWriteOneWordOfTheirPage)
{
    const Board board = Board::ipCamera();
    const PhysicalMemory& memory = board.part<PhysicalMemory>();
    memory.write(kRegister - 4, words({0x11111111, 0xcafe0001, 0x22222222}));
    board.run([] {
        uint32_t value = 0;
        ASSERT_EQ(readReg(kRegister, &value), 0);
        EXPECT_EQ(value, 0xcafe0001U);
        ASSERT_EQ(readReg32(kRegister, &value), 0);
        EXPECT_EQ(value, 0xcafe0001U);
        ASSERT_EQ(writeReg(kRegister, 0x5a5aa5a5), 0);

        uint32_t pageOffset = 0;
        uint32_t length = 0;
        void* mapped = _memMap(kRegister, 4, &pageOffset, &length);
        ASSERT_NE(mapped, nullptr);
        EXPECT_EQ(pageOffset, 4092U);
        EXPECT_EQ(length, 4096U);
        EXPECT_EQ(_memUnmap(mapped, pageOffset, length), 0);

        ASSERT_NE(mapped = _memMap(kRegister, 5, &pageOffset, &length), nullptr);
        EXPECT_EQ(length, 8192U);
        EXPECT_EQ(_memUnmap(mapped, pageOffset, length), 0);
        EXPECT_EQ(_memMap(kRegister, 0, &pageOffset, &length), nullptr);
    });
    EXPECT_EQ(memory.read(kRegister - 4, 12), words({0x11111111, 0x5a5aa5a5, 0x22222222}));
}

TEST(Registers, FailWithoutPhysicalMemory)
{
    const Board board = Board::ipCamera();
    board.part<PhysicalMemory>().write(kRegister, words({7}));
    board.remove("/dev/mem");
    board.run([] {
        uint32_t value = 7;
        EXPECT_EQ(readReg(kRegister, &value), -1);
        EXPECT_EQ(readReg32(kRegister, &value), -1);
        EXPECT_EQ(value, 0U);
        EXPECT_EQ(writeReg(kRegister, 1), -1);
    });
    EXPECT_EQ(board.logged("_memMap():open /dev/mem failed!"), 3);
}

} // namespace
