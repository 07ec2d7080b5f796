// The requests of the USB pipe driver behind /dev/usbcdev, each with its own record.
#pragma once

#include "base/descriptor.h"

#include <cstdint>

namespace kel::wifi {

inline constexpr char kUsbNode[] = "/dev/usbcdev";

/// The link's state; word 1 of 2 or more says it is ready.
struct LinkStatus {
    uint32_t words[6];
};

/// The driver's buffer regions, which the library maps at their physical addresses as offsets of the node.
struct LinkSetup {
    uint32_t address[2];
    uint32_t length[2]; ///< A second region of length 0 is absent.
    uint32_t linkWordA;
    uint32_t linkWordB;
};

enum Direction : uint32_t { kToHost = 0, kToModule = 1 };
/// Asks for a buffer that the process can map; the answer's flags say whether it can.
inline constexpr uint32_t kMapped = 2;

struct PipeCreate {
    uint32_t number;
    uint32_t direction;
    uint32_t bufferSize;
    uint32_t address; ///< Of the buffer, as a physical address.
    uint32_t flags;
    uint32_t mapLength;
    uint32_t reserved[4];
};

struct PipeDelete {
    uint32_t number;
    uint32_t reserved[9];
};

/// A buffer that the module has filled.
struct FullBuffer {
    uint32_t number;
    uint32_t reserved0;
    uint32_t offset; ///< Of the packet in its region.
    uint32_t region; ///< 0 the first, else the second.
    uint32_t bytesUsed;
    int32_t timeout;
    uint32_t descriptor[4]; ///< What the give-back names the buffer by.
};

struct EmptyBuffer {
    uint32_t number;
    uint32_t linkWordA;
    uint32_t offset;
    uint32_t reserved0;
    uint32_t bytesUsed;
    int32_t minusOne;
    uint32_t descriptor[2];
    uint32_t reserved1[2];
};

struct SendBuffer {
    uint32_t number;
    uint32_t reserved0;
    uintptr_t data; ///< Read through by the driver.
    uint32_t length;
    int32_t timeout;
    uint32_t reserved1[(40 - 16 - sizeof(uintptr_t)) / 4];
};

static_assert(sizeof(LinkStatus) == 24 && sizeof(LinkSetup) == 24 && sizeof(PipeCreate) == 40 &&
              sizeof(PipeDelete) == 40 && sizeof(FullBuffer) == 40 && sizeof(EmptyBuffer) == 40 &&
              sizeof(SendBuffer) == 40 && offsetof(SendBuffer, data) == 8 && offsetof(FullBuffer, descriptor) == 24);

inline constexpr Request<LinkStatus> USB_GET_STATUS{0x80047508};
inline constexpr Request<LinkSetup> USB_SET_UP{0x8004750B};
inline constexpr Request<PipeCreate> USB_CREATE_PIPE{0x80047509};
inline constexpr Request<PipeDelete> USB_DELETE_PIPE{0x8004750A};
inline constexpr Request<FullBuffer> USB_GET_FULL{0x80047501};
inline constexpr Request<EmptyBuffer> USB_PUT_EMPTY{0x80047502};
inline constexpr Request<SendBuffer> USB_SEND{0x8004750E};

} // namespace kel::wifi
