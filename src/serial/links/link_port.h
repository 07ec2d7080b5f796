// A serial port that a link module owns for the process: a tty of the port map, opened once and set to the link's
// line settings. A read waits up to 500 ms unless told otherwise, a write up to 2000 ms; each gives the count moved,
// or -1 (also when nothing came in time).
#pragma once

#include "base/bytes.h"
#include "base/log.h"

#include <kel/serial_port.h>

namespace kel::serial {

class LinkPort {
public:
    constexpr LinkPort() = default;

    /// Creates, opens and sets up the port. On a failure nothing stays held.
    [[nodiscard]] bool open(uint32_t port, const ComAttribute& settings, Caller caller = {});
    bool isOpen() const { return com_ != nullptr; }

    static constexpr int kReadWaitMs = 500;

    ComObj* handle() const { return com_; }
    int read(Bytes into, int timeoutMs = kReadWaitMs) const;
    int write(ConstBytes from) const;

private:
    ComObj* com_ = nullptr;
};

} // namespace kel::serial
