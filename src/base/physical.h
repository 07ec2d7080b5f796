// Physical memory: registers, and RAM that the kernel does not manage.
#pragma once

#include "base/descriptor.h"

namespace kel {

inline constexpr char kPhysicalMemoryPath[] = "/dev/mem";

/// Opens physical memory for uncached access. A mapping outlives the descriptor.
Descriptor openPhysicalMemory();

/// The pages that hold a range of physical addresses, mapped to the end of the scope. False when that has failed.
class PhysicalRange {
public:
    static constexpr uint32_t kPageSize = 4096;

    constexpr PhysicalRange() = default;
    PhysicalRange(FileRef memory, uint32_t address, size_t size);

    explicit operator bool() const { return static_cast<bool>(pages_); }
    /// The first byte of the range.
    uint8_t* data() const { return pages_.bytes().data() + pageOffset_; }
    /// The record that stands `offset` bytes into the range.
    template <class Record = uint32_t>
    volatile Record& at(size_t offset = 0) const
    {
        return *reinterpret_cast<volatile Record*>(data() + offset);
    }

    uint32_t pageOffset() const { return pageOffset_; }
    /// Leaves the pages, which it gives, for the caller to unmap.
    Bytes release() { return pages_.release(); }

private:
    uint32_t pageOffset_ = 0;
    Mapping pages_;
};

} // namespace kel
