// The flash of a slave chip.
#include "base/lasting.h"
#include "storage/slave/medium.h"

#include <kel/slave_storage.h>

using namespace kel;
using namespace kel::slave;

namespace {

constexpr Request<void> kStartProgramming{0xc0047301};
constexpr Request<void> kEndProgramming{0xc0047302};
constexpr uint32_t kBlockSize = 0x10000;

constinit Lasting<Medium> slaveFlash;

} // namespace

int KEL_slvFlashOpen()
{
    *slaveFlash = {};
    Descriptor node = Medium::openNode("/dev/slaveDev");
    if (!node)
        return OSA_EFAIL;
    if (node.request(kStartProgramming) < 0)
        return KEL_FAIL("start  fpga_flash Program  failed\n");
    return slaveFlash->adopt(node, kBlockSize);
}

void KEL_slvFlashClose()
{
    const FileRef node = slaveFlash->node();
    if (node && node.request(kEndProgramming) < 0)
        KEL_ERROR("end slave_flash Program failed.\n");
    *slaveFlash = {};
}

int KEL_slvFlashWrite(const void* buffer, int length, uint32_t offset)
{
    const int result = slaveFlash->write(buffer, length, offset, kSignedReach);
    return result == 0 && length < 0 ? length : result;
}

int KEL_slvFlshRead(void* buffer, int length, uint32_t offset)
{
    return slaveFlash->read(buffer, length, offset);
}
