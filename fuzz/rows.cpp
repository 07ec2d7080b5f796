#include "fuzz/answered.h"

#include <vector>

FUZZ_ROWS(kCoreRows);
FUZZ_ROWS(kStorageRows);
FUZZ_ROWS(kDeviceRows);
FUZZ_ROWS(kVideoRows);
FUZZ_ROWS(kImageRows);
FUZZ_ROWS(kCameraRows);
FUZZ_ROWS(kSerialRows);
FUZZ_ROWS(kNetRows);
FUZZ_ROWS(kSystemRows);
FUZZ_ROWS(kNameRows);
FUZZ_ROWS(kLensRows);
FUZZ_ROWS(kLensRequestRows);
FUZZ_ROWS(kSlaveRows);
FUZZ_ROWS(kPtzGeometryRows);
FUZZ_ROWS(kSimplePtzRows);
FUZZ_ROWS(kTrafficRows);
FUZZ_ROWS(kOpticsRows);
FUZZ_ROWS(kPtzRows);
FUZZ_ROWS(kPanTiltRows);
FUZZ_ROWS(kPeripheralRows);
FUZZ_ROWS(kDisplayRows);
FUZZ_ROWS(kReaderRows);
FUZZ_ROWS(kWifiRows);
FUZZ_ROWS(kSystemRestRows);
FUZZ_ROWS(kLampRows);
FUZZ_ROWS(kFaceBoardRows);
FUZZ_ROWS(kMcuUpgradeRows);

std::span<const fuzz::Row> fuzz::rows()
{
    static const std::vector<Row> all = [] {
        std::vector<Row> joined;
        for (const std::initializer_list<Row>& area :
             {kCoreRows,    kDeviceRows,      kStorageRows,   kVideoRows,   kImageRows,  kCameraRows,
              kSerialRows,  kNetRows,         kSystemRows,    kNameRows,    kLensRows,   kLensRequestRows,
              kSlaveRows,   kPtzGeometryRows, kSimplePtzRows, kTrafficRows, kOpticsRows, kPtzRows,
              kPanTiltRows, kPeripheralRows,  kDisplayRows,   kReaderRows,  kWifiRows,   kSystemRestRows,
              kLampRows,    kFaceBoardRows,   kMcuUpgradeRows})
            joined.insert(joined.end(), area);
        return joined;
    }();
    return all;
}
