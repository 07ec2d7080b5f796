// Registers of the system-on-chip, one 32-bit access per call.
#include "base/log.h"
#include "base/physical.h"

#include <kel/registers.h>

#include <sys/mman.h>

using namespace kel;

namespace {

constexpr uint32_t kPageSize = PhysicalRange::kPageSize;

/// One page, mapped for one access.
template <class Access>
int withRegister(uint32_t address, Access access, Caller caller = {})
{
    uint32_t pageOffset = 0;
    uint32_t length = 0;
    void* mapped = _memMap(address, 1, &pageOffset, &length);
    if (!mapped)
        return fail(caller, "memmap fail \n");
    access(*static_cast<volatile uint32_t*>(mapped));
    if (_memUnmap(mapped, pageOffset, length) != 0)
        return fail(caller, "memmap fail \n");
    return 0;
}

} // namespace

void* _memMap(uint32_t address, uint32_t size, uint32_t* pageOffset, uint32_t* length)
{
    if (size == 0) {
        KEL_ERROR("memmap():size can't be zero!\n");
        return nullptr;
    }
    const Descriptor memory = openPhysicalMemory();
    if (!memory) {
        KEL_ERROR("_memMap():open /dev/mem failed! \n");
        return nullptr;
    }
    PhysicalRange range{memory, address, size};
    if (!range) {
        KEL_ERROR("memmap():mmap @ 0x%lx error!\n", static_cast<unsigned long>(address - address % kPageSize));
        return nullptr;
    }
    uint8_t* const start = range.data();
    const uint32_t offset = range.pageOffset();
    const Bytes pages = range.release();
    if (pageOffset)
        *pageOffset = offset;
    if (length)
        *length = static_cast<uint32_t>(pages.size());
    return start;
}

int _memUnmap(void* mapped, uint32_t pageOffset, uint32_t length)
{
    if (!mapped || munmap(static_cast<uint8_t*>(mapped) - pageOffset, length) != 0)
        return KEL_FAIL("memunmap(): munmap failed!\n");
    return 0;
}

int readReg(uint32_t address, uint32_t* value)
{
    if (!value)
        return KEL_FAIL("value is NULL\n");
    return withRegister(address, [value](volatile uint32_t& word) { *value = word; });
}

int readReg32(uint32_t address, uint32_t* value)
{
    if (!value)
        return KEL_FAIL("value is NULL\n");
    *value = 0;
    uint32_t read = 0;
    const int result = withRegister(address, [&read](volatile uint32_t& word) { read = word; });
    *value = result == 0 ? read : 0;
    return result;
}

int writeReg(uint32_t address, uint32_t value)
{
    return withRegister(address, [value](volatile uint32_t& word) { word = value; });
}
