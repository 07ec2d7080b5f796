// The SDI transmitter and the serializer of a remote sensor: requests that pass the caller's values to their driver.
#include "base/descriptor.h"
#include "base/log.h"

#include <kel/sdi.h>

#include <osa.h>

#include <cerrno>
#include <new>

using namespace kel;

/// The handle is the open node and nothing else.
struct SdiObj {
    Descriptor node;
};
static_assert(sizeof(SdiObj) == 4);

namespace {

/// The enable request's record: the driver reads the value at byte 8 and wants the rest zero.
struct SdiEnable {
    uint8_t reserved0[8];
    uint8_t value;
    uint8_t reserved1[19];
};
static_assert(sizeof(SdiEnable) == 28 && offsetof(SdiEnable, value) == 8);

constexpr char kSdiPath[] = "/dev/kemSdi";
constexpr Request<void> KEM_SDI_IOC_CONFIGURE{0xc0045202};
constexpr Request<SdiEnable> KEM_SDI_IOC_ENABLE{0xc0045204};

constinit DeviceNode serializer{"/dev/kemTHCV242"};

constexpr ValueRequest<uint32_t> KEM_SERDES_IOC_POWER{0x5400};
constexpr ValueRequest<uint32_t> KEM_SERDES_IOC_RESET{0x5401};
constexpr ValueRequest<uint32_t> KEM_SERDES_IOC_SET_PLL{0x5402};
constexpr Request<uint32_t> KEM_SERDES_IOC_POC_STATUS{0x80045403};
constexpr ValueRequest<uint32_t> KEM_SERDES_IOC_READ_SWITCH{0x5404};

int refuseNullSdi(Caller caller = {})
{
    return fail(caller, "The paramenter pSdi is NULL!\n");
}

/// Opens the node first when it is closed; the request's failure is logged with its own text.
template <class Issue>
int requestSensor(const char* failure, Issue&& issue, Caller caller = {})
{
    if (KEL_serdesCreate() != 0)
        return fail(caller, "Fail to Create serdes Fd!\n");
    if (issue() < 0)
        return fail(caller, "%s", failure);
    return 0;
}

} // namespace

int KEL_sdiCreate(const SdiDesc* desc, SdiObj** sdi)
{
    if (!desc || !sdi)
        return KEL_FAIL("The paramenter pSdi or pSdiDesc is NULL!\n");
    if (const int status = access(kSdiPath, F_OK); status != 0) {
        KEL_WARN("sdi Dev not exists,status = %d\n", status);
        return OSA_EFAIL;
    }
    Descriptor node = Descriptor::open(kSdiPath, O_RDWR);
    if (!node)
        return KEL_FAIL("Can't open %s,%x\n", kSdiPath, node.fd());
    auto* handle = new (std::nothrow) SdiObj{std::move(node)};
    if (!handle)
        return KEL_FAIL("OSA_memCalloc pSdiObj failed!\n");
    *sdi = handle;
    return 0;
}

int KEL_sdiDelete(SdiObj* sdi)
{
    if (!sdi)
        return refuseNullSdi();
    delete sdi;
    return 0;
}

int KEL_sdiConf(SdiObj* sdi)
{
    if (!sdi)
        return refuseNullSdi();
    if (sdi->node.request(KEM_SDI_IOC_CONFIGURE) < 0)
        return KEL_FAIL("Fail to ioctl sdi!\n");
    return 0;
}

int KEL_sdiEnable(SdiObj* sdi, uint8_t value)
{
    if (!sdi)
        return refuseNullSdi();
    SdiEnable record{.value = value};
    if (sdi->node.request(KEM_SDI_IOC_ENABLE, record) < 0)
        return KEL_FAIL("Fail to ioctl sdi!\n");
    return 0;
}

int KEL_serdesCreate()
{
    if (!serializer.open(O_RDWR))
        return KEL_FAIL("Can't open %s,%x\n", serializer.path(), serializer.fd());
    return 0;
}

int KEL_serdesDelete()
{
    (void)serializer.close();
    return 0;
}

int KEL_sensorPowerdown(uint32_t arg)
{
    return requestSensor("Fail to ioctl poc !\n", [&] { return serializer.request(KEM_SERDES_IOC_POWER, arg); });
}

int KEL_sensorReset(uint32_t arg)
{
    return requestSensor("Fail to ioctl reset sensor!\n",
                         [&] { return serializer.request(KEM_SERDES_IOC_RESET, arg); });
}

int KEL_sensorSwitchmode(uint32_t arg)
{
    return requestSensor("Fail to ioctl set PLL!\n", [&] { return serializer.request(KEM_SERDES_IOC_SET_PLL, arg); });
}

int KEL_sensorPocStatus(uint32_t* status)
{
    return requestSensor("Fail to ioctl get poc status!\n",
                         [&] { return status ? serializer.request(KEM_SERDES_IOC_POC_STATUS, *status) : -1; });
}

int KEL_sensorReadSwitch(uint32_t arg)
{
    return requestSensor("Fail to ioctl poc!\n", [&] { return serializer.request(KEM_SERDES_IOC_READ_SWITCH, arg); });
}
