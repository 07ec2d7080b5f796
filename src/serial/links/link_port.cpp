#include "serial/links/link_port.h"

#include "base/log.h"
#include "base/sync.h"
#include "serial/ports/map.h"

namespace kel::serial {
namespace {

constexpr int kWriteWaitMs = 2000;

} // namespace

bool LinkPort::open(uint32_t port, const ComAttribute& settings, Caller caller)
{
    const ComMapEntry* entry = findPort(port);
    if (!entry) {
        logError(caller, "port invalid: %d \n", port);
        return false;
    }
    // An RS-485 port of the map is driven half duplex, so that the transceiver is turned around each write.
    const uint32_t halfDuplex = entry->duplex != COM_DUPLEX_RS232 ? 1 : 0;
    const ComCreateDesc desc{.id = port, .halfDuplex = halfDuplex, .rs485Ctl = static_cast<uint8_t>(halfDuplex)};
    ComObj* com = nullptr;
    // A port that another holder has open already is shared, as every creator of a port number is.
    if (KEL_comCreate(&com, &desc) != 0 && !com)
        return false;
    AtExit release{[com] { KEL_comDelete(com); }};
    ComPrivInfo info{};
    const bool wasOpen = KEL_comGetPriv(com, &info) == 0 && info.fd >= 0;
    if (!wasOpen && KEL_comOpen(com) != 0)
        return false;
    AtExit close{[com, wasOpen] {
        if (!wasOpen)
            KEL_comClose(com);
    }};
    ComAttribute copy = settings;
    if (KEL_comSetAttribute(com, &copy, 0) != 0) {
        logError(caller, "Fail to set the line of port %u\n", port);
        return false;
    }
    close.cancel();
    release.cancel();
    com_ = com;
    return true;
}

int LinkPort::read(Bytes into, int timeoutMs) const
{
    ComIoParam io{.buffer = into.data(), .length = static_cast<int32_t>(into.size()), .timeoutMs = timeoutMs};
    return KEL_comRead(com_, &io) == 0 ? io.length : -1;
}

int LinkPort::write(ConstBytes from) const
{
    ComIoParam io{.buffer = const_cast<uint8_t*>(from.data()),
                  .length = static_cast<int32_t>(from.size()),
                  .timeoutMs = kWriteWaitMs};
    const int result = KEL_comWrite(com_, &io);
    if (result == 0)
        return io.length;
    if (result != COM_TIMED_OUT)
        KEL_ERROR(" comm_write enter \n");
    return -1;
}

} // namespace kel::serial
