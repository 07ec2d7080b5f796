// The mcu to the board's micro-controller: one node for the process, one driver request for each command.
#include "base/counted.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "base/sync.h"
#include "base/text.h"
#include "serial/ports/line.h"
#include "serial/upgrade/object.h"

#include <kel/mcu.h>
#include <kel/peripheral_upgrade.h>

#include <osa.h>

#include <iterator>
#include <poll.h>
#include <utility>

static_assert(sizeof(McuUartData) == 16 && sizeof(McuUartConfig) == 7 && sizeof(McuUpgradeData) == 20);

using namespace kel;

/// The one record of the process, whose address every creator gets as its handle: it has no slots for `Counted`.
struct McuObj {
    Mutex mutex;
    uint32_t refCount = 0;
    int fd = -1;
};

namespace {

constexpr char kMcuNode[] = "/dev/kemMcu";

constexpr uint32_t KEM_MCU_RAW_READ = 0xc0044d05;
constexpr uint32_t KEM_MCU_RAW_WRITE = 0xc0044d06;
constexpr uint32_t KEM_MCU_UPGRADE_START = 0xc0044d07;
constexpr uint32_t KEM_MCU_UPGRADE_END = 0xc0044d08;
constexpr uint32_t KEM_MCU_UART_GET = 0xc0044d0c;
constexpr uint32_t KEM_MCU_GET_CAPS = 0xc0044d10;
constexpr uint32_t KEM_MCU_GET_NETLINK_STATE = 0xc0044d1b;
constexpr uint32_t KEM_MCU_CLOSE_THREAD = 0xc0044d21;
constexpr uint32_t KEM_MCU_UPDATE_WIRELESS = 0xc0044d24;
constexpr uint32_t KEM_MCU_SPI_CLEAR_FIFO = 0xc0044d25;

constexpr int kDataWaitMs = 4000;
constexpr uint32_t kAfterDataMs = 1000;
constexpr int kUartRoundMs = 300;

/// How a command reaches the driver, and how its failure is told.
struct Command {
    uint32_t request;
    const char* name;      ///< Null: the failure is not logged.
    const char* failure;   ///< What follows the name in the log line.
    bool ownResult = true; ///< A failure gives the driver's result; otherwise -1.
};

constexpr char kComma[] = ", failed\n";
constexpr char kNoComma[] = " failed\n";

// Commands 9 and 10 have no request.
constexpr Command kSendCommands[] = {
    {0xc0044d00, "KEM_MCU_WRITE_LCD", kComma},
    {0xc0044d01, "KEM_MCU_SET_TIME", kComma},
    {0xc0044d09, "KEM_MCU_SHUTDOWN_HOST", kComma},
    {0xc0044d0a, "KEM_MCU_UART_CFG", kComma},
    {0xc0044d0b, "KEM_MCU_UART_SEND", kComma},
    {0xc0044d0d, "KEM_MCU_CAN_SEND", kComma},
    {0xc0044d11, "KEM_MCU_RESET_MCU", kNoComma},
    {0xc0044d16, "KEM_MCU_CTRL_POWERSWITCH", kComma},
    {0xc0044d17, "KEM_MCU_ACK_ADAPTER", kComma},
    {0, nullptr, nullptr},
    {0, nullptr, nullptr},
    {0xc0044d02, "KEM_MCU_HEATER_TEST", kComma},
    {0xc0044d1a, "CMD_MCU_RFID_SEND", kComma},
    {0xc0044d1e, "CMD_MCU_RFID_SEND", kComma},
    {0xc0044d1c, "CMD_MCU_PUT_CARD_NO", kComma},
    {0xc0044d1f, "CMD_MCU_READ_CARD_NO", kComma},
    {0xc0044d20, "KEM_MCU_SET_CARD_STATUS", kComma},
    {0xc0044d1d, nullptr, nullptr},
};

constexpr Command kGetCommands[] = {
    {0xc0044d03, "KEM_MCU_FACEBOARD_STATE", kComma},
    {0xc0044d04, "KEM_MCU_KEY_STATE", kComma},
    {0xc0044d0c, "KEM_MCU_UART_GET", kComma},
    {0xc0044d0e, "KEM_MCU_CAN_GET", kComma},
    {0xc0044d0f, "KEM_MCU_REST_IP", kComma},
    {0xc0044d12, "CMD_MCU_GET_VER", kComma},
    {0xc0044d13, "CMD_MCU_GET_CRY", kComma},
    {0xc0044d14, "CMD_MCU_GET_4TO20MA", kComma, false},
    {0xc0044d15, "CMD_MCU_GET_POWRE_STATE", kComma, false},
    {0xc0044d05, "CMD_MCU_SPI_GET", kComma, false},
    {0xc0044d19, "KEM_MCU_KEY_STATE", kComma},
    {0xc0044d22, "CMD_MCU_MODULE_INFO_GET", kComma, false},
    {0xc0044d23, "KEM_MCU_MODULE_READ", kComma, false},
};

/// The argument of the upgrade and raw requests.
struct UpgradeRequest {
    uint32_t target;
    uint32_t address;
    uint32_t length;
    void* data;
    uint32_t extra;
    uint32_t reserved[3];
};
static_assert(sizeof(UpgradeRequest) == 32);

/// The power switch's record: a word and the byte after it.
struct PowerSwitch {
    uint32_t word;
    uint32_t byte;
};

constinit McuObj mcu;

/// The handles: the first create opens the node and the last delete closes it; one delete too many is refused.
References<CountPolicy{}> handles()
{
    return References<CountPolicy{}>{mcu.refCount};
}

int send(const Command& command, const void* argument, Caller caller = {})
{
    const int result = FileRef{mcu.fd}.rawRequest(command.request, argument);
    if (result >= 0)
        return result;
    if (command.name)
        logError(caller, "%s%s", command.name, command.failure);
    return command.ownResult ? result : OSA_EFAIL;
}

int sendUpgrade(uint32_t request, const McuUpgradeData* data, bool sendsAddress, const char* name, Caller caller = {})
{
    if (!data)
        return OSA_EFAIL;
    const UpgradeRequest argument{
        data->target, sendsAddress ? data->address : 0, data->length, data->data, data->extra, {}};
    const int result = FileRef{mcu.fd}.rawRequest(request, &argument);
    if (result >= 0)
        return sendsAddress ? result : 0;
    logError(caller, "%s, failed\n", name);
    return sendsAddress ? OSA_EFAIL : result;
}

} // namespace

int KEL_mcuInit()
{
    const Lock lock{mcu.mutex};
    // The module starts again with no holders.
    handles().forget();
    return 0;
}

int KEL_mcuDeinit()
{
    const Lock lock{mcu.mutex};
    return handles().held() > 0 ? KEL_FAIL("The mcu is working!\n") : 0;
}

int KEL_mcuCreate(uint32_t /*unused*/, McuObj** phMcu)
{
    if (!phMcu)
        return OSA_EFAIL;
    const Lock lock{mcu.mutex};
    const int result = handles().take([] {
        mcu.fd = Descriptor::open(kMcuNode).release();
        if (mcu.fd >= 0)
            return 0;
        KEL_INFO("Can't open %s\n", kMcuNode);
        return OSA_EFAIL;
    });
    if (result == 0)
        *phMcu = &mcu;
    return result;
}

int KEL_mcuDelete(McuObj* hMcu)
{
    if (!hMcu)
        return OSA_EFAIL;
    const Lock lock{mcu.mutex};
    if (handles().release([] { Descriptor{std::exchange(mcu.fd, -1)}.close(); }) != 0)
        return KEL_FAIL("The mcu interface has been deleted\n");
    return 0;
}

int KEL_mcuSendInfo(McuObj* hMcu, uint32_t cmd, void* arg)
{
    if (!hMcu || !arg)
        return OSA_EFAIL;
    if (cmd >= std::size(kSendCommands) || !kSendCommands[cmd].request) {
        KEL_WARN("Unknow  KEL_MCU_SEND_CMD!\n");
        return OSA_EFAIL;
    }
    const Command& command = kSendCommands[cmd];
    if (cmd == MCU_SEND_SHUTDOWN_HOST)
        return send(command, nullptr);
    if (cmd == MCU_SEND_POWER_SWITCH) {
        const auto* bytes = static_cast<const uint8_t*>(arg);
        const PowerSwitch power{load<uint32_t>(bytes), bytes[sizeof(uint32_t)]};
        return send(command, &power);
    }
    return send(command, arg);
}

int KEL_McuGetInfo(McuObj* hMcu, uint32_t cmd, void* arg)
{
    if (!hMcu || !arg)
        return OSA_EFAIL;
    if (cmd >= std::size(kGetCommands)) {
        KEL_WARN("Unknow  KEL_MCU_GET_CMD!\n");
        return OSA_EFAIL;
    }
    return send(kGetCommands[cmd], arg);
}

int KEL_McuGetEvent(McuObj* hMcu, void* event)
{
    if (!hMcu || !event)
        return OSA_EFAIL;
    pollfd node{.fd = mcu.fd, .events = POLLIN | POLLPRI, .revents = 0};
    if (const int result = TEMP_FAILURE_RETRY(poll(&node, 1, -1)); result < 0) {
        KEL_INFO("select\n");
        return result;
    }
    return FileRef{mcu.fd}.read(bytesAt(event, MCU_EVENT_SIZE)) >= 0 ? 0 : OSA_EFAIL;
}

int KEL_McuGetData(McuObj* hMcu, void* data)
{
    if (!hMcu || !data)
        return OSA_EFAIL;
    pollfd node{.fd = mcu.fd, .events = POLLIN | POLLPRI, .revents = 0};
    const int result = TEMP_FAILURE_RETRY(poll(&node, 1, kDataWaitMs));
    if (result < 0) {
        KEL_INFO("select\n");
        return result;
    }
    if (result == 0) {
        KEL_INFO("do nothing\n");
        return 0;
    }
    if (FileRef{mcu.fd}.rawRequest(KEM_MCU_RAW_READ, data) < 0)
        return OSA_EFAIL;
    OSA_msleep(kAfterDataMs);
    return 0;
}

int KEL_readMcuUartData(McuObj* hMcu, int timeoutMs, McuUartData* data)
{
    if (!hMcu || !data)
        return KEL_FAIL("para is NULL");
    if (!data->data || data->length == 0 || mcu.fd < 0)
        return KEL_FAIL("para invalid len = %d fd = %d", data->length, mcu.fd);
    if (timeoutMs < COM_WAIT_FOREVER)
        return KEL_FAIL("para: timeout invalid");

    const int wait = timeoutMs == COM_NO_WAIT ? kUartRoundMs : timeoutMs;
    const serial::Wait ready = serial::waitForLine(mcu.fd, POLLIN, wait, kUartRoundMs);
    if (ready != serial::Wait::Ready) {
        data->length = 0;
        return ready == serial::Wait::TimedOut ? COM_TIMED_OUT : KEL_FAIL("select  error !!\n");
    }
    const int result = FileRef{mcu.fd}.rawRequest(KEM_MCU_UART_GET, data);
    if (result < 0)
        KEL_ERROR("KEM_MCU_UART_GET, failed\n");
    return result;
}

int KEL_McuCloseThr(McuObj* hMcu)
{
    if (!hMcu)
        return OSA_EFAIL;
    const int result = FileRef{mcu.fd}.rawRequest(KEM_MCU_CLOSE_THREAD, nullptr);
    if (result != 0)
        KEL_ERROR("KEL_McuCloseThr, failed\n");
    return result;
}

int KEL_McuUpgradeStart(McuObj* hMcu, const McuUpgradeData* data)
{
    return hMcu ? sendUpgrade(KEM_MCU_UPGRADE_START, data, false, "KEM_MCU_UPGRADE_START") : OSA_EFAIL;
}

int KEL_McuUpgradeEnd(McuObj* hMcu, const McuUpgradeData* data)
{
    return hMcu ? sendUpgrade(KEM_MCU_UPGRADE_END, data, false, "KEM_MCU_UPGRADE_END") : OSA_EFAIL;
}

int KEL_upgradeWirelessMcu(McuObj* hMcu, const McuUpgradeData* data)
{
    return hMcu ? sendUpgrade(KEM_MCU_UPDATE_WIRELESS, data, false, "KEM_MCU_UPDATE_WIRELESS") : OSA_EFAIL;
}

int KEL_McuRead(McuObj* hMcu, const McuUpgradeData* data)
{
    return hMcu ? sendUpgrade(KEM_MCU_RAW_READ, data, true, "KEM_MCU_RAW_READ") : OSA_EFAIL;
}

int KEL_McuWrite(McuObj* hMcu, const McuUpgradeData* data)
{
    return hMcu ? sendUpgrade(KEM_MCU_RAW_WRITE, data, true, "KEM_MCU_RAW_WRITE") : OSA_EFAIL;
}

int KEL_McuGetGaps(McuObj* hMcu, void* caps)
{
    if (!hMcu || !caps)
        return OSA_EFAIL;
    uint8_t answer[MCU_CAPS_SIZE]{};
    const int result = FileRef{mcu.fd}.rawRequest(KEM_MCU_GET_CAPS, answer);
    if (result < 0)
        return KEL_FAIL("KEM_MCU_GET_CAPS failed\n");
    memcpy(caps, answer, sizeof answer);
    return result;
}

int KEL_mcuGetNetLinkState(McuObj* hMcu, uint32_t* state)
{
    if (!hMcu || !state)
        return OSA_EFAIL;
    uint32_t answer[2]{};
    const int result = FileRef{mcu.fd}.rawRequest(KEM_MCU_GET_NETLINK_STATE, answer);
    if (result < 0)
        return KEL_FAIL("KEM_MCU_GET_NETLINK_STATE, failed\n");
    memcpy(state, answer, sizeof answer);
    return result;
}

int KEL_clearComExtFifo(McuObj* hMcu, uint32_t* port)
{
    if (!hMcu)
        return OSA_EFAIL;
    const int result = FileRef{mcu.fd}.rawRequest(KEM_MCU_SPI_CLEAR_FIFO, port);
    if (result < 0)
        KEL_ERROR("KEM_MCU_SPI_CLEAR_FIFO, failed\n");
    return result;
}

int KEL_mcuSetAttribute(McuObj* hMcu, uint32_t port, const ComAttribute* pComAttrbute)
{
    if (!hMcu)
        return KEL_FAIL("Para: hMcu is NULL!\n");
    if (!pComAttrbute)
        return KEL_FAIL("para pComAttrbute  is null\n");
    constexpr int kFlags = O_RDWR | O_NONBLOCK | O_NOCTTY;
    Descriptor tty = Descriptor::open(FixedText<32>{"/dev/ttyS%u", port}.c_str(), kFlags);
    if (!tty)
        tty = Descriptor::open(FixedText<32>{"/dev/ttyAMA%u", port}.c_str(), kFlags);
    if (!tty)
        return OSA_EFAIL;
    return serial::setLine(tty.fd(), *pComAttrbute, serial::Speeds::UpTo115200);
}

int KEL_mcuUpgradeSD(PeripheralUpgrade** object)
{
    const PeripheralUpgradeDesc desc{};
    const int result = createPeripheralUpgrade(&desc, object);
    if (result != 0)
        return KEL_FAIL("KEL_mcuUpgradeSD[%d] err!\n", result);
    // This chip's part is shared by the process: its other users begin and read versions this way from now on too.
    for (PeripheralUpgrade* part : upgrade::partsOf(*object)) {
        if (!part)
            continue;
        part->begin = PERUPGRADE_beginSpecial;
        part->getVer = PERUPGRADE_getVerSpecial;
    }
    return 0;
}
