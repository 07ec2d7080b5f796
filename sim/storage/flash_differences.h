// Where the flash model answers otherwise than Linux's MTD character device does, tried over the kernel's NAND
// simulator (nandsim, 2 KiB pages) and its RAM device (mtdram), and why each difference stays. The judge in
// tests/storage/flash/judge/ runs the same steps on both: it fails on a difference that is not listed here, and on an
// entry whose step no longer differs.
//
// Differences that no step of the judge shows, as it cannot give them or does not look:
//
// - pread() and pwrite() reach the node's file, not the model; the library seeks, and then reads or writes.
// - The counts of ECCGETSTATS last over a reboot here; the kernel's start again at 0.
// - nandsim fails single pages (gravepages, weakpages) and counts a read's failure after some reads; the model
//   fails blocks, for as many requests as the test says. shortenWrites() and cutPowerAt() are faults that the kernel
//   cannot give: a short write and the end of a process in the middle of a request.
// - NOR reads that fail (EIO) and MLC NAND have no counterpart in nandsim or mtdram.
#pragma once

#include <string_view>

namespace sim {

struct KernelDifference {
    /// "DEVICE REQUEST CASE" as the judge's steps name them; fewer words stand for every step that begins so.
    std::string_view step;
    std::string_view reason;
};

namespace kernel_difference {
inline constexpr std::string_view kFaultsByBlock =
    "the model's injected faults hold for a whole block; the kernel's simulator fails a single page";
} // namespace kernel_difference

inline constexpr KernelDifference kKernelDifferences[] = {
    {"nand write half-a-page",
     "the simulated chip takes sub-page writes of 512 bytes; the model takes whole pages only, as chips without "
     "partial-page programming do, and the library writes whole pages"},
    {"nand read half-a-page", "follows from the write of half a page, which the model refused"},
    {"nand seek past-the-end",
     "the model's node is a file, whose offset may pass its end; the kernel refuses it with EINVAL. The library seeks "
     "only inside a partition"},
    {"nand write page-after-the-failing-one", kernel_difference::kFaultsByBlock},
    {"nand read page-after-the-failing-one", kernel_difference::kFaultsByBlock},
    {"nor read again-without-erase",
     "mtdram is RAM, so a second write replaces the bytes; the model is NOR, where a write only clears bits"},
    {"nor info device",
     "mtdram is RAM and reports type 1 (MTD_RAM) with flags 0x1c00; the model reports NOR (3) with 0xc00, as a NOR "
     "chip does"},
};

} // namespace sim
