// The misc node and the board's small controls on it.
#include "core/board/misc.h"

#include "base/log.h"
#include "base/shown.h"

#include <kel/misc.h>

#include <osa.h>

using namespace kel;

namespace {

constexpr Request<uint32_t> KEM_MISC_IOCGET_RESET_KEY{0xc0044d03};
constexpr Request<TransceiverCtl> KEM_MISC_IOCSET_485_LEVEL{0xc0044d04};
constexpr Request<TransceiverCtl> KEM_MISC_IOCSET_485_232{0xc0044d20};
constexpr Request<uint32_t> KEM_MISC_IOCGET_485_STATUS{0xc0044d29};
constexpr Request<uint32_t> KEM_MISC_IOCGET_POWER_ADAPTER{0xc0044d39};
constexpr Request<uint32_t> KEM_MISC_IOCGET_RESET_KEY_SVAC{0xc0044d54};
constexpr Request<uint32_t> KEM_MISC_IOCGET_USB_ADAPTER{0xc0044d55};

/// Threads that outlive the unload may be inside a request on these nodes as the shut-down step runs.
constinit ShownNode miscFile{"/dev/kemMisc"};
constinit ShownNode cpuFile{"/dev/kemCpu"};

template <class Record>
bool passOn(Request<Record> request, Record* record)
{
    return record && miscFile.file().request(request, *record) >= 0;
}

int getAdapterStatus(Request<uint32_t> request, uint32_t* status, const char* adapter)
{
    if (passOn(request, status))
        return 0;
    KEL_INFO("Fail to get  %s status\n", adapter);
    return OSA_EFAIL;
}

} // namespace

FileRef kel::miscNode()
{
    return miscFile.file();
}

int KEL_miscInit()
{
    if (!miscFile.open())
        return KEL_FAIL("Can't open %s\n", miscFile.path());
    if (access(cpuFile.path(), W_OK) == 0 && !cpuFile.open())
        KEL_INFO("Can't open %s\n", cpuFile.path());
    return 0;
}

int KEL_miscDeinit()
{
    miscFile.withdraw();
    cpuFile.withdraw();
    return 0;
}

int KEL_miscIoctl(unsigned request, void* argument)
{
    return miscFile.file().rawRequest(request, argument);
}

int KEL_cpuIoctl(unsigned request, void* argument)
{
    const FileRef node = cpuFile.file();
    return node && node.rawRequest(request, argument) >= 0 ? 0 : OSA_EFAIL;
}

int KEL_resetGetState(uint32_t* state)
{
    return passOn(KEM_MISC_IOCGET_RESET_KEY, state) ? 0 : KEL_FAIL("Fail to get reset state\n");
}

int KEL_resetGetStateSvac(uint32_t* state)
{
    return passOn(KEM_MISC_IOCGET_RESET_KEY_SVAC, state) ? 0 : OSA_EFAIL;
}

int KEL_485SetCtl(TransceiverCtl* level)
{
    return passOn(KEM_MISC_IOCSET_485_LEVEL, level) ? 0 : KEL_FAIL("Fail to set 485 level\n");
}

int KEL_ChangeCtl(TransceiverCtl* mode)
{
    return passOn(KEM_MISC_IOCSET_485_232, mode) ? 0 : KEL_FAIL("Fail to change 485/232 \n");
}

int KEL_Get485Status(uint32_t selector, uint32_t* status)
{
    uint32_t word = selector;
    if (!status || !passOn(KEM_MISC_IOCGET_485_STATUS, &word))
        return KEL_FAIL("Fail to get  hardware 485 status\n");
    *status = word;
    return 0;
}

int KEL_GetPowerAdapterStatus(uint32_t* status)
{
    return getAdapterStatus(KEM_MISC_IOCGET_POWER_ADAPTER, status, "powerAdapter");
}

int KEL_GetUsbAdapterStatus(uint32_t* status)
{
    return getAdapterStatus(KEM_MISC_IOCGET_USB_ADAPTER, status, "usbAdapter");
}
