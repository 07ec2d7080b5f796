// What a tty or UART port can be. The map says so for an RS-485 port; for the others, the product does.
#include "core/product_settings.h"
#include "serial/objects/port_object.h"
#include "serial/ports/map.h"

#include <kel/product.h>

#include <cstring>

using namespace kel;
using namespace kel::serial;

namespace {

constexpr uint32_t kNoStatusLine = 0xFFFF;
constexpr int kSocWithRs485OnPort5 = 45;

constexpr CommCaps kNone{};
constexpr CommCaps kRs232{.is485 = 0, .is232 = 1, .type = COMM_CAPS_NONE};
constexpr CommCaps kRs485{.is485 = 1, .is232 = 0, .type = COMM_CAPS_RS485};
constexpr CommCaps kRs485WithStatusLine{.is485 = 0, .is232 = 0, .type = COMM_CAPS_RS485_STATUS_LINE};

CommCaps rs485Of(const ComMapEntry& entry)
{
    return entry.rs485StatusLine != kNoStatusLine ? kRs485WithStatusLine : kRs485;
}

/// The caps that the product gives a full-duplex port; true when they are final.
bool productCaps(uint32_t port, CommCaps& caps)
{
    const uint32_t card = settings::onChipPortsBeforeCard();
    if (card == 3 && port >= 3) {
        caps = kRs485;
    } else if (settings::productIs(settings::kNoCapsOnPort5Models) && port == 5) {
        caps = kNone;
    } else if (card == 2 && port >= 2) {
        caps = kRs485;
    } else if (card == 6) {
        caps = port <= 1 || port == 4 || port == 5 ? kRs232 : port >= 6 && port <= 9 ? kRs485 : kNone;
        return true;
    } else if (settings::productIs(settings::kSecondAlarmBoxModels)) {
        caps = port == 0 || port == 5 ? kRs232 : port == 1 || port == 4 ? kRs485 : kNone;
        return true;
    } else if (port == 5 && settings::productIs(settings::kRs485OnPort5Models)) {
        caps = kRs485;
    } else if (port == 5 && KEL_productGetHwidInfo(HWID_CATEGORY) == PRODUCT_TRAFFIC_CAMERA &&
               KEL_productGetHwidInfo(HWID_SOC_TYPE) == kSocWithRs485OnPort5) {
        caps = kRs485;
    } else if ((port == 4 || port == 5) && settings::productIs(settings::kRs485OnPorts4And5Models)) {
        caps = kRs485;
    } else if (port == 2 && settings::productIs(settings::kRs485OnPort2Models)) {
        caps = kRs485;
    } else {
        caps = kNone;
    }
    return false;
}

} // namespace

int serial::capsOf(uint32_t port, CommCaps& caps, Caller caller)
{
    const char* name = nullptr;
    if (KEL_productGetName(&name) != 0 || !name) {
        logWarning(caller, "Failed to get product name!\n");
        name = "";
    }
    if (port == COMM_PORT_DUMMY)
        return 0;
    const ComMapEntry* entry = listedPort(port);
    if (!entry) {
        logError(caller, "port invalid: %d \n", port);
        return OSA_EFAIL;
    }
    if (entry->duplex != COM_DUPLEX_RS232) {
        caps = rs485Of(*entry);
        return 0;
    }
    if (productCaps(port, caps))
        return 0;
    if (port == 5 && strstr(name, settings::kNoCapsOnPort5Fragment))
        caps = kNone;
    if (entry->usbRs485 == 1)
        caps = rs485Of(*entry);
    return 0;
}
