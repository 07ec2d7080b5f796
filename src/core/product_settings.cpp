// The product names and other values that a board maker supplies. Each list holds one made-up name that says what the
// list is for: put the real names in its place.
#include "core/product_settings.h"

#include <kel/product.h>

#include <algorithm>

namespace kel::settings {
namespace {

/// A product with an extension card for serial ports, whose ports follow the on-chip ones.
struct PortCard {
    const char* product; ///< The exact name.
    uint32_t onChipPorts;
};

constexpr const char* kClampedAlarmNames[] = {"DEMO-CLAMPED-ALARMS"};
constexpr const char* kConsoleOnPort3Names[] = {"DEMO-CONSOLE-PORT3"};
constexpr const char* kFixedConsoleModeNames[] = {"DEMO-FIXED-CONSOLE"};
constexpr const char* kNoDirectionSwitchNames[] = {"DEMO-HALF-DUPLEX"};
constexpr const char* kBlockingPortNames[] = {"DEMO-BLOCKING-PORTS"};
constexpr const char* kPort2OnAma1Names[] = {"DEMO-PORT2-AMA1"};
constexpr const char* kPort2OnS1Names[] = {"DEMO-PORT2-S1"};
constexpr PortCard kPortCards[] = {{"DEMO-PORT-CARD", 2}, {"DEMO-PORT-CARD-3", 3}, {"DEMO-PORT-CARD-6", 6}};
constexpr const char* kNoCapsOnPort5Names[] = {"DEMO-NO-CAPS-PORT5"};
constexpr const char* kSecondAlarmBoxNames[] = {"DEMO-ALARM-BOX-2"};
constexpr const char* kRs485OnPort5Names[] = {"DEMO-RS485-PORT5"};
constexpr const char* kRs485OnPorts4And5Names[] = {"DEMO-RS485-PORTS45"};
constexpr const char* kRs485OnPort2Names[] = {"DEMO-RS485-PORT2"};
constexpr const char* kMcuShutdownNames[] = {"DEMO-MCU-SHUTDOWN"};
constexpr const char* kPdtypeClass1Names[] = {"DEMO-PDTYPE-CLASS1"};
constexpr const char* kMcuTimeSyncNames[] = {"DEMO-MCU-CLOCK"};
constexpr const char* kMiscCryptNames[] = {"DEMO-MISC-CRYPT"};
constexpr const char* kFingerShortFrameNames[] = {"DEMO-FINGER-SHORT-FRAMES"};
constexpr const char* kSurfaceFrom24Names[] = {"DEMO-SURFACE-24", "DEMO-SURFACE-24-ALSO"};
constexpr const char* kSurfaceFrom32Names[] = {"DEMO-SURFACE-32", "DEMO-SURFACE-32-ALSO"};
constexpr const char* kSurfaceClearedNames[] = {"DEMO-SURFACE-CLEARED"};
constexpr const char* kRotatedNames[] = {"DEMO-ROTATED-A", "DEMO-ROTATED-B", "DEMO-ROTATED-C"};
constexpr const char* kTrafficSharedCompensationNames[] = {"DEMO-SHARED-COMPENSATION"};
constexpr const char* kActiveArea3392Names[] = {"DEMO-ACTIVE-3392"};
constexpr const char* kActiveArea2048Names[] = {"DEMO-ACTIVE-2048"};
constexpr const char* kPicture2592Names[] = {"DEMO-PICTURE-2592"};
constexpr const char* kPicture2048Names[] = {"DEMO-PICTURE-2048"};
constexpr const char* kPicture6400Names[] = {"DEMO-PICTURE-6400"};
constexpr const char* kDoubleExposureKind2Names[] = {"DEMO-EXPOSURE-KIND2-A", "DEMO-EXPOSURE-KIND2-B",
                                                     "DEMO-EXPOSURE-KIND2-C", "DEMO-EXPOSURE-KIND2-D"};
constexpr const char* kWindowHeaterNames[] = {"DEMO-HEATER-DOME-A", "DEMO-HEATER-DOME-B", "DEMO-HEATER-DOME-C"};
constexpr const char* kDualPortMcuLinkNames[] = {"DEMO-DUAL-PORT-LINK-1", "DEMO-DUAL-PORT-LINK-2",
                                                 "DEMO-DUAL-PORT-LINK-3"};
constexpr const char* kForcedBacklightNames[] = {"DEMO-FORCED-BACKLIGHT"};
constexpr const char* kNoOutputDoorNames[] = {"DEMO-DOOR-NO-OUTPUT-A", "DEMO-DOOR-NO-OUTPUT-B"};
constexpr const char* kModeCountDoorNames[] = {"DEMO-DOOR-MODES-A", "DEMO-DOOR-MODES-B", "DEMO-DOOR-MODES-C",
                                               "DEMO-DOOR-MODES-D", "DEMO-DOOR-MODES-E", "DEMO-DOOR-MODES-F"};
constexpr const char* kMcuPointerNames[] = {"DEMO-MCU-POINTER-A", "DEMO-MCU-POINTER-B", "DEMO-MCU-POINTER-C"};
constexpr const char* kFlashDualRateNames[] = {"DEMO-FLASH-DUAL-RATE"};
constexpr const char* kFlashStandardRateNames[] = {"DEMO-FLASH-STANDARD-RATE"};
constexpr const char* kFlashFixedRateNames[] = {"DEMO-FLASH-FIXED-RATE"};
constexpr const char* kAllFiltersTogetherTexts[] = {"DEMO-FILTERS-TOGETHER-B", "DEMO-FILTERS-TOGETHER-C"};
constexpr McuSubModuleModel kMcuSubModuleRows[] = {
    {"DEMO-DOOR-STATION", 53}, {"DEMO-MCU-MODULES-53", 53}, {"DEMO-MCU-MODULES-61", 61}};
constexpr const char* kFpgaCalibNames[] = {"DEMO-FPGA-CALIB"};
constexpr DeviceClass kDeviceClassRows[] = {
    {1, -1, "DEMO-CLASS-TRAFFIC"}, {2, -1, "DEMO-CLASS-IPC"},  {3, -1, "DEMO-CLASS-DOME"},
    {4, 9, "DEMO-CLASS-LOCK"},     {4, -1, "DEMO-CLASS-DOOR"}, {11, -1, "DEMO-CLASS-MULTI"},
};
constexpr DeviceClass kLegacyDeviceClassRows[] = {
    {1, -1, "DEMO-OLD-TRAFFIC"}, {2, -1, "DEMO-OLD-IPC"}, {3, -1, "DEMO-OLD-DOME"}, {4, -1, "DEMO-OLD-DOOR"}};
constexpr const char* kFaceBoardBareNames[] = {"DEMO-FACEBOARD-BARE"};
constexpr const char* kDomeBoardAlarmNames[] = {
    "DEMO-DOME-ALARMS-01", "DEMO-DOME-ALARMS-02", "DEMO-DOME-ALARMS-03", "DEMO-DOME-ALARMS-04", "DEMO-DOME-ALARMS-05",
    "DEMO-DOME-ALARMS-06", "DEMO-DOME-ALARMS-07", "DEMO-DOME-ALARMS-08", "DEMO-DOME-ALARMS-09", "DEMO-DOME-ALARMS-10",
    "DEMO-DOME-ALARMS-11", "DEMO-DOME-ALARMS-12", "DEMO-DOME-ALARMS-13", "DEMO-DOME-ALARMS-14", "DEMO-DOME-ALARMS-15",
    "DEMO-DOME-ALARMS-16", "DEMO-DOME-ALARMS-17", "DEMO-DOME-ALARMS-18", "DEMO-DOME-ALARMS-19"};

} // namespace

constinit const ProductList kClampedAlarmModels{kClampedAlarmNames};
constinit const ProductList kFlashDualRateModels{kFlashDualRateNames};
constinit const ProductList kFlashStandardRateModels{kFlashStandardRateNames};
constinit const ProductList kFlashFixedRateModels{kFlashFixedRateNames};
constinit const ProductList kConsoleOnPort3Models{kConsoleOnPort3Names};
constinit const ProductList kFixedConsoleModeModels{kFixedConsoleModeNames};
constinit const ProductList kNoDirectionSwitchModels{kNoDirectionSwitchNames};
constinit const ProductList kBlockingPortModels{kBlockingPortNames};
constinit const ProductList kPort2OnAma1Models{kPort2OnAma1Names};
constinit const ProductList kPort2OnS1Models{kPort2OnS1Names};
constinit const ProductList kNoCapsOnPort5Models{kNoCapsOnPort5Names};
constinit const ProductList kSecondAlarmBoxModels{kSecondAlarmBoxNames};
constinit const ProductList kRs485OnPort5Models{kRs485OnPort5Names};
constinit const ProductList kRs485OnPorts4And5Models{kRs485OnPorts4And5Names};
constinit const ProductList kRs485OnPort2Models{kRs485OnPort2Names};
constinit const char* const kNoCapsOnPort5Fragment = "DEMO-NO-PORT5";
constinit const ProductList kSurfaceFrom24Models{kSurfaceFrom24Names};
constinit const ProductList kRotatedModels{kRotatedNames};
constinit const ProductList kSurfaceFrom32Models{kSurfaceFrom32Names};
constinit const ProductList kSurfaceClearedModels{kSurfaceClearedNames};
constinit const ProductList kDualPortMcuLinkModels{kDualPortMcuLinkNames};
constinit const ProductList kWindowHeaterModels{kWindowHeaterNames};
constinit const ProductList kTrafficSharedCompensationModels{kTrafficSharedCompensationNames};
constinit const char* const kDefaultNameServer = "8.8.8.8";
constinit const ProductList kActiveArea3392Models{kActiveArea3392Names};
constinit const ProductList kActiveArea2048Models{kActiveArea2048Names};
constinit const ProductList kPicture2592Models{kPicture2592Names};
constinit const ProductList kPicture2048Models{kPicture2048Names};
constinit const ProductList kPicture6400Models{kPicture6400Names};
constinit const ProductList kDoubleExposureKind2Models{kDoubleExposureKind2Names};
constinit const char* const kAllFiltersTogetherModel = "DEMO-FILTERS-TOGETHER-A";
constinit const ProductList kAllFiltersTogetherFragments{kAllFiltersTogetherTexts};

uint32_t onChipPortsBeforeCard()
{
    const auto* card = std::ranges::find_if(
        kPortCards, [](const PortCard& model) { return KEL_checkProductType(model.product) == 0; });
    return card == std::end(kPortCards) ? 0 : card->onChipPorts;
}

constinit const ProductList kMcuShutdownModels{kMcuShutdownNames};
constinit const ProductList kForcedBacklightModels{kForcedBacklightNames};
constinit const ProductList kMcuPointerModels{kMcuPointerNames};
constinit const ProductList kDoorStationsWithoutOutput{kNoOutputDoorNames};
constinit const ProductList kDoorStationsCountingModes{kModeCountDoorNames};
constinit const ProductList kPdtypeClass1Models{kPdtypeClass1Names};
constinit const ProductList kMcuTimeSyncModels{kMcuTimeSyncNames};
constinit const ProductList kMiscCryptModels{kMiscCryptNames};
constinit const ProductList kFingerShortFrameModels{kFingerShortFrameNames};
constinit const std::span<const McuSubModuleModel> kMcuSubModuleModels{kMcuSubModuleRows};
constinit const ProductList kFpgaCalibModels{kFpgaCalibNames};
constinit const char* const kDspType75Name = "DEMO-SOC-75";
constinit const std::span<const DeviceClass> kDeviceClasses{kDeviceClassRows};
constinit const std::span<const DeviceClass> kLegacyDeviceClasses{kLegacyDeviceClassRows};
constinit const ProductList kFaceBoardBareModels{kFaceBoardBareNames};
constinit const ProductList kDomeBoardAlarmModels{kDomeBoardAlarmNames};

bool productIs(ProductList names)
{
    return std::ranges::any_of(names, [](const char* name) { return KEL_checkProductType(name) == 0; });
}

bool productBeginsWith(ProductList prefixes)
{
    return std::ranges::any_of(prefixes, [](const char* prefix) { return KEL_isModel(prefix) == 1; });
}

} // namespace kel::settings
