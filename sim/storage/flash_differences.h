// Where the flash model answers otherwise than Linux's MTD character device does, tried over the kernel's NAND
// simulator (nandsim, 2 KiB pages) and its RAM device (mtdram), and why each difference stays. The judge in
// tests/storage/flash/judge/ runs the same steps on both: it fails on a difference that is not listed here, and on an
// entry whose step no longer differs.
#pragma once

#include <string_view>

namespace sim {

struct KernelDifference {
    /// "DEVICE REQUEST CASE" as the judge's steps name them; fewer words stand for every step that begins so.
    std::string_view step;
    std::string_view reason;
};

namespace kernel_difference {
inline constexpr std::string_view kNoEccStatistics =
    "the model keeps no ECC statistics: ECCGETSTATS gives ENOTTY, where the kernel counts corrected and failed ECC "
    "steps (one for each 256 bytes, so 8 for a page) and the bad blocks of the partition";
inline constexpr std::string_view kRefusesWritesToBadBlocks =
    "the model refuses a write to a block marked bad, or on NAND to a block whose last erase failed; the kernel "
    "writes it";
inline constexpr std::string_view kFailsReadsWithEio =
    "the model fails a read of a block with an injected read fault with EIO; the kernel returns the damaged page with "
    "success and counts the error in ECCGETSTATS";
inline constexpr std::string_view kFaultsByBlock =
    "the model's injected faults hold for a whole block; the kernel's simulator fails a single page";
} // namespace kernel_difference

inline constexpr KernelDifference kKernelDifferences[] = {
    {"nand ecc", kernel_difference::kNoEccStatistics},
    {"nor ecc", kernel_difference::kNoEccStatistics},
    {"nand write half-a-page",
     "the simulated chip takes sub-page writes of 512 bytes; the model takes whole pages only, as chips without "
     "partial-page programming do, and the library writes whole pages"},
    {"nand read half-a-page", "follows from the write of half a page, which the model refused"},
    {"nand seek past-the-end",
     "the model's node is a file, whose offset may pass its end; the kernel refuses it with EINVAL. The library seeks "
     "only inside a partition"},
    {"nand write bad-block", kernel_difference::kRefusesWritesToBadBlocks},
    {"nand write block-whose-erase-failed", kernel_difference::kRefusesWritesToBadBlocks},
    {"nand write again-without-erase", kernel_difference::kRefusesWritesToBadBlocks},
    {"nand read block-whose-erase-failed",
     "follows from the refused writes; and the model keeps no ECC bytes, so a page programmed twice without an erase "
     "reads back without the kernel's ECC error"},
    {"nand write page-after-the-failing-one", kernel_difference::kFaultsByBlock},
    {"nand read marked-block",
     "the kernel erases a block before it writes the bad-block marker, so the block reads back erased; the model "
     "keeps its data. The library never reads a block that it has marked"},
    {"nand read failing-page", kernel_difference::kFailsReadsWithEio},
    {"nand read page-after-the-failing-one", kernel_difference::kFaultsByBlock},
    {"nor read again-without-erase",
     "mtdram is RAM, so a second write replaces the bytes; the model is NOR, where a write only clears bits"},
    {"nor info device", "mtdram is RAM and reports type 1 (MTD_RAM); the model reports NOR (3), as a NOR chip does"},
    {"nor markbad", "the kernel refuses to mark a block of NOR bad with EOPNOTSUPP; the model with EIO"},
};

} // namespace sim
