// What differs by product name. The values stand in product_settings.cpp.
#pragma once

#include <cstdint>
#include <span>

namespace kel::settings {

using ProductList = std::span<const char* const>;

/// True when the product has exactly one of these names.
bool productIs(ProductList names);
/// True when the product's name begins with one of these.
bool productBeginsWith(ProductList prefixes);

/// Products whose face board's alarm counts are the smaller of its own and the peripheral description's.
extern const ProductList kClampedAlarmModels;

/// Prefix lists of the traffic cameras whose sync flash runs at the frame rate or 100 Hz; at the rates of the video
/// standard that the FPGA reads; at 100 Hz only.
extern const ProductList kFlashDualRateModels;
extern const ProductList kFlashStandardRateModels;
extern const ProductList kFlashFixedRateModels;

/// Serial ports. Prefix lists: the console port is port 3 in place of port 0; the console port's transceiver stays in
/// the mode that the board set; RS-485 direction switching is left to the hardware.
extern const ProductList kConsoleOnPort3Models;
extern const ProductList kFixedConsoleModeModels;
extern const ProductList kNoDirectionSwitchModels;
/// Exact names: every port opens blocking; port 2 is ttyAMA1 (on SoC 26); port 2 is ttyS1.
extern const ProductList kBlockingPortModels;
extern const ProductList kPort2OnAma1Models;
extern const ProductList kPort2OnS1Models;

/// Prefix lists of the video input's decoding surfaces: surface ids from 24; from 32; equal to the channel, with the
/// surface cleared. Only the first name of the first two lists counts for a channel's second object.
extern const ProductList kSurfaceFrom24Models;
extern const ProductList kSurfaceFrom32Models;
extern const ProductList kSurfaceClearedModels;

/// Prefixes of the products whose image is turned by 90 degrees against their FPGA: three models.
extern const ProductList kRotatedModels;
/// Prefix list: traffic cameras of product code 136 whose second exposure set takes the traffic compensation too.
extern const ProductList kTrafficSharedCompensationModels;

/// Network. Exact names: the MCU reports eth0 and eth1 as two ports of one link.
extern const ProductList kDualPortMcuLinkModels;

/// Exact names of the domes without micro-controller whose misc node switches the heater line.
extern const ProductList kWindowHeaterModels;
/// The name server reported while the resolver file is missing, dotted, at most 15 characters.
extern const char* const kDefaultNameServer;

/// The on-chip port count of this product, or 0 when it has no card.
uint32_t onChipPortsBeforeCard();

/// What the serial ports of a product can be, where the map does not say. Exact names: port 5 can be nothing; the
/// second alarm box; port 5 is RS-485; ports 4 and 5 are; port 2 is. A text within the name: port 5 can be nothing.
extern const ProductList kNoCapsOnPort5Models;
extern const ProductList kSecondAlarmBoxModels;
extern const ProductList kRs485OnPort5Models;
extern const ProductList kRs485OnPorts4And5Models;
extern const ProductList kRs485OnPort2Models;
extern const char* const kNoCapsOnPort5Fragment;

/// Prefixes of the products whose MCU cuts the power at a shutdown.
extern const ProductList kMcuShutdownModels;
/// Prefixes of the products of DSP type 9 whose video pipeline is of class 1 whatever their category.
extern const ProductList kPdtypeClass1Models;
/// Prefixes of the products whose MCU keeps a clock of its own.
extern const ProductList kMcuTimeSyncModels;
/// Prefixes of the products whose crypto chip the misc driver serves.
extern const ProductList kMiscCryptModels;
/// Exact names of the products whose fingerprint module, behind the micro-controller, takes frames of at most 64 bytes:
/// templates go to it in chunks of 24.
extern const ProductList kFingerShortFrameModels;

// Prefixes of traffic cameras that take the IP camera's video input, where the product, not the FPGA, gives a value.
/// The sensor's active area is 3392 x 2008.
extern const ProductList kActiveArea3392Models;
/// The sensor's active area is 2048 x 1536.
extern const ProductList kActiveArea2048Models;
/// The largest picture is 2592 x 2048.
extern const ProductList kPicture2592Models;
/// The largest picture is 2048 x 1536.
extern const ProductList kPicture2048Models;
/// The largest picture is 6400 x 4400.
extern const ProductList kPicture6400Models;
/// The double exposure is of kind 2, whatever the FPGA reports.
extern const ProductList kDoubleExposureKind2Models;

/// The traffic cameras that switch all their IR-cut filters together: one by its whole name, two by a text within it.
extern const char* const kAllFiltersTogetherModel;
extern const ProductList kAllFiltersTogetherFragments;

/// Display. Exact name of the door station whose panel takes every backlight level it is given, also the one it has.
extern const ProductList kForcedBacklightModels;
/// Prefixes of the three products whose pointer reaches the library through the MCU link, not an input device.
extern const ProductList kMcuPointerModels;
/// Exact names of the door stations without a video output (two), and of those whose output count is the count of
/// their output mode table (six).
extern const ProductList kDoorStationsWithoutOutput;
extern const ProductList kDoorStationsCountingModes;

/// System information. Exact names of the door stations whose MCU lists their modules, by DSP type, and of the
/// traffic camera whose FPGA calibration the video daemon tells.
struct McuSubModuleModel {
    const char* product;
    int dspType;
};
extern const std::span<const McuSubModuleModel> kMcuSubModuleModels;
extern const ProductList kFpgaCalibModels;
/// The processor's name of DSP type 75.
extern const char* const kDspType75Name;
/// A product line's name by product category and sub-category (-1: any); the first row that fits gives it.
struct DeviceClass {
    int category;
    int subCategory;
    const char* name;
};
/// The system object's table, and the older one of the legacy information call.
extern const std::span<const DeviceClass> kDeviceClasses;
extern const std::span<const DeviceClass> kLegacyDeviceClasses;

/// Face boards. Exact names: the product whose face board opens no device and reads its battery over the MCU link;
/// the domes whose alarm terminals are on the main board with adjusted capabilities (nineteen).
extern const ProductList kFaceBoardBareModels;
extern const ProductList kDomeBoardAlarmModels;

} // namespace kel::settings
