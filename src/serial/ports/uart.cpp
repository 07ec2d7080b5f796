// The UARTs that the driver serves through /dev/kemUart%d with requests of its own.
#include "base/descriptor.h"
#include "base/log.h"
#include "base/text.h"
#include "serial/ports/half_duplex.h"
#include "serial/ports/holders.h"

#include <kel/misc.h>
#include <kel/serial_map.h>
#include <kel/uart.h>

#include <osa.h>

using namespace kel;
using namespace kel::serial;

namespace {

constexpr Request<ComAttribute> KEM_UART_GET_ATTR{0xc0044d01};
constexpr Request<ComAttribute> KEM_UART_SET_ATTR{0xc0044d02};
constexpr ValueRequest<uint32_t> KEM_UART_TCDRAIN{0xc0044d05};
constexpr Request<ComIoParam> KEM_UART_READ{0xc0044d70};
constexpr Request<ComIoParam> KEM_UART_WRITE{0xc0044d71};
constexpr ValueRequest<uint32_t> KEM_UART_TCIOFLUSH{0xc0044d72};
constexpr ValueRequest<uint32_t> KEM_UART_TCIFLUSH{0xc0044d74};
constexpr ValueRequest<uint32_t> KEM_UART_TCOFLUSH{0xc0044d75};
constexpr ValueRequest<uint32_t> KEM_UART_TCOOFF{0xc0044d76};
constexpr ValueRequest<uint32_t> KEM_UART_TCIOFF{0xc0044d78};
constexpr Request<ComIoParam> KEM_UART_WAIT_DATA{0xc0044d80};

// The driver has no time-out without limit.
constexpr int32_t kLongestWaitMs = 50;

struct UartFields {
    uint32_t refCount = 0;
    uint32_t id = 0;
    int32_t fd = -1;
    uint32_t port = 0;
    uint32_t halfDuplex = 0;
    uint8_t rs485Ctl = 0;
    uint32_t rawMode = 0;
    ComAttribute savedAttributes{};
    SetDirection setDirection = nullptr;
};

} // namespace

/// The lock is not part of what is cleared: a holder may still wait on it.
struct UartObj : UartFields {
    Mutex mutex;

    void clear() { static_cast<UartFields&>(*this) = {}; }
    FileRef node() const { return FileRef{fd}; }
};

namespace {

constinit UartObj uarts[MAX_COMM_NUM];

UartObj* uartRecord(uint32_t id)
{
    return id < MAX_COMM_NUM ? &uarts[id] : nullptr;
}

int checkTransfer(const UartObj* uart, ComIoParam* param, Caller caller = {})
{
    if (!uart)
        return fail(caller, "Para: hUart is NULL!\n");
    if (!param)
        return fail(caller, "para is NULL");
    if (!param->buffer || param->length < 1)
        return fail(caller, "para invalid");
    if (param->timeoutMs < COM_WAIT_FOREVER)
        return fail(caller, "para: timeout invalid");
    if (param->timeoutMs == COM_WAIT_FOREVER)
        param->timeoutMs = kLongestWaitMs;
    return 0;
}

int writeHalfDuplex(UartObj& uart, ComIoParam& param, Caller caller = {})
{
    const TransmitWindow window{uart.mutex, uart.setDirection, uart.id};
    const int written = uart.node().request(KEM_UART_WRITE, param);
    if (written < 0)
        return fail(caller, "Fail to ioctl KEM_UART_WRITE uart\n");
    param.length = written;
    if (uart.node().request(KEM_UART_TCDRAIN, 0) < 0)
        return fail(caller, "Fail to ioctl  KEM_UART_TCDRAIN uart\n");
    return 0;
}

} // namespace

int KEL_uartCreate(UartObj** phUart, const UartCreateDesc* pDesc)
{
    if (!phUart)
        return KEL_FAIL("creat para phUart is NULL\n");
    if (!pDesc)
        return KEL_FAIL("creat para pDesc is NULL\n");
    UartObj* uart = uartRecord(pDesc->id);
    if (!uart)
        return OSA_EFAIL;

    if (addHolder(*uart, *phUart, *pDesc) != 0)
        return OSA_EFAIL;
    KEL_INFO(">>-----UartObj-port:%d-Create Successed----->>\n", uart->port);
    return 0;
}

int KEL_uartDelete(UartObj* hUart)
{
    if (!hUart)
        return KEL_FAIL("Para: hUart is NULL!\n");
    if (dropHolder(*hUart) == Released::LeftOpen) {
        KEL_ERROR_BARE("Uart%d isn't closed!\n", hUart->port);
        return OSA_EFAIL;
    }
    return 0;
}

int KEL_uartOpen(UartObj* hUart)
{
    if (!hUart)
        return KEL_FAIL("Para: hUart is NULL!\n");
    const FixedText<32> name{"/dev/kemUart%d", hUart->port};
    const Lock lock{hUart->mutex};
    Descriptor node = Descriptor::open(name.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (!node)
        return KEL_FAIL("Open device %s failed\n ", name.c_str());
    hUart->fd = node.release();
    // A second create may have changed rs485Ctl since an earlier open.
    hUart->setDirection = hUart->rs485Ctl == 1 ? UART_set485Ctl : nullptr;

    // The settings are saved so that the close can give the UART back as it was found.
    if (hUart->id >= MAX_COMM_NUM) {
        KEL_ERROR("uart  id = %d >%d \n", hUart->id, MAX_COMM_NUM);
        KEL_ERROR("tty_raw error!!\n");
    } else if (hUart->node().request(KEM_UART_GET_ATTR, hUart->savedAttributes) < 0) {
        KEL_ERROR("Fail to ioctl uart\n");
        KEL_ERROR("tty_raw error!!\n");
    } else {
        hUart->rawMode = 1;
    }

    if (const int status = hUart->node().request(KEM_UART_TCIOFLUSH, 0); status < 0)
        return KEL_FAIL("Fail to ioctl uart;status:%d\n", status);
    if (hUart->rs485Ctl == 1 && hUart->setDirection(hUart->id, kReceive) != 0)
        return OSA_EFAIL;
    return 0;
}

int KEL_uartClose(UartObj* hUart)
{
    if (!hUart)
        return KEL_FAIL("Para: hUart is NULL!\n");
    const Lock lock{hUart->mutex};
    KEL_INFO("KEM_UART_TCIOFLUSH\n");
    if (hUart->node().request(KEM_UART_TCIOFLUSH, 0) < 0)
        return KEL_FAIL("Fail to ioctl uart\n");
    KEL_INFO("KEL_UartExit\n");
    const int open = hUart->fd;
    KEL_UartExit(hUart->id);
    KEL_INFO("start close\n");
    Descriptor{open}.close();
    hUart->fd = -1;
    KEL_INFO("end close\n");
    return 0;
}

int KEL_UartExit(uint32_t id)
{
    UartObj* uart = uartRecord(id);
    if (!uart)
        return KEL_FAIL("uart  id = %d >%d \n", id, MAX_COMM_NUM);
    if (uart->rawMode != 1)
        return 0;
    if (uart->node().request(KEM_UART_SET_ATTR, uart->savedAttributes) < 0)
        return KEL_FAIL("Fail to ioctl uart\n");
    uart->rawMode = 0;
    uart->fd = -1;
    return 0;
}

namespace {

/// Setting and reading the line's settings differ only in the request.
int passAttributes(UartObj* hUart, ComAttribute* pComAttrbute, Request<ComAttribute> request, Caller caller = {})
{
    if (!hUart)
        return fail(caller, "Para: hUart is NULL!\n");
    if (!pComAttrbute)
        return fail(caller, "para pComAttrbute  is null\n");
    if (hUart->fd < 0)
        return OSA_EFAIL;
    return hUart->node().request(request, *pComAttrbute) < 0 ? fail(caller, "Fail to ioctl uart\n") : 0;
}

} // namespace

int KEL_uartSetAttribute(UartObj* hUart, ComAttribute* pComAttrbute)
{
    return passAttributes(hUart, pComAttrbute, KEM_UART_SET_ATTR);
}

int KEL_uartGetAttribute(UartObj* hUart, ComAttribute* pComAttrbute)
{
    return passAttributes(hUart, pComAttrbute, KEM_UART_GET_ATTR);
}

int KEL_uartRead(UartObj* hUart, ComIoParam* pParam)
{
    if (checkTransfer(hUart, pParam) != 0)
        return OSA_EFAIL;
    if (hUart->node().request(KEM_UART_WAIT_DATA, *pParam) < 1)
        return OSA_EFAIL;
    int count = 0;
    if (hUart->halfDuplex == 1) {
        const Lock lock{hUart->mutex};
        count = hUart->node().request(KEM_UART_READ, *pParam);
    } else {
        count = hUart->node().request(KEM_UART_READ, *pParam);
    }
    if (count < 0)
        return KEL_FAIL("Fail to ioctl uart\n");
    pParam->length = count;
    return count > 0 ? 0 : OSA_EFAIL;
}

int KEL_uartWrite(UartObj* hUart, ComIoParam* pParam)
{
    if (checkTransfer(hUart, pParam) != 0)
        return OSA_EFAIL;
    if (hUart->halfDuplex == 1)
        return writeHalfDuplex(*hUart, *pParam);
    const int written = hUart->node().request(KEM_UART_WRITE, *pParam);
    if (written < 0)
        return KEL_FAIL("Fail to ioctl uart\n");
    pParam->length = written;
    return 0;
}

int KEL_uartPurge(UartObj* hUart, uint32_t flag)
{
    if (!hUart)
        return KEL_FAIL("Para: hUart is NULL!\n");
    ValueRequest<uint32_t> request{};
    switch (flag) {
    case COM_PURGE_STOP_OUTPUT:
        request = KEM_UART_TCOOFF;
        break;
    case COM_PURGE_STOP_INPUT:
        request = KEM_UART_TCIOFF;
        break;
    case COM_PURGE_OUTPUT:
        request = KEM_UART_TCOFLUSH;
        break;
    case COM_PURGE_INPUT:
        request = KEM_UART_TCIFLUSH;
        break;
    default:
        return KEL_FAIL("Unknow flag\n");
    }
    return hUart->node().request(request, 0) < 0 ? KEL_FAIL("Fail to ioctl uart\n") : 0;
}

int UART_set485Ctl(uint32_t id, uint32_t level)
{
    TransceiverCtl control{.port = id, .value = level};
    return KEL_485SetCtl(&control);
}
