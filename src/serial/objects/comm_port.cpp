// The factory of serial-port objects: the port's entry of the map chooses what carries it.
#include "base/kept.h"
#include "base/lists.h"
#include "serial/objects/port_object.h"
#include "serial/ports/map.h"

#include <new>

static_assert(sizeof(CommPortDesc) == 4 && sizeof(CommCaps) == 12 && offsetof(CommCaps, type) == 8);
static_assert(offsetof(CommPort, setComType) == 11 * 4);
static_assert(sizeof(kel::serial::KEL_ComManagePriv) == 36 &&
              offsetof(kel::serial::KEL_ComManagePriv, sharedWithUpgrade) == 32);

using namespace kel;
using namespace kel::serial;

namespace {

constexpr uint32_t kUnchosen = static_cast<uint32_t>(-1);
constexpr uint32_t kFullDuplex = COM_DUPLEX_RS232;

/// A port object. Callers may still hold one after its release, so none is ever freed.
struct PortObject {
    CommPort table{};
    KEL_ComManagePriv priv{};
    PortObject* keptNext = nullptr;
};

constinit KeptList<PortObject> madePorts;

/// The functions on the PTZ's SPI bus that have its port.
constexpr uint32_t kSpiPtzFunctions[] = {COM_FUNCTION_PTZ, COM_FUNCTION_PTZ_30};
/// The functions whose USB serial adapter is shared as a tty.
constexpr uint32_t kUsbTtyFunctions[] = {3, 4, 20, 29, 33, 34};

void logDuplex(uint32_t halfDuplex)
{
    if (halfDuplex)
        KEL_INFO(" KEL_COM_RS485 KEL_COM_SEMI_DUPLEX  \n");
    else
        KEL_INFO(" KEL_COM_RS232 KEL_COM_FULL_DUPLEX  \n");
}

/// Shares the tty port of the number. Its result does not matter: an open port is shared as it stands.
void createTty(KEL_ComManagePriv& priv, uint32_t port, uint32_t halfDuplex)
{
    logDuplex(halfDuplex);
    const ComCreateDesc desc{.id = port, .halfDuplex = halfDuplex, .rs485Ctl = static_cast<uint8_t>(halfDuplex)};
    KEL_comCreate(&priv.com, &desc);
}

void choose(CommPort& port, KEL_ComManagePriv& priv, const ComMapEntry& entry)
{
    const uint32_t number = entry.portNumber;
    const uint32_t halfDuplex = entry.duplex != kFullDuplex ? 1 : 0;
    switch (entry.busType) {
    case COM_BUS_SCM:
        KEL_WARN("rigister scm\n");
        fillScm(port);
        return;
    case COM_BUS_SPI_PTZ:
        if (!isOneOf(entry.function, kSpiPtzFunctions))
            break;
        KEL_WARN("register spiPTZcom\n");
        fillPtz(port);
        return;
    case COM_BUS_UART: {
        KEL_WARN("port%d register uart\n", number);
        const UartCreateDesc desc{.id = number, .halfDuplex = halfDuplex, .rs485Ctl = static_cast<uint8_t>(halfDuplex)};
        KEL_uartCreate(&priv.uart, &desc);
        fillUart(port);
        return;
    }
    case COM_BUS_MCU:
    case COM_BUS_MCU_2:
        KEL_INFO("port%d register mcu\n", number);
        fillMcu(port);
        return;
    case COM_BUS_PTZ_CHANNEL:
        switch (entry.function) {
        case COM_FUNCTION_DOME:
            KEL_INFO("port%d register PTZ\n", number);
            fillDome(port, Dome::General);
            return;
        case COM_FUNCTION_GPS:
            KEL_INFO("port%d register Gps data\n", number);
            fillGps(port);
            return;
        case COM_FUNCTION_PTZ_LOG:
            KEL_INFO("port%d register COM_IS_PTZ_LOG\n", number);
            fillDome(port, Dome::Log);
            return;
        case COM_FUNCTION_PERIPHERAL:
            KEL_INFO("port%d register COM_IS_PTZ_PERIPHERAL_FUNC\n", number);
            fillDome(port, Dome::PeripheralFunction);
            return;
        default:
            break;
        }
        break;
    case COM_BUS_USB:
        if (!isOneOf(entry.function, kUsbTtyFunctions))
            break;
        createTty(priv, number, entry.usbRs485 == 1 ? 1 : halfDuplex);
        fillTty(port, true);
        return;
    default:
        break;
    }
    KEL_INFO("port%d register com\n", number);
    createTty(priv, number, halfDuplex);
    fillTty(port, false);
}

} // namespace

KEL_ComManagePriv* serial::privOf(CommPort* thiz, Caller caller)
{
    if (!thiz || !thiz->priv) {
        logError(caller, "Para: thiz or thiz->priv is NULL!\n");
        return nullptr;
    }
    return static_cast<KEL_ComManagePriv*>(thiz->priv);
}

int serial::doesNothing(const CommPort* thiz, Caller caller)
{
    if (thiz)
        return 0;
    logError(caller, "Para: thiz is NULL!\n");
    return OSA_EFAIL;
}

int createCommPort(const CommPortDesc* desc, CommPort** commPort)
{
    if (!desc || !commPort)
        return KEL_FAIL("Para: desc or commPort is NULL!\n");
    *commPort = nullptr;
    auto* object = new (std::nothrow) PortObject;
    if (!object)
        return KEL_FAIL("malloc(sizeof(CommPort))\n");
    object->priv.port = kUnchosen;

    if (desc->port == COMM_PORT_DUMMY) {
        fillTty(object->table, false);
        object->table.setComType = nullptr;
    } else if (const ComMapEntry* entry = findPort(desc->port)) {
        choose(object->table, object->priv, *entry);
    } else {
        delete object;
        return KEL_FAIL("port invalid: %d \n", desc->port);
    }
    object->priv.port = desc->port;
    object->table.priv = &object->priv;
    madePorts.keep(*object);
    *commPort = &object->table;
    return 0;
}
