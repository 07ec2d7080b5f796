// Ports on a UART or CAN channel of the micro-controller, which the driver of /dev/kemMcu frames.
#include "base/descriptor.h"
#include "base/text.h"
#include "serial/objects/port_object.h"

#include <kel/misc.h>

#include <algorithm>
#include <cstring>
#include <utility>

using namespace kel;
using namespace kel::serial;

namespace {

constexpr uint32_t KEM_MISC_IOCGET_UPGRADE_SHARES_PORT = 0xc0044d44;
constexpr char kMcuNode[] = "/dev/kemMcu";
constexpr char kBootParaCopy[] = "/var/tmp/BootInfo/bootpara";
constexpr char kBootPara[] = "/proc/BootInfo/bootpara";
constexpr char kNo433Keyboard[] = "qx_keyboard:0";

constexpr uint32_t kCanPort = 1;
constexpr uint32_t kUpgradePort = 0;
constexpr uint32_t kSmartHomePort = 4;
constexpr uint32_t kPollMs = 30;
constexpr uint32_t kConfigLength = sizeof(McuUartConfig);
constexpr uint8_t kConfigType = 1;

/// A get result that ends a read; others mean that nothing has come yet.
constexpr int kGetFailed = -1;

bool isUartChannel(const KEL_ComManagePriv& priv)
{
    return (priv.port >= 2 && priv.port <= 5) || (priv.port == kUpgradePort && priv.sharedWithUpgrade);
}

/// Hands the console line to the shell (-1) or takes it from it (0), for the upgrade that shares the channel.
int handConsole(int fd, bool take, Caller caller = {})
{
    const char* path = exists(kBootParaCopy) ? kBootParaCopy : kBootPara;
    const Descriptor node = Descriptor::open(path);
    if (!node)
        return fail(caller, "open %s failed!\n", path);
    if (take) {
        char text[100]{};
        if (node.read(bytesAt(text, sizeof text - 1)) < 0)
            return fail(caller, "read %s failed !\n", path);
        if (strstr(text, kNo433Keyboard))
            return fail(caller, "qx_keyboard is set to zero, not support 433 func!\n");
    }
    const FixedText<16> line{"fd %d", fd};
    if (node.write(bytesOfText(line.view())) < 0)
        return fail(caller, "write %s failed !\n", path);
    return 0;
}

/// What one poll gave: the get's result, and the bytes that it delivered.
struct Poll {
    int result;
    uint32_t count;
};

Poll pollOnce(const KEL_ComManagePriv& priv, uint32_t cmd, uint8_t* into, uint32_t wanted)
{
    McuUartData data{.reserved = 0, .channel = priv.port, .length = wanted, .data = into};
    const int result = KEL_McuGetInfo(priv.mcu, cmd, &data);
    return {result, result == 0 ? std::min(data.length, wanted) : 0};
}

/// Polls until the whole length has come. A poll that delivers nothing ends the read where `emptyEnds` says so.
int readAll(const KEL_ComManagePriv& priv, uint32_t cmd, uint8_t* into, uint32_t length, bool emptyEnds)
{
    uint32_t got = 0;
    while (got < length) {
        const Poll poll = pollOnce(priv, cmd, into + got, length - got);
        if (poll.result == kGetFailed || (poll.result == 0 && poll.count == 0 && emptyEnds))
            return OSA_EFAIL;
        got += poll.count;
        if (got < length)
            OSA_msleep(kPollMs);
    }
    return static_cast<int>(length);
}

int comm_addrefForMcu(CommPort* thiz)
{
    return doesNothing(thiz);
}

int comm_releaseForMcu(CommPort* thiz)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    // The open took a hold of the link; the port gives it back once, here.
    if (McuObj* mcu = std::exchange(priv->mcu, nullptr))
        KEL_mcuDelete(mcu);
    return 0;
}

int comm_getcapsForMcu(CommPort* thiz, CommCaps* /*caps*/)
{
    return doesNothing(thiz);
}

int comm_openMcu(CommPort* thiz)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    uint32_t shared = 0;
    if (KEL_miscIoctl(KEM_MISC_IOCGET_UPGRADE_SHARES_PORT, &shared) == 0 && (shared & 0xFF) == 1)
        priv->sharedWithUpgrade = 1;
    KEL_INFO("The flag of function which both upgrade and commu are using is=%d\n", priv->sharedWithUpgrade);

    if (exists(kMcuNode)) {
        // A port opened again keeps the hold on the link that it took the first time.
        if (!priv->mcu && KEL_mcuCreate(0, &priv->mcu) != 0) {
            priv->mcu = nullptr;
            return KEL_FAIL("Fail to create mcu!\n");
        }
        KEL_McuCloseThr(priv->mcu);
    }
    return priv->sharedWithUpgrade ? handConsole(0, true) : 0;
}

int comm_closeForMcu(CommPort* thiz)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    return priv->sharedWithUpgrade ? handConsole(-1, false) : 0;
}

int comm_setAttributeForMcu(CommPort* thiz, const ComAttribute* attribute)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv || !attribute)
        return OSA_EFAIL;
    if (priv->sharedWithUpgrade)
        return KEL_mcuSetAttribute(priv->mcu, priv->port, attribute);
    if (priv->port == kSmartHomePort) {
        KEL_INFO("Smart Home serial use default Para!\n");
        return 0;
    }
    struct Rate {
        uint32_t baudRate;
        uint8_t code;
    };
    constexpr Rate kRates[] = {{1200, 3},  {2400, 4},  {4800, 5},   {9600, 6},
                               {19200, 8}, {38400, 9}, {57600, 10}, {115200, 11}};
    const auto* rate = std::ranges::find(kRates, attribute->baudRate, &Rate::baudRate);
    if (rate == std::end(kRates))
        return KEL_FAIL("unsupport serial baudrate %d.\n", attribute->baudRate);
    if (attribute->dataBits < 5 || attribute->dataBits > 8)
        return KEL_FAIL("unsupport serial databits %d.\n", attribute->dataBits);

    McuUartConfig config{.channel = static_cast<uint8_t>(priv->port),
                         .baudCode = rate->code,
                         .dataBitsCode = static_cast<uint8_t>(attribute->dataBits - 5),
                         .stopBits = attribute->stopBits,
                         .parity = attribute->parity,
                         .reserved = 0,
                         .type = kConfigType};
    McuUartData data{.reserved = 0, .channel = priv->port, .length = kConfigLength, .data = &config};
    const int result = KEL_mcuSendInfo(priv->mcu, MCU_SEND_UART_CFG, &data);
    KEL_INFO("serial config: ch = %d, baudrate = %d, dataBits = %d,stopBits = %d, parity = %d, type = 1.\n", priv->port,
             attribute->baudRate, attribute->dataBits, attribute->stopBits, attribute->parity);
    return result;
}

int comm_writeForMcu(CommPort* thiz, const void* buffer, int length)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    uint32_t cmd = 0;
    if (priv->port == kCanPort)
        cmd = MCU_SEND_CAN_SEND;
    else if (isUartChannel(*priv))
        cmd = MCU_SEND_UART_SEND;
    else
        return OSA_EFAIL;
    McuUartData data{.reserved = 0,
                     .channel = priv->port,
                     .length = static_cast<uint32_t>(length),
                     .data = const_cast<void*>(buffer)};
    return KEL_mcuSendInfo(priv->mcu, cmd, &data) >= 0 ? length : OSA_EFAIL;
}

int comm_readForMcu(CommPort* thiz, void* buffer, int length)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv || !buffer || length < 1)
        return OSA_EFAIL;
    auto* into = static_cast<uint8_t*>(buffer);
    const auto wanted = static_cast<uint32_t>(length);
    switch (priv->port) {
    case kCanPort:
        return readAll(*priv, MCU_GET_CAN, into, wanted, false);
    case 2:
    case 3:
    case 5:
        return readAll(*priv, MCU_GET_UART, into, wanted, true);
    case kSmartHomePort:
        for (;;) {
            const Poll poll = pollOnce(*priv, MCU_GET_UART, into, wanted);
            if (poll.result == kGetFailed)
                return OSA_EFAIL;
            if (poll.count > 0)
                return static_cast<int>(poll.count);
            OSA_msleep(kPollMs);
        }
    case kUpgradePort: {
        if (!priv->sharedWithUpgrade)
            return OSA_EFAIL;
        const Poll poll = pollOnce(*priv, MCU_GET_UART, into, wanted);
        return poll.result != kGetFailed && poll.count > 0 ? static_cast<int>(poll.count) : OSA_EFAIL;
    }
    default:
        return OSA_EFAIL;
    }
}

int comm_purgeForMcu(CommPort* thiz, uint32_t /*flag*/)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    uint32_t port = priv->port;
    return KEL_clearComExtFifo(priv->mcu, &port);
}

int comm_readForMcuWithTimeOut(CommPort* thiz, void* buffer, int length, uint32_t /*unused*/, int timeoutMs)
{
    KEL_ComManagePriv* priv = privOf(thiz);
    if (!priv || length < 1)
        return OSA_EFAIL;
    const auto wanted = static_cast<uint32_t>(length);
    McuUartData data{.reserved = 0, .channel = priv->port, .length = wanted, .data = buffer};
    if (KEL_readMcuUartData(priv->mcu, timeoutMs, &data) <= 0)
        return 0;
    return static_cast<int>(std::min(data.length, wanted));
}

} // namespace

void serial::fillMcu(CommPort& port)
{
    port.addRef = comm_addrefForMcu;
    port.release = comm_releaseForMcu;
    port.open = comm_openMcu;
    port.close = comm_closeForMcu;
    port.getCaps = comm_getcapsForMcu;
    port.setAttribute = comm_setAttributeForMcu;
    port.read = comm_readForMcu;
    port.write = comm_writeForMcu;
    port.purge = comm_purgeForMcu;
    port.readWithTimeOut = comm_readForMcuWithTimeOut;
}
