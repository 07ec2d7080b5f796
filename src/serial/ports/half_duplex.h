// The frame of a write on an RS-485 line, which one transceiver drives at a time.
#pragma once

#include "base/sync.h"

#include <osa.h>

#include <cstdint>

namespace kel::serial {

/// Switches a port's transceiver: 1 transmit, 0 receive.
using SetDirection = int (*)(uint32_t port, uint32_t level);

inline constexpr uint32_t kTransmit = 1;
inline constexpr uint32_t kReceive = 0;

/// Holds the port's lock and its transceiver on transmit for its scope. Write, and wait until the last byte has left
/// the line, inside the scope: the far end answers at once, and a transceiver left on transmit would drown it.
class [[nodiscard]] TransmitWindow {
public:
    TransmitWindow(Mutex& mutex, SetDirection setDirection, uint32_t port)
        : lock_{mutex}, setDirection_{setDirection}, port_{port}
    {
        if (setDirection_)
            setDirection_(port_, kTransmit);
        // The transceiver needs a moment to turn round before the first start bit.
        OSA_msleep(1);
    }
    ~TransmitWindow()
    {
        if (setDirection_)
            setDirection_(port_, kReceive);
    }
    TransmitWindow(const TransmitWindow&) = delete;

private:
    Lock<Mutex> lock_;
    SetDirection setDirection_;
    uint32_t port_;
};

} // namespace kel::serial
