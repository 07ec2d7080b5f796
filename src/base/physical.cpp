#include "base/physical.h"

#include <sys/mman.h>

namespace kel {

Descriptor openPhysicalMemory()
{
    return Descriptor::open(kPhysicalMemoryPath, O_RDWR | O_SYNC);
}

PhysicalRange::PhysicalRange(FileRef memory, uint32_t address, size_t size) : pageOffset_{address % kPageSize}
{
    const uint64_t length = (uint64_t{size} + pageOffset_ + kPageSize - 1) / kPageSize * kPageSize;
    if (size > 0 && length <= SIZE_MAX)
        pages_ = Mapping{memory, address - pageOffset_, static_cast<size_t>(length), PROT_READ | PROT_WRITE};
}

} // namespace kel
