// The requests that the library makes of an MTD character device, as steps that print what the device answered. The
// same steps run on the kernel's nodes inside a virtual machine and on the board's flash model, and the two outputs
// are compared line by line.
//
// Each step prints one line, "DEVICE REQUEST CASE | ANSWER": the part before the bar names the step, the rest is what
// came back (the result, errno's name, a digest of the bytes read, and the change of the ECC statistics).
#pragma once

#include <cstdint>
#include <cstdio>

namespace judge {

/// The camera's NAND layout in erase blocks of 128 KiB: U-Boot, hwid, updateflag, partition, Kernel, romfs, web,
/// lens, config and backup. The kernel's simulator gets it as its partitions; the test checks it against the model's.
inline constexpr uint32_t kNandLayoutBlocks[] = {4, 4, 8, 8, 32, 160, 32, 8, 16, 192};
inline constexpr uint32_t kNandBlockSize = 128 * 1024;
inline constexpr uint32_t kNandPageSize = 2048;
inline constexpr uint32_t kNandPagesPerBlock = kNandBlockSize / kNandPageSize;
/// The partition that the steps work on: "lens", 8 blocks.
inline constexpr uint32_t kNandPartition = 7;

// The faults, as blocks of that partition. Each is set before the first step, on the kernel by the simulator's
// parameters and on the model by the test.
inline constexpr uint32_t kBadBlock = 2;
inline constexpr uint32_t kEraseFailsBlock = 4;
inline constexpr uint32_t kWriteFailsBlock = 5; ///< Only its first page fails.
inline constexpr uint32_t kReadFailsBlock = 6;  ///< Only its first page fails.
inline constexpr uint32_t kMarkedBlock = 7;     ///< Marked bad by a step.

/// The RAM device that stands in for NOR: one partition of 8 MiB in blocks of 64 KiB.
inline constexpr uint32_t kNorSize = 8 * 1024 * 1024;
inline constexpr uint32_t kNorBlockSize = 64 * 1024;

/// Bad blocks of other partitions, for the library's own run on the kernel's nodes: the first of hwid, which holds
/// the boot environment, and the second of web.
struct PartitionBlock {
    uint32_t partition;
    uint32_t block;
};
inline constexpr PartitionBlock kLibraryBadBlocks[] = {{1, 0}, {6, 1}};

/// The first erase block of a NAND partition on the whole chip.
constexpr uint32_t nandPartitionStart(uint32_t partition = kNandPartition)
{
    uint32_t block = 0;
    for (uint32_t index = 0; index < partition; ++index)
        block += kNandLayoutBlocks[index];
    return block;
}

/// Each returns false when the node does not open; the steps that follow a failed one still run.
bool runNandSteps(const char* node, FILE* out);
bool runNorSteps(const char* node, FILE* out);

} // namespace judge
