// The list of the board's sensor drivers.
#include "base/buffer.h"
#include "base/lasting.h"
#include "core/product/hwid_node.h"

#include <algorithm>

using namespace kel;

static_assert(sizeof(SensorExtCfg) == 12 && sizeof(SensorDriver) == 64);

namespace {

constexpr Request<SensorExtCfg> GET_SENSOREXT_CFG{0xc0044806};

constinit SensorExtCfg sensorList{};
constinit Lasting<Buffer<SensorDriver>> sensors;

void forgetList()
{
    sensorList = {};
    *sensors = {};
}

} // namespace

int kel::readSensorDrivers(FileRef node, Caller caller)
{
    forgetList();
    // Asked without room for the entries, the driver gives only their count.
    SensorExtCfg list{};
    if (node.request(GET_SENSOREXT_CFG, list) != 0) {
        logWarning(caller, "GET_SENSOREXT_CFG fail!\n");
        return OSA_EFAIL;
    }
    Buffer<SensorDriver> entries{list.count};
    if (!entries)
        return fail(caller, "OSA_memCalloc error\n");
    list.sensors = entries.data();
    if (node.request(GET_SENSOREXT_CFG, list) != 0)
        return fail(caller, "Ioctl execute error\n");

    sensorList = {std::min<uint32_t>(list.count, entries.size()), list.driverWord, entries.data()};
    *sensors = std::move(entries);
    KEL_INFO("Sensor has %d sensor(s)\n", sensorList.count);
    return 0;
}

int KEL_getSensorDrvInfo()
{
    const Descriptor node = Descriptor::open(kHwidNode);
    if (!node) {
        forgetList();
        return KEL_FAIL("Can't open %s\n", kHwidNode);
    }
    return readSensorDrivers(node);
}

int KEL_getSensorInfo(SensorExtCfg** list)
{
    if (!list)
        return OSA_EFAIL;
    *list = &sensorList;
    return 0;
}
