#include "base/descriptor.h"
#include "base/log.h"
#include "base/shown.h"

#include <kel/rtc.h>
#include <kel/sram_file.h>

#include <osa.h>

#include <algorithm>
#include <array>

using namespace kel;

namespace {

using Time = std::array<uint32_t, RTC_TIME_WORDS>;

struct SramRange {
    uint32_t offset;
    uint32_t length;
    const void* buffer;
};
static_assert(sizeof(SramRange) == 12);

constexpr Request<SramRange> KEM_RTC_IOCGET_SRAM{0xc0045200};
constexpr Request<SramRange> KEM_RTC_IOCSET_SRAM{0xc0045201};
constexpr Request<Time> KEM_RTC_IOCGET_TIME{0xc0045202};
constexpr Request<Time> KEM_RTC_IOCSET_TIME{0xc0045203};

constexpr SramFileParam kSubstitute{.pSramFileName = "/mnt/mtd/RtcSramFile", .options = {300000, 0, 1}, .size = 251};
constexpr char kRefused[] = "Fail to ioctl rtc\n";

constinit ShownNode rtc{"/dev/kemRtc"};
constinit bool absent = false;
constinit SramFileHandle substitute = 0;

} // namespace

int KEL_rtcInit()
{
    absent = !exists(rtc.path());
    if (!absent)
        return rtc.open() ? 0 : KEL_FAIL("Can't open %s\n", rtc.path());

    KEL_WARN_BARE("RTC Dev not exists,status = %d\n", OSA_EFAIL);
    if (KEL_sramfileCreate(&kSubstitute, &substitute) != 0)
        logError(Caller{"KEL_rtcSramfileCreate"}, "Rtc sramfile create failed!\n");
    return 0;
}

int KEL_rtcDeinit()
{
    rtc.withdraw();
    if (KEL_sramfileDelete(std::exchange(substitute, 0)) != 0)
        logWarning(Caller{"KEL_rtcSramfileDelete"}, "Rtc sramfile delete failed!\n");
    return 0;
}

int KEL_rtcIsDevExist()
{
    return absent ? OSA_EFAIL : 0;
}

int KEL_rtcReadSram(uint32_t offset, void* buffer, uint32_t length)
{
    if (absent) {
        const SramFileTransfer transfer{buffer, length, offset};
        return KEL_sramFileRead(substitute, &transfer) == 0 ? 0 : KEL_FAIL("Rtc sramfile read failed!\n");
    }
    SramRange range{offset, length, buffer};
    return rtc.file().request(KEM_RTC_IOCGET_SRAM, range) >= 0 ? 0 : KEL_FAIL(kRefused);
}

int KEL_rtcWriteSram(uint32_t offset, const void* buffer, uint32_t length)
{
    if (absent) {
        const SramFileTransfer transfer{const_cast<void*>(buffer), length, offset};
        return KEL_sramFileWrite(substitute, &transfer) == 0 ? 0 : KEL_FAIL("Rtc sramfile write failed!\n");
    }
    SramRange range{offset, length, buffer};
    return rtc.file().request(KEM_RTC_IOCSET_SRAM, range) >= 0 ? 0 : KEL_FAIL(kRefused);
}

int KEL_rtcReadTime(uint32_t time[RTC_TIME_WORDS])
{
    Time now{};
    if (!time || (!absent && rtc.file().request(KEM_RTC_IOCGET_TIME, now) < 0))
        return KEL_FAIL(kRefused);
    std::ranges::copy(now, time);
    return 0;
}

int KEL_rtcWriteTime(const uint32_t time[RTC_TIME_WORDS])
{
    if (absent)
        return 0;
    if (!time)
        return KEL_FAIL(kRefused);
    auto now = load<Time>(time);
    return rtc.file().request(KEM_RTC_IOCSET_TIME, now) >= 0 ? 0 : KEL_FAIL(kRefused);
}
