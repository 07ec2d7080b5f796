// What the flash-lamp object and its lamp-setting operations share.
#pragma once

#include "base/counted.h"

#include <kel/flash_lamp.h>
#include <kel/fpga.h>

#include <span>

namespace kel::lamps {

/// The private record, laid out as the lamp's holders expect it behind word 0.
struct FlashLampPriv {
    int32_t refCount;
    uint32_t type;
    int32_t fd; ///< A spare descriptor; closed at the last release when it is above 0.
    FlashLampCaps caps;
    uint32_t pixelActHigh;
    uint32_t pixelActLow;
    uint32_t pixelClock; ///< The FPGA's pixel clock over 1000.
    float fps;
    FpgaHandle fpga;
    int32_t lampFd; ///< The lamp driver, for strobes; -1 when not open.
    uint32_t multi; ///< 1 for the multi kind.
};

/// A create that finds the kind's object hands it out without a reference; the count is a signed word.
constexpr CountPolicy kFlashLampCount{.createAddsReference = false, .signedCount = true};

struct FlashLampObject : Counted<FlashLampObject, FlashLamp, kFlashLampCount, FlashLampPriv> {
    FlashLampObject(uint32_t kind);
    ~FlashLampObject();
    void retire();

    FlashLampPriv& priv() { return common; }
    bool individual() const { return common.caps.individualLamp != 0; }
};

/// The object behind a slot's first argument, checked as every operation checks it; null when it fails.
FlashLampObject* checked(FlashLamp* thiz, const char* name);

/// Whether this board's SoC type is one of these.
bool socIn(std::span<const uint8_t> socs);
/// SoC types whose FPGA speaks in commands (and whose lamps have the widest delay range).
bool commandSoc();
/// SoC types that have individual-lamp commands.
bool individualSoc();

// The lamp-setting operations, by kind.
int KEL_synFlashWorkMode(FlashLamp* thiz, uint32_t mode);
int KEL_synFlashSetOption(FlashLamp* thiz, FlashLampOptions* options);
int KEL_synFlashWorkModeEx(FlashLamp* thiz, uint32_t lampIndex, uint32_t mode);
int KEL_pulseFlashWorkMode(FlashLamp* thiz, uint32_t mode);
int KEL_pulseFlashSetOption(FlashLamp* thiz, FlashLampOptions* options);
int KEL_pluseFlashSetState(FlashLamp* thiz, FlashLampState* state);
int KEL_pulseFlashWorkModeEx(FlashLamp* thiz, uint32_t lampIndex, uint32_t mode);
int KEL_constantLampWorkMode(FlashLamp* thiz, uint32_t mode);
int KEL_constantLampSetOption(FlashLamp* thiz, FlashLampOptions* options);

} // namespace kel::lamps
