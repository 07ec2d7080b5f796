// Ports on a tty, a USB adapter, the SCM channel or a UART of the driver.
#include "serial/objects/port_object.h"

#include <utility>

using namespace kel;
using namespace kel::serial;

namespace {

// Supplies the operations of three kinds of port: ttys (plain or USB), the SCM channel and the
// driver's UARTs. Each operation fetches the port's private record, fails with OSA_EFAIL when
// there is none, and passes the call on with the handle of its kind. Tty and UART reads and writes
// turn the lower layer's status and length into one number: the bytes moved, or OSA_EFAIL. The com
// and uart handles must already stand in the record, while the SCM handle is made by open and
// given up by close. The fill functions at the end install one kind's operations in a CommPort.
constexpr int kReadWaitMs = 500;
// Bounds tty writes only; the UART write further down waits without a limit.
constexpr int kWriteWaitMs = 2000;

// The port number decides, not the handle, so this must be asked before priv.com is passed on.
bool isDummy(const KEL_ComManagePriv& priv)
{
    return priv.port == COMM_PORT_DUMMY;
}

// Tty and USB ports. A dummy port has no tty: every operation gives 0.

int comm_addref(CommPort* thiz)
{
    // Nothing is counted here: holders of a tty record are added by KEL_comCreate and dropped by
    // KEL_comDelete.
    return doesNothing(thiz);
}

int comm_release(CommPort* thiz)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    if (isDummy(*priv))
        return 0;
    // The record may go to another holder of the port number: this object must not reach it any more.
    const int result = KEL_comDelete(priv->com);
    // A delete that fails, as it does while the port is still open, leaves the handle in place, so
    // the caller can close the port and release it again.
    if (result == 0)
        priv->com = nullptr;
    return result;
}

int comm_open(CommPort* thiz)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    return isDummy(*priv) ? 0 : KEL_comOpen(priv->com);
}

// Only the open differs for USB: close, read, write and the rest are the tty operations, because
// both kinds keep their record in priv->com.
int comm_open_usb(CommPort* thiz)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    return priv ? KEL_comOpen_usb(priv->com) : OSA_EFAIL;
}

int comm_close(CommPort* thiz)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    return isDummy(*priv) ? 0 : KEL_comClose(priv->com);
}

// The null test on caps has to come first, since capsOf takes a reference.
int comm_getcaps(CommPort* thiz, CommCaps* caps)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv || !caps)
        return OSA_EFAIL;
    return capsOf(priv->port, *caps);
}

int comm_set_attribute(CommPort* thiz, const ComAttribute* attribute)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv || !attribute)
        return OSA_EFAIL;
    // Comes after the argument check, so a dummy port still fails on a null attribute and gives 0
    // only for a usable one.
    if (isDummy(*priv))
        return 0;
    const ComAttribute copy = *attribute;
    return KEL_comSetAttribute(priv->com, &copy, 0);
}

// The length field goes in as the room in the buffer and comes back as the bytes read: with room
// for 64 and 10 bytes waiting, the result is 10. A time-out is a non-zero status from KEL_comRead,
// so it gives OSA_EFAIL here, not 0; a 0 comes only from a dummy port.
int readTty(KEL_ComManagePriv& priv, void* buffer, int length, int timeoutMs)
{
    if (isDummy(priv))
        return 0;
    ComIoParam io{.buffer = buffer, .length = length, .timeoutMs = timeoutMs};
    return KEL_comRead(priv.com, &io) == 0 ? io.length : OSA_EFAIL;
}

int comm_read(CommPort* thiz, void* buffer, int length)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    return priv ? readTty(*priv, buffer, length, kReadWaitMs) : OSA_EFAIL;
}

// The time-out goes down unchanged, so KEL_comRead judges it: anything below COM_WAIT_FOREVER is
// refused there.
int comm_readWithTimeOut(CommPort* thiz, void* buffer, int length, uint32_t /*unused*/, int timeoutMs)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    return priv ? readTty(*priv, buffer, length, timeoutMs) : OSA_EFAIL;
}

int comm_write(CommPort* thiz, const void* buffer, int length)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    if (isDummy(*priv))
        return 0;
    // The cast is needed because reads and writes share ComIoParam; KEL_comWrite only reads from
    // the buffer.
    ComIoParam io{.buffer = const_cast<void*>(buffer), .length = length, .timeoutMs = kWriteWaitMs};
    const int result = KEL_comWrite(priv->com, &io);
    // The count can be smaller than the length asked for: if time runs out after 60 of 100 bytes,
    // a full-duplex write still reports success and 60 is returned. Callers must compare the two.
    if (result == 0)
        return io.length;
    // KEL_comWrite has already logged a time-out itself, so only other failures get a line here.
    // The caller sees OSA_EFAIL for both.
    if (result != COM_TIMED_OUT)
        KEL_ERROR(" comm_write enter \n");
    return OSA_EFAIL;
}

int comm_purge(CommPort* thiz, uint32_t flag)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    return isDummy(*priv) ? 0 : KEL_comPurge(priv->com, flag);
}

// Any non-zero rs485 selects RS-485. Besides the transceiver, this changes how later reads and
// writes run, because KEL_setComType also sets the record's half-duplex flag.
int comm_setComType(CommPort* thiz, uint32_t rs485)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    KEL_INFO("com port%d change to %s \n", priv->port, rs485 ? "RS485" : "RS232");
    return KEL_setComType(priv->com, priv->port, rs485 ? COM_MODE_RS485 : COM_MODE_RS232);
}

// The SCM channel: the node is open from open to close.

int comm_addrefForScm(CommPort* thiz)
{
    return doesNothing(thiz);
}

int comm_releaseForScm(CommPort* thiz)
{
    return doesNothing(thiz);
}

// Fills priv->scm, which the read and write below pass on; they are of use only between this call
// and the close.
int comm_openForScm(CommPort* thiz)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    return priv ? KEL_scmCreate(nullptr, &priv->scm) : OSA_EFAIL;
}

// The record loses the handle before the result of the delete is known, so a failed delete cannot
// be repeated through this port.
int comm_closeForScm(CommPort* thiz)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    // The handle is freed: a second close must not free it again.
    return KEL_scmDelete(std::exchange(priv->scm, nullptr));
}

// Gives 0 without touching caps, so the caller's structure keeps whatever it held before.
int comm_getcapsForScm(CommPort* thiz, CommCaps* /*caps*/)
{
    return doesNothing(thiz);
}

int comm_setAttributeForScm(CommPort* thiz, const ComAttribute* /*attribute*/)
{
    return doesNothing(thiz);
}

// The result of KEL_scmRead goes back as it is, without the length translation that the tty and
// UART reads do.
int comm_readForScm(CommPort* thiz, void* buffer, int length)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    return priv ? KEL_scmRead(priv->scm, buffer, length) : OSA_EFAIL;
}

int comm_writeForScm(CommPort* thiz, const void* buffer, int length)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    return priv ? KEL_scmWrite(priv->scm, buffer, length) : OSA_EFAIL;
}

int comm_purgeForScm(CommPort* thiz, uint32_t /*flag*/)
{
    return doesNothing(thiz);
}

// UARTs of the driver.

int COMM_addrefForUart(CommPort* thiz)
{
    return doesNothing(thiz);
}

int COMM_releaseForUart(CommPort* thiz)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    const int result = KEL_uartDelete(priv->uart);
    // As with ttys, the handle is forgotten only once the delete has succeeded, so a failed
    // release can be tried again.
    if (result == 0)
        priv->uart = nullptr;
    return result;
}

int COMM_openForUart(CommPort* thiz)
{
    KEL_ERROR("COMM_openForUart err\n");
    KEL_ComManagePriv* priv = privOf(thiz);
    return priv ? KEL_uartOpen(priv->uart) : OSA_EFAIL;
}

int COMM_closeForUart(CommPort* thiz)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    KEL_INFO("COMM_closeForUart Port %d\n", priv->port);
    return KEL_uartClose(priv->uart);
}

int COMM_getcapsForUart(CommPort* thiz, CommCaps* caps)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv || !caps)
        return OSA_EFAIL;
    return capsOf(priv->port, *caps);
}

int COMM_setAttrForUart(CommPort* thiz, const ComAttribute* attribute)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv || !attribute)
        return OSA_EFAIL;
    // The call gets a copy, so nothing it does to the structure can reach the caller's const
    // settings.
    ComAttribute copy = *attribute;
    return KEL_uartSetAttribute(priv->uart, &copy);
}

int COMM_readForUart(CommPort* thiz, void* buffer, int length)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    ComIoParam io{.buffer = buffer, .length = length, .timeoutMs = kReadWaitMs};
    // The same translation as in readTty: status 0 gives the count left in io.length, anything
    // else OSA_EFAIL.
    return KEL_uartRead(priv->uart, &io) == 0 ? io.length : OSA_EFAIL;
}

int COMM_writeForUart(CommPort* thiz, const void* buffer, int length)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    // Unlike the tty write with its two seconds, this passes no limit, so the caller may be held
    // for as long as the driver needs.
    ComIoParam io{.buffer = const_cast<void*>(buffer), .length = length, .timeoutMs = COM_WAIT_FOREVER};
    const int result = KEL_uartWrite(priv->uart, &io);
    if (result == 0)
        return io.length;
    if (result != COM_TIMED_OUT)
        KEL_ERROR("KEL_uartWrite enter \n");
    return OSA_EFAIL;
}

int COMM_purgeForUart(CommPort* thiz, uint32_t flag)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    return priv ? KEL_uartPurge(priv->uart, flag) : OSA_EFAIL;
}

} // namespace

// The usb flag picks the open and nothing else. This is the one fill function here that sets
// readWithTimeOut and setComType; the SCM and UART ones leave those two members as they found
// them.
void serial::fillTty(CommPort& port, bool usb)
{
    port.addRef = comm_addref;
    port.release = comm_release;
    port.open = usb ? comm_open_usb : comm_open;
    port.close = comm_close;
    port.getCaps = comm_getcaps;
    port.setAttribute = comm_set_attribute;
    port.read = comm_read;
    port.write = comm_write;
    port.purge = comm_purge;
    port.readWithTimeOut = comm_readWithTimeOut;
    port.setComType = comm_setComType;
}

void serial::fillScm(CommPort& port)
{
    port.addRef = comm_addrefForScm;
    port.release = comm_releaseForScm;
    port.open = comm_openForScm;
    port.close = comm_closeForScm;
    port.getCaps = comm_getcapsForScm;
    port.setAttribute = comm_setAttributeForScm;
    port.read = comm_readForScm;
    port.write = comm_writeForScm;
    port.purge = comm_purgeForScm;
}

void serial::fillUart(CommPort& port)
{
    port.addRef = COMM_addrefForUart;
    port.release = COMM_releaseForUart;
    port.open = COMM_openForUart;
    port.close = COMM_closeForUart;
    port.getCaps = COMM_getcapsForUart;
    port.setAttribute = COMM_setAttrForUart;
    port.read = COMM_readForUart;
    port.write = COMM_writeForUart;
    port.purge = COMM_purgeForUart;
}
