// The LCD text panel with its own key, behind /dev/kemLcd. A product without the node runs with the panel absent, and
// every panel call then succeeds without effect.
#include "base/log.h"
#include "base/shown.h"

#include <kel/front_panel.h>

#include <osa.h>

using namespace kel;

namespace {

/// Each request takes the caller's words in the caller's order.
struct PortValue {
    uint32_t port;
    uint32_t value;
};
struct PortPosition {
    uint32_t port;
    uint32_t x;
    uint32_t y;
};
/// The driver fills the word that the second one points to. Its address fits in a word on the board.
struct PortKey {
    uint32_t port;
    uint32_t* key;
};
static_assert(sizeof(PortKey) == 8, "the driver takes two 32-bit words");

constexpr Request<PortValue> KEM_LCD_IOCSET_BL{0xc0044c00};
constexpr Request<PortValue> KEM_LCD_IOCSET_DISP{0xc0044c01};
constexpr Request<PortValue> KEM_LCD_IOCSET_DATA{0xc0044c02};
constexpr Request<PortPosition> KEM_LCD_IOCSET_POS{0xc0044c03};
constexpr Request<uint32_t> KEM_LCD_IOCSET_CLEAR{0xc0044c04};
constexpr Request<PortKey> KEM_LCD_IOCGET_KEY{0xc0044c05};

/// Shown while the panel is open; the shut-down step marks it absent and leaves the node open for late callers.
constinit ShownNode lcdFile{"/dev/kemLcd"};

/// 1 while the panel is absent: the caller then gives 0 and does nothing.
template <class Record>
int send(Request<Record> request, Record record)
{
    const FileRef node = lcdFile.file();
    if (!node)
        return 1;
    return node.request(request, record) >= 0 ? 0 : OSA_EFAIL;
}

} // namespace

int KEL_lcdInit()
{
    lcdFile.withdraw();
    if (!exists(lcdFile.path()))
        return 0;
    if (!lcdFile.open())
        return KEL_FAIL("Can't open %s\n", "kemLcd");
    return 0;
}

int KEL_lcdDeinit()
{
    lcdFile.withdraw();
    return 0;
}

int KEL_LcdIsDevExist()
{
    return lcdFile.file() ? 0 : OSA_EFAIL;
}

int KEL_LcdLightBL(uint32_t port, uint32_t level)
{
    if (send(KEM_LCD_IOCSET_BL, {port, level}) < 0)
        return KEL_FAIL("Failed to set port[%d] BL[%d]\n", port, level);
    return 0;
}

int KEL_LcdDispSwitch(uint32_t port, uint32_t on)
{
    if (send(KEM_LCD_IOCSET_DISP, {port, on}) < 0)
        return KEL_FAIL("Failed to set disp:%d\n", on);
    return 0;
}

int KEL_LcdSendData(uint32_t port, uint32_t data)
{
    if (send(KEM_LCD_IOCSET_DATA, {port, data}) < 0)
        return KEL_FAIL("Failed to send port[%d] data[%d]\n", port, data);
    return 0;
}

int KEL_LcdSetPos(uint32_t port, uint32_t x, uint32_t y)
{
    if (send(KEM_LCD_IOCSET_POS, {port, x, y}) < 0)
        return KEL_FAIL("Failed to set pso:%c:%c\n", static_cast<int>(x), static_cast<int>(y));
    return 0;
}

int KEL_LcdClear(uint32_t port)
{
    if (send(KEM_LCD_IOCSET_CLEAR, port) < 0)
        return KEL_FAIL("Failed to clear disp\n");
    return 0;
}

int KEL_LcdGetKeyVal(uint32_t port, uint16_t* key)
{
    // A product without the panel answers every call, also one that gives nowhere to put the key.
    if (!key)
        return lcdFile.file() ? OSA_EFAIL : 0;
    uint32_t value = 0;
    const int sent = send(KEM_LCD_IOCGET_KEY, {port, &value});
    if (sent < 0)
        return KEL_FAIL("Failed to get port[%d] key val\n", port);
    if (sent == 0)
        *key = static_cast<uint16_t>(value);
    return 0;
}
