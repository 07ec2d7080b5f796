// This chip's part of the upgrade object: what the back-ends share, and the table of back-ends by device type.
#pragma once

#include "base/log.h"

#include <kel/comm_port.h>
#include <kel/mcu.h>
#include <kel/peripheral_upgrade.h>
#include <kel/power.h>

#include <array>
#include <cstdint>

namespace kel::upgrade {

using Info = PeripheralUpgradeInfo;

inline constexpr size_t kPortSlots = 42;

/// The process's one local object and what its back-ends share. The port table is indexed by the port number of the
/// upgrade record.
struct LocalState {
    McuObj* mcu;
    PowerOnHandle powerOn;
    uint32_t portCount;
    std::array<CommPort*, kPortSlots> ports;
    /// Opened by an upgrade and not closed yet: a port's open slot opens a new descriptor each time.
    std::array<bool, kPortSlots> opened;
    uint32_t refCount;
    bool exists;
};
extern constinit LocalState local;

/// How each device type is upgraded. A null begin marks a type that is not supported. A null read logs the type as
/// unsupported and gives 0; a null getVer refuses; a null getCaps leaves the caller's record as it was.
struct Backend {
    int (*begin)(Info& info, Caller caller);
    int (*write)(Info& info, const void* data, uint32_t length, Caller caller);
    int (*end)(Info& info, Caller caller);
    int (*read)(Info& info, void* buffer, uint32_t length, Caller caller);
    int (*getVer)(Info& info, char* version, uint32_t* length, Caller caller);
    int (*getCaps)(void* caps, Caller caller);
};

// The rows, by family.
extern const Backend kPowerBoardRow, kStm32Row, kStm8Row, kPowerModuleRow, kXmodemRow;
extern const Backend kFpgaRow, kSlaveFlashRow, kSlaveEmmcRow, kFpnRow;
extern const Backend kCameraModuleRow;

/// The row of a device type; only the low byte counts. Null for a type without one.
const Backend* backendOf(uint32_t deviceType);

inline int lengthOf(uint32_t length)
{
    return static_cast<int>(length);
}

/// Switches one of the board's power lines. @return 0, or the power control's failure.
int setPower(uint32_t module, uint32_t value);

/// The port of that number in the table: null, logged, when the number is beyond the table or the entry is empty.
CommPort* portAt(uint32_t port, Caller caller);
/// Opens the port unless an upgrade has it open already, then sets its line. @return 0, or a negative value.
int openPort(uint32_t port, const ComAttribute& line, Caller caller);
/// As openPort(), but closes first what an earlier upgrade left open, so that the device starts from a clean line.
int reopenPort(uint32_t port, const ComAttribute& line, Caller caller);
int closePort(uint32_t port, Caller caller);
void closeIfOpen(uint32_t port, Caller caller);
/// For a back-end that closes the port itself.
void forgetOpen(uint32_t port);
/// Puts a port made anew into the table, in place of the one before it.
int replacePort(uint32_t port, Caller caller);

/// Writes a block of the slave chip's eMMC: raw, or collected into a sparse image.
int writeSlaveEmmc(const Info& info, const void* data, uint32_t length, Caller caller);
/// Forgets a sparse image being collected.
void dropSparseImage();

/// The camera module's begin for an upgrade from an SD card.
int beginCameraModuleSpecial(Info& info, Caller caller);
/// The camera module's version query.
int cameraModuleVersion(char* version, uint32_t* length);

} // namespace kel::upgrade
