// The alarm terminals and the detectors behind the misc node, and the air-quality sensor on a node of its own.
#include "base/descriptor.h"
#include "base/log.h"

#include <kel/alarm.h>
#include <kel/misc.h>
#include <kel/product.h>

#include <osa.h>

#include <atomic>
#include <new>

using namespace kel;

static_assert(sizeof(PirThreshold) == 8 && offsetof(PirThreshold, dutyCycle) == 4);
static_assert(sizeof(AirQualitySample) == 48 && offsetof(AirQualitySample, firstWhole) == 16 &&
              offsetof(AirQualitySample, secondWhole) == 32 && offsetof(AirQualitySample, reserved40) == 40);

namespace {

constexpr uint32_t KEM_MISC_IOCGET_ALARM = 0xc0044d01;
constexpr uint32_t KEM_MISC_IOCSET_ALARM = 0xc0044d02;
constexpr uint32_t KEM_MISC_IOCSET_MIX_ALARM = 0xc0044d17;
constexpr uint32_t KEM_MISC_IOCSET_PIR = 0xc0044d45;
constexpr Request<AirQualitySample> KEM_VOC_READ_AIRQUALITY{0xc0045600};
constexpr char kAirQualityNode[] = "/dev/kemAirQuality";
constexpr uint32_t kPollMs = 50;

/// What the last wait on a door station returned.
struct LastAlarm {
    std::atomic<uint32_t> state = 0;
    std::atomic<bool> first = true;
};

constinit LastAlarm last;

} // namespace

int KEL_alarmGet(uint32_t* state)
{
    if (!state || KEL_miscIoctl(KEM_MISC_IOCGET_ALARM, state) != 0)
        return KEL_FAIL("Fail to get alarm\n");
    if (KEL_productGetHwidInfo(HWID_CATEGORY) != PRODUCT_DOOR_STATION)
        return 0;
    // Door stations wait for the inputs to change: their callers read alarms in a loop of their own.
    while (!last.first && *state == last.state) {
        OSA_msleep(kPollMs);
        if (KEL_miscIoctl(KEM_MISC_IOCGET_ALARM, state) != 0)
            return KEL_FAIL("Fail to get alarm\n");
    }
    last.first = false;
    last.state = *state;
    KEL_INFO("alarm :%d \n", static_cast<int>(*state));
    return 0;
}

int KEL_alarmSet(void* record)
{
    return record && KEL_miscIoctl(KEM_MISC_IOCSET_ALARM, record) == 0 ? 0 : KEL_FAIL("Fail to set alarm\n");
}

int KEL_alarmSetPirThr(PirThreshold* record)
{
    return record && KEL_miscIoctl(KEM_MISC_IOCSET_PIR, record) == 0 ? 0 : KEL_FAIL("Fail to set alarm\n");
}

int KEL_mixAlarmSet(uint8_t* record)
{
    return record && KEL_miscIoctl(KEM_MISC_IOCSET_MIX_ALARM, record) == 0 ? 0 : KEL_FAIL("Fail to set mixAlarm\n");
}

int KEL_airQualityCreate(const void* param, AirQualityHandle** handle)
{
    if (!param || !handle)
        return KEL_FAIL("para:pParam or phAir is NULL !\n");
    if (const int status = access(kAirQualityNode, F_OK); status != 0) {
        KEL_INFO("air quality Dev not exists, status = %d\n", status);
        return -1;
    }
    Descriptor node = Descriptor::open(kAirQualityNode, O_RDWR);
    if (!node)
        return KEL_FAIL("Can't open %s \n", kAirQualityNode);
    auto* made = new (std::nothrow) AirQualityHandle{};
    if (!made)
        return KEL_FAIL("OSA_memCalloc AirQuality_Obj failed!\n");
    made->fd = node.release();
    *handle = made;
    return 0;
}

int KEL_airQualitySample(AirQualityHandle* handle, AirQualitySample* sample)
{
    if (!handle || !sample)
        return KEL_FAIL("para:pParam or phair is NULL !\n");
    AirQualitySample read{};
    read.input = sample->input;
    if (FileRef{handle->fd}.request(KEM_VOC_READ_AIRQUALITY, read) != 0)
        return KEL_FAIL("Fail to ioctl KEM_VOC_READ_AIRQUALITY!\n");
    *sample = read;
    return 0;
}

int KEL_airQualityDelete(AirQualityHandle* handle)
{
    if (!handle) {
        KEL_ERROR("para:hAir is NULL !\n");
        return 0;
    }
    if (handle->fd > 0)
        close(handle->fd);
    delete handle;
    return 0;
}
