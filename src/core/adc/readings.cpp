#include "base/log.h"

#include <kel/adc.h>

#include <atomic>
#include <iterator>

namespace {

constinit std::atomic<uint32_t> values[10]{};

} // namespace

int KEL_adcSetValue(uint32_t slot, uint32_t value)
{
    if (slot >= std::size(values))
        return KEL_FAIL("channelId %d is illegal!\n", slot);
    values[slot] = value;
    return 0;
}
