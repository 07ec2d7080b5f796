// Ports of a speed dome: the PTZ board's SPI link, and the dome controller's lines tunnelled through the PTZ command
// channel.
#include "serial/objects/port_object.h"

#include <utility>

using namespace kel;
using namespace kel::serial;

namespace {

/// The first byte tells the dome which kind of line the port is.
struct DomeOpenDesc {
    uint8_t commType;
    uint8_t reserved[3];
};

// The PTZ board.

int comm_addrefForPtz(CommPort* thiz)
{
    return doesNothing(thiz);
}

int comm_releasePtz(CommPort* thiz)
{
    return doesNothing(thiz);
}

int comm_openPtz(CommPort* thiz)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    const PtzDesc noSettings{};
    return KEL_ptzCreate(&noSettings, &priv->ptz);
}

int comm_closeForPtz(CommPort* thiz)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    // The handle is freed: a second close must not free it again.
    return priv ? KEL_ptzDelete(std::exchange(priv->ptz, nullptr)) : OSA_EFAIL;
}

int comm_getcapsForPtz(CommPort* thiz, CommCaps* /*caps*/)
{
    return doesNothing(thiz);
}

int comm_setAttributeForPtz(CommPort* thiz, const ComAttribute* /*attribute*/)
{
    return doesNothing(thiz);
}

int comm_readForPtz(CommPort* thiz, void* buffer, int length)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv || length < 0)
        return OSA_EFAIL;
    PtzData transfer{static_cast<uint8_t*>(buffer), uint32_t(length)};
    if (KEL_ptzRead(priv->ptz, &transfer) != 0)
        return OSA_EFAIL;
    return transfer.len <= uint32_t(length) ? int(transfer.len) : OSA_EFAIL;
}

int comm_writeForPtz(CommPort* thiz, const void* buffer, int length)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    PtzData transfer{static_cast<uint8_t*>(const_cast<void*>(buffer)), uint32_t(length)};
    return KEL_ptzWrite(priv->ptz, &transfer) == 0 ? length : OSA_EFAIL;
}

int comm_purgeForPtz(CommPort* thiz, uint32_t /*flag*/)
{
    return doesNothing(thiz);
}

// The dome controller's lines. The general, log and peripheral-function lines share their handle word.

int openLine(CommPort* thiz, SDCOM_obj* KEL_ComManagePriv::*handle, Caller caller = {})
{
    KEL_ComManagePriv* priv = privOf(thiz, caller);
    if (!priv)
        return OSA_EFAIL;
    // Close lets nothing go, so a line opened again keeps its handle: a second one would hold the channel twice.
    if (priv->*handle)
        return 0;
    uint32_t commType = 0;
    if (COMM_getCommType(priv->port, &commType) != 0)
        commType = 0;
    const DomeOpenDesc desc{.commType = static_cast<uint8_t>(commType), .reserved = {}};
    return SDCOM_open(&(priv->*handle), &desc);
}

int releaseLine(CommPort* thiz, SDCOM_obj* KEL_ComManagePriv::*handle, Caller caller = {})
{
    KEL_ComManagePriv* priv = privOf(thiz, caller);
    if (!priv)
        return OSA_EFAIL;
    // The handle is freed: a later call must not reach it.
    return SDCOM_release(std::exchange(priv->*handle, nullptr));
}

int VIRTUALCOM_addref(CommPort* thiz)
{
    return doesNothing(thiz);
}

int VIRTUALCOM_release(CommPort* thiz)
{
    return releaseLine(thiz, &KEL_ComManagePriv::virtualPort);
}

int VIRTUALCOM_open(CommPort* thiz)
{
    KEL_ERROR("SDCOM_openForMCU err\n");
    return openLine(thiz, &KEL_ComManagePriv::virtualPort);
}

int VIRTUALCOM_close(CommPort* thiz)
{
    return doesNothing(thiz);
}

int VIRTUALCOM_getcaps(CommPort* thiz, CommCaps* /*caps*/)
{
    return doesNothing(thiz);
}

int VIRTUALCOM_setAttr(CommPort* thiz, const ComAttribute* /*attribute*/)
{
    return doesNothing(thiz);
}

int VIRTUALCOM_purge(CommPort* thiz, uint32_t /*flag*/)
{
    // Nothing waits in a tunnelled line that could be discarded.
    privOf(thiz);
    return OSA_EFAIL;
}

SDCOM_obj* lineOf(CommPort* thiz, Caller caller = {})
{
    KEL_ComManagePriv* priv = privOf(thiz, caller);
    return priv ? priv->virtualPort : nullptr;
}

int VIRTUALCOM_read(CommPort* thiz, void* buffer, int length)
{
    KEL_ERROR("SDCOM_readForMCU err\n");
    return SDCOM_read(lineOf(thiz), buffer, length);
}

int VIRTUALCOM_write(CommPort* thiz, const void* buffer, int length)
{
    KEL_ERROR("SDCOM_writeForMCU err\n");
    return SDCOM_write(lineOf(thiz), buffer, length);
}

int PTZLOGCOM_read(CommPort* thiz, void* buffer, int length)
{
    KEL_ERROR("PTZLOGCOM_read err\n");
    return PTZCOM_read(lineOf(thiz), buffer, length);
}

int PTZLOGCOM_write(CommPort* thiz, const void* buffer, int length)
{
    KEL_ERROR("PTZLOGCOM_write err\n");
    return PTZCOM_write(lineOf(thiz), buffer, length);
}

int PTZPeripheralFunc_read(CommPort* thiz, void* buffer, int length)
{
    KEL_ERROR("PTZPeripheralFunc_read err\n");
    return PeripheralFunc_read(lineOf(thiz), buffer, length);
}

int PTZPeripheralFunc_write(CommPort* thiz, const void* buffer, int length)
{
    KEL_ERROR("PTZPeripheralFunc_write err\n");
    return PeripheralFunc_write(lineOf(thiz), buffer, length);
}

// The GPS line, which takes no bytes.

int VIRTUALGPSCOM_addref(CommPort* thiz)
{
    return doesNothing(thiz);
}

int VIRTUALGPSCOM_release(CommPort* thiz)
{
    return releaseLine(thiz, &KEL_ComManagePriv::gpsPort);
}

int VIRTUALGPSCOM_open(CommPort* thiz)
{
    KEL_ERROR("SDCOM_openForMCU err\n");
    return openLine(thiz, &KEL_ComManagePriv::gpsPort);
}

int VIRTUALGPSCOM_close(CommPort* thiz)
{
    return doesNothing(thiz);
}

int VIRTUALGPSCOM_getcaps(CommPort* thiz, CommCaps* /*caps*/)
{
    return doesNothing(thiz);
}

int VIRTUALGPSCOM_setAttr(CommPort* thiz, const ComAttribute* /*attribute*/)
{
    return doesNothing(thiz);
}

int VIRTUALGPSCOM_read(CommPort* thiz, void* buffer, int length)
{
    KEL_ERROR("SDCOM_readForMCU err\n");
    KEL_ComManagePriv* priv = privOf(thiz);
    return SDCOM_gpsread(priv ? priv->gpsPort : nullptr, buffer, length);
}

int VIRTUALGPSCOM_write(CommPort* thiz, const void* /*buffer*/, int /*length*/)
{
    return doesNothing(thiz);
}

int VIRTUALGPSCOM_purge(CommPort* thiz, uint32_t /*flag*/)
{
    // Nothing waits in a tunnelled line that could be discarded.
    privOf(thiz);
    return OSA_EFAIL;
}

} // namespace

void serial::fillPtz(CommPort& port)
{
    port.addRef = comm_addrefForPtz;
    port.release = comm_releasePtz;
    port.open = comm_openPtz;
    port.close = comm_closeForPtz;
    port.getCaps = comm_getcapsForPtz;
    port.setAttribute = comm_setAttributeForPtz;
    port.read = comm_readForPtz;
    port.write = comm_writeForPtz;
    port.purge = comm_purgeForPtz;
}

void serial::fillDome(CommPort& port, Dome line)
{
    port.addRef = VIRTUALCOM_addref;
    port.release = VIRTUALCOM_release;
    port.open = VIRTUALCOM_open;
    port.close = VIRTUALCOM_close;
    port.getCaps = VIRTUALCOM_getcaps;
    port.setAttribute = VIRTUALCOM_setAttr;
    port.purge = VIRTUALCOM_purge;
    switch (line) {
    case Dome::General:
        port.read = VIRTUALCOM_read;
        port.write = VIRTUALCOM_write;
        break;
    case Dome::Log:
        port.read = PTZLOGCOM_read;
        port.write = PTZLOGCOM_write;
        break;
    case Dome::PeripheralFunction:
        port.read = PTZPeripheralFunc_read;
        port.write = PTZPeripheralFunc_write;
        break;
    }
}

void serial::fillGps(CommPort& port)
{
    port.addRef = VIRTUALGPSCOM_addref;
    port.release = VIRTUALGPSCOM_release;
    port.open = VIRTUALGPSCOM_open;
    port.close = VIRTUALGPSCOM_close;
    port.getCaps = VIRTUALGPSCOM_getcaps;
    port.setAttribute = VIRTUALGPSCOM_setAttr;
    port.read = VIRTUALGPSCOM_read;
    port.write = VIRTUALGPSCOM_write;
    port.purge = VIRTUALGPSCOM_purge;
}
