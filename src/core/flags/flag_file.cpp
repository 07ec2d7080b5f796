// The flag file, and the device parameter that stands in it.
#include "base/descriptor.h"
#include "base/sync.h"
#include "base/text.h"

#include <kel/boot_env.h>
#include <kel/flag_file.h>
#include <kel/rtc.h>
#include <kel/sram_file.h>

using namespace kel;

namespace {

constexpr SramFileParam kFile{.pSramFileName = "/mnt/mtd/flgFile", .options = {0, 1, 0}, .size = FILE_FLAG_COUNT};
constexpr char kLockFailed[] = "fcntl F_SETLKW failed\n";

constinit Mutex mutex;
constinit SramFileHandle sramFile = 0;
/// The driver's plain file of the same name.
constinit DeviceNode lockFile{kFile.pSramFileName};

enum class Access { Read, Write };

bool isFlag(int index)
{
    return index >= 0 && index < FILE_FLAG_COUNT;
}

int transferFlag(Access access, int index, uint8_t& value, Caller caller)
{
    uint8_t flags[FILE_FLAG_COUNT]{};
    const SramFileTransfer wholeFile{.buffer = flags, .length = sizeof flags};
    if (KEL_sramFileRead(sramFile, &wholeFile) != 0)
        return fail(caller, "KEL_sramFileRead failed\n");
    if (access == Access::Read) {
        value = flags[index];
        return 0;
    }
    flags[index] = value;
    return KEL_sramFileWrite(sramFile, &wholeFile) == 0 ? 0 : fail(caller, "KEL_sramFileWrite failed !\n");
}

int accessFlag(Access access, int index, uint8_t& value, Caller caller = {})
{
    // A record lock belongs to the whole process, and any thread's unlock drops it. So the mutex is outermost.
    const Lock lock{mutex};
    if (!lockFile.lockRecord(F_SETLKW, F_WRLCK))
        return fail(caller, kLockFailed);
    const int result = transferFlag(access, index, value, caller);
    return lockFile.lockRecord(F_SETLKW, F_UNLCK) ? result : fail(caller, kLockFailed);
}

uint8_t defaultDevicePara(Caller caller = {})
{
    char text[32]{};
    if (getBootParameter("djflag", text, sizeof text) != 0)
        logError(caller, "getBootParameter is failed \n");
    const uint8_t configIndex = contains(textIn(text), "1");
    logWarning(caller, "configIndex set to default %d.\n", configIndex);
    return configIndex;
}

} // namespace

int KEL_flagfileInit()
{
    if (KEL_sramfileCreate(&kFile, &sramFile) != 0)
        return KEL_FAIL("KEL_sramfileCreate failed\n");
    AtExit undo{KEL_flagfileDeInit};
    if (!exists(lockFile.path())) {
        KEL_INFO("SramFile Dev not exists, status = %d\n", OSA_EFAIL);
        return OSA_EFAIL;
    }
    if (!lockFile.open())
        return KEL_FAIL("open failed\n");
    undo.cancel();
    return 0;
}

int KEL_flagfileDeInit()
{
    const Lock lock{mutex};
    lockFile.close();
    KEL_sramfileDelete(std::exchange(sramFile, 0));
    return 0;
}

int KEL_getFlieFlag(int flagIndex, uint8_t* pflagVal)
{
    if (!pflagVal || !isFlag(flagIndex))
        return KEL_FAIL("para: pflagVal=%p,flagIndex=%d is NULL!\n", pflagVal, flagIndex);
    return accessFlag(Access::Read, flagIndex, *pflagVal);
}

int KEL_setFlieFlag(int flagIndex, uint8_t value)
{
    if (!isFlag(flagIndex))
        return KEL_FAIL("para: flagIndex = %d is NULL!\n", flagIndex);
    return accessFlag(Access::Write, flagIndex, value);
}

int KEL_setDevicePara(const uint8_t* configIndex)
{
    if (!configIndex)
        return failAssertion();
    KEL_INFO("set configIndex is %d.\n", *configIndex);
    if (KEL_setFlieFlag(FILE_FLAG_DEVICE_PARA, *configIndex) != 0)
        KEL_ERROR("KEL_setFileFlag Fail.\n");
    if (KEL_rtcWriteSram(RTC_SRAM_DEVPARA, configIndex, 1) != 0)
        KEL_ERROR("Fail to write device type to cmos.\n");
    return 0;
}

int KEL_getDevicePara(uint8_t* configIndex)
{
    if (!configIndex)
        return failAssertion();
    if (KEL_getFlieFlag(FILE_FLAG_DEVICE_PARA, configIndex) != 0) {
        if (KEL_rtcReadSram(RTC_SRAM_DEVPARA, configIndex, 1) != 0) {
            KEL_ERROR("Fail to read device type from cmos.\n");
            *configIndex = defaultDevicePara();
        }
        KEL_setDevicePara(configIndex);
    }
    KEL_INFO("get configIndex is %d.\n", *configIndex);
    return 0;
}
