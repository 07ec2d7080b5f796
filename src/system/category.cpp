#include "system/category.h"

#include <kel/category.h>
#include <kel/product.h>

#include <string_view>

using namespace kel;

namespace {

constexpr uint8_t kAny = 0;

/// The first row that fits holds.
constexpr struct {
    uint8_t category;
    uint8_t subCategory;
    char name[10];
} kCategories[] = {
    {PRODUCT_TRAFFIC_CAMERA, 1, "NRV"},
    {PRODUCT_TRAFFIC_CAMERA, 2, "NRV"},
    {PRODUCT_TRAFFIC_CAMERA, 3, "HOLM"},
    {PRODUCT_TRAFFIC_CAMERA, 4, "ZUBAR"},
    {PRODUCT_TRAFFIC_CAMERA, kAny, "unknow"},
    {PRODUCT_IP_CAMERA, kAny, "IPC"},
    {PRODUCT_SPEED_DOME, kAny, "SD"},
    {PRODUCT_DOOR_STATION, 2, "KRD"},
    {PRODUCT_DOOR_STATION, 3, "KRM"},
    {PRODUCT_DOOR_STATION, 5, "GNW"},
    {PRODUCT_DOOR_STATION, 7, "DB"},
    {PRODUCT_DOOR_STATION, 8, "KRL"},
    {PRODUCT_DOOR_STATION, 9, "SmartLock"},
    {PRODUCT_DOOR_STATION, 10, "PZF"},
    {PRODUCT_DOOR_STATION, kAny, "KRB"},
    {5, kAny, "YZ"},
    {7, kAny, "QB"},
    {8, kAny, "WMX"},
    {PRODUCT_MULTI_SENSOR, 1, "Radar"},
    {PRODUCT_MULTI_SENSOR, 2, "IPC"},
    {PRODUCT_MULTI_SENSOR, 4, "SD"},
    {PRODUCT_MULTI_SENSOR, kAny, "VQ"},
};

const char* categoryName(unsigned channel)
{
    const int category = KEL_productGetHwidInfoByChn(channel, HWID_CATEGORY);
    for (const auto& row : kCategories) {
        if (row.category == category &&
            (row.subCategory == kAny || row.subCategory == KEL_productGetHwidInfoByChn(channel, HWID_SUB_CATEGORY)))
            return row.name;
    }
    return "Unknown";
}

/// True when the logical channel's category name is "SD".
bool isDomeChannel(unsigned channel)
{
    return std::string_view{categoryName(channel)} == "SD";
}

} // namespace

std::optional<unsigned> kel::findDomeChannel(Caller caller)
{
    ChipInfo chip{};
    KEL_getChipInfo(&chip);
    const int count = static_cast<int>(KEL_chnMapGetTotalNum());
    if (count < 0) {
        logWarning(caller, "can't find  channel num \n");
        return std::nullopt;
    }
    if (chip.count < 2)
        return 0;
    for (int channel = 0; channel < count; ++channel) {
        if (isDomeChannel(channel))
            return channel;
    }
    logWarning(caller, "can't find a SD channel\n");
    return std::nullopt;
}

int System_getGateGoryByChn(unsigned channel, const char** pName)
{
    if (!pName)
        return KEL_FAIL("The param pName is NULL\n");
    *pName = categoryName(channel);
    return 0;
}
