// The serial-port API: the table of ports, and their opening, raw mode and closing.
#include "base/descriptor.h"
#include "base/lists.h"
#include "base/log.h"
#include "base/text.h"
#include "core/product_settings.h"
#include "serial/ports/com_port.h"
#include "serial/ports/holders.h"

#include <kel/misc.h>
#include <kel/product.h>

#include <osa.h>

// Keeps one record per port number in a static table and takes ports through create, open, close
// and delete. An open finds the tty node from the map or from the SoC and product, then setUp
// stores the descriptor, switches the line to raw mode and sets up console and transceiver. Close
// goes back through these steps, restoring the line while the descriptor is still open. Open and
// close hold the record's mutex; KEL_TtyRaw and KEL_TtyExit are called under it and take no lock
// themselves. The size checks stop the build if a parameter structure changes size.
static_assert(sizeof(ComCreateDesc) == 12 && sizeof(ComAttribute) == 8 && sizeof(ComIoParam) == 12 &&
              sizeof(ComPrivInfo) == 8);

using namespace kel;
using namespace kel::serial;

namespace {

constexpr uint32_t kShellPort = 0;
constexpr uint32_t kConsolePortOfSomeModels = 3;
// Status for KEL_shellTty that returns the console to the shell. It is also the highest status
// accepted there.
constexpr uint32_t kGiveBack = 1;
constexpr char kBootParaCopy[] = "/var/tmp/BootInfo/bootpara";
constexpr char kBootPara[] = "/proc/BootInfo/bootpara";
// O_NOCTTY keeps an opened port from becoming the controlling terminal of the process.
constexpr int kOpenFlags = O_RDWR | O_NOCTTY;

// Soc type codes that name their ttys apart.
constexpr int kSocsWithTtyO[] = {9, 12, 15, 16};
constexpr int kSocAma = 27;
constexpr int kSocAma1OnSomeModels = 26;
constexpr int kSocS1OnDoorStations = 54;
constexpr int kSocS5 = 52;
constexpr int kSocOnePort = 76;

// Indexed by a record's id. The port field beside it is a separate number, and it is the one that
// chooses the tty node and the transceiver.
constinit ComObj ports[MAX_COMM_NUM];

using TtyName = FixedText<32>;

/// The tty node of a port; empty when the board has none for it.
TtyName ttyNameOf(uint32_t port)
{
    // An entry in the map with a valid index wins over all the product rules below.
    if (ComTtyInfo info{}; getComTtyInfo(&info, port) == 0 && info.ttyIndexValid == 1) {
        TtyName name{"/dev/ttyS%u", info.ttyIndex};
        KEL_INFO("tty_port:[%d]; tty_name:[%s]\n", port, name.c_str());
        return name;
    }
    const int soc = KEL_productGetHwidInfo(HWID_SOC_TYPE);
    const int category = KEL_productGetHwidInfo(HWID_CATEGORY);
    const bool doorStation = category == PRODUCT_DOOR_STATION;
    if (isOneOf(soc, kSocsWithTtyO)) {
        // Ports past the on-chip ones sit on a card and are numbered from 0 again. With 4 on-chip
        // ports, port 3 is ttyO3 and port 5 is ttyM1. A count of 0 means there is no such split,
        // and the port keeps its number on ttyO.
        const uint32_t onChip = settings::onChipPortsBeforeCard();
        return onChip > 0 && port >= onChip ? TtyName{"/dev/ttyM%u", port - onChip} : TtyName{"/dev/ttyO%u", port};
    }
    if (soc == kSocAma)
        return TtyName{"/dev/ttyAMA%u", port};
    if (soc == kSocAma1OnSomeModels && port == 2 && settings::productIs(settings::kPort2OnAma1Models))
        return TtyName{"/dev/ttyAMA%u", 1U};
    if (port == 2 && (settings::productIs(settings::kPort2OnS1Models) || (soc == kSocS1OnDoorStations && doorStation)))
        return TtyName{"/dev/ttyS%u", 1U};
    if (soc == kSocS5 && doorStation) {
        // With sub-category 1, port 1 goes to ttyS2; otherwise port 4 does. Port 2 goes to ttyS5
        // in both cases, and the other ports keep their own number.
        const bool second = KEL_productGetHwidInfo(HWID_SUB_CATEGORY) == 1 ? port == 1 : port == 4;
        if (port == 2)
            return TtyName{"/dev/ttyS%u", 5U};
        return TtyName{"/dev/ttyS%u", second ? 2U : port};
    }
    // Only port 1 has a node on this SoC. The empty name for the others makes KEL_comOpen skip the
    // open and fail.
    if (soc == kSocOnePort)
        return port == 1 ? TtyName{"/dev/ttyS%u", 2U} : TtyName{};
    // The general rule has to stay last, as each exception above returns before reaching it.
    return TtyName{"/dev/ttyS%u", port};
}

// True for ports on the card and for whole product models. KEL_comOpen then leaves out O_NONBLOCK.
bool opensBlocking(uint32_t port)
{
    const uint32_t onChip = settings::onChipPortsBeforeCard();
    return (onChip > 0 && port >= onChip) || settings::productIs(settings::kBlockingPortModels);
}

/// The port that the system shell shares with the library.
uint32_t consolePort()
{
    return settings::productBeginsWith(settings::kConsoleOnPort3Models) ? kConsolePortOfSomeModels : kShellPort;
}

/// Whether the console port is switched between RS-232 and RS-485.
bool switchesConsoleMode()
{
    return !settings::productBeginsWith(settings::kFixedConsoleModeModels);
}

/// Switches a port's transceiver to RS-485 or RS-232.
int changeMode(uint32_t port, uint32_t mode)
{
    TransceiverCtl control{.port = port, .value = mode};
    return KEL_ChangeCtl(&control);
}

/// The record of a port number, or null for one out of range.
ComObj* comRecord(uint32_t id)
{
    return id < MAX_COMM_NUM ? &ports[id] : nullptr;
}

/// What an open does once the node is open: from storing the descriptor on.
int setUp(ComObj& com, Descriptor node, bool handsOverConsole, Caller caller = {})
{
    // Ownership passes from the Descriptor to the record here, so the node stays open after this
    // function returns, until KEL_comClose closes it.
    com.fd = node.release();
    // A second create may have changed rs485Ctl since an earlier open.
    com.setDirection = com.rs485Ctl == 1 ? COM_set485Ctl : nullptr;
    // A failure is only logged, and the open goes on with the line settings as they are.
    if (KEL_TtyRaw(com.id, com.fd) != 0)
        KEL_ERROR_BARE("tty_raw error!!\n");
    // Only KEL_comOpen asks for the hand-over; the USB open passes false. The shell is told the
    // new descriptor first, and then the bytes queued in both directions are dropped.
    if (handsOverConsole && com.id == kShellPort) {
        logError(caller, " KEL_shellTty\n");
        KEL_shellTty(kShellPort, 0, com.fd);
        tcflush(com.fd, TCIOFLUSH);
    }
    // Compares the port number, whereas the shell test above compares the id.
    const bool isConsole = com.port == consolePort() && switchesConsoleMode();
    if (isConsole)
        changeMode(com.port, TRANSCEIVER_RS232);
    // The direction goes to receive before the transceiver is switched to RS-485, so the port
    // joins the bus listening. setDirection cannot be null here, because the same condition set it
    // above.
    if (com.rs485Ctl == 1) {
        if (com.setDirection(com.id, kReceive) != 0)
            return fail(caller, " \n");
        if (isConsole)
            changeMode(com.port, TRANSCEIVER_RS485);
    }
    KEL_INFO("-->>-----KEL_comOpen:  %d  -Successed----->>\n", com.id);
    return 0;
}

} // namespace

void ComObj::clear()
{
    // Must come before the reset, which overwrites the descriptor number. The tty's own descriptor
    // is not closed here.
    Descriptor{bootparaFd}.close();
    // Resets only the ComFields part; what ComObj itself adds to it keeps its state.
    static_cast<ComFields&>(*this) = {};
}

// Ties a caller to the record of pDesc->id and opens nothing. An id of MAX_COMM_NUM or more is
// refused.
int KEL_comCreate(ComObj** phCom, const ComCreateDesc* pDesc)
{
    if (!phCom)
        return KEL_FAIL("creat para phCom is NULL\n");
    if (!pDesc)
        return KEL_FAIL("creat para pDesc is NULL\n");
    ComObj* com = comRecord(pDesc->id);
    if (!com)
        return KEL_FAIL("id >= MAX_COMM_NUM\n");

    if (addHolder(*com, *phCom, *pDesc) != 0)
        return OSA_EFAIL;
    KEL_INFO("-->>-----ComObj-port: %d Create Successed----->>\n", com->port);
    return 0;
}

int KEL_comDelete(ComObj* hCom)
{
    if (!hCom)
        return KEL_FAIL("Para: hCom is NULL!\n");
    // A port that is still open makes the delete fail, so KEL_comClose has to come first.
    if (dropHolder(*hCom) == Released::LeftOpen) {
        KEL_ERROR_BARE("Com%d isn't closed!\n", hCom->port);
        return OSA_EFAIL;
    }
    return 0;
}

int KEL_comOpen(ComObj* hCom)
{
    if (!hCom)
        return KEL_FAIL("Para: hCom is NULL!\n");
    const uint32_t port = hCom->port;
    const TtyName name = ttyNameOf(port);
    const Lock lock{hCom->mutex};

    // Non-blocking is the usual case, so a read or write called with no wait returns at once when
    // the line is not ready.
    const int flags = kOpenFlags | (opensBlocking(port) ? 0 : O_NONBLOCK);
    Descriptor node = name.view().empty() ? Descriptor{} : Descriptor::open(name.c_str(), flags);
    if (!node) {
        // On this SoC a node that does not open is tried again under the other driver's name. The
        // port number is used as it is, so port 3 gives ttyAMA3 whatever name was tried before.
        if (KEL_productGetHwidInfo(HWID_SOC_TYPE) == kSocS5) {
            node = Descriptor::open(TtyName{"/dev/ttyAMA%u", port}.c_str(), kOpenFlags | O_NONBLOCK);
            if (!node)
                KEL_ERROR_BARE("Open device ttyS(AMA)%u failed\n ", port);
        } else {
            KEL_ERROR_BARE("Open device %s failed\n ", name.c_str());
        }
        if (!node)
            return OSA_EFAIL;
    }
    return setUp(*hCom, std::move(node), true);
}

int KEL_comOpen_usb(ComObj* hCom)
{
    if (!hCom)
        return KEL_FAIL("Para: hCom is NULL!\n");
    const Lock lock{hCom->mutex};
    // Three names in order of preference: ttyXRUSB0, then ttyUSB with the index from the map, and
    // ttyUSB0 when the map has no valid index.
    TtyName name{"/dev/ttyXRUSB%u", 0U};
    Descriptor node = Descriptor::open(name.c_str(), kOpenFlags | O_NONBLOCK);
    if (!node) {
        KEL_WARN("Open device %s failed\n ", name.c_str());
        ComTtyInfo info{};
        const bool found = getComTtyInfo(&info, hCom->port) == 0;
        if (found && info.ttyIndexValid == 1) {
            name = TtyName{"/dev/ttyUSB%u", info.ttyIndex};
            KEL_INFO("tty_port:[%d]; tty_name:[%s]\n", hCom->port, name.c_str());
        } else {
            if (!found)
                KEL_INFO("getComTtyInfo fail\n");
            name = TtyName{"/dev/ttyUSB%u", 0U};
        }
        node = Descriptor::open(name.c_str(), kOpenFlags | O_NONBLOCK);
        if (!node) {
            KEL_ERROR_BARE("Open device %s failed\n ", name.c_str());
            return OSA_EFAIL;
        }
    }
    constexpr uint32_t kUsbRate = 115200;
    if (KEL_setTtyUsbSpeed(node.fd(), kUsbRate) != 0)
        KEL_ERROR("set_USB speed failed\n");
    // Speed and parity failures do not stop the open. The raw mode set next in setUp starts from
    // these settings and keeps the speed, but replaces the read limits VMIN 0 and VTIME 150 with 1
    // and 0.
    if (KEL_setTtyUsbParity(node.fd(), 8, 1, 's') != 0)
        KEL_ERROR("set no parity failed\n");
    return setUp(*hCom, std::move(node), false);
}

int KEL_comClose(ComObj* hCom)
{
    if (!hCom)
        return KEL_FAIL("Para: hCom is NULL!\n");
    const Lock lock{hCom->mutex};
    // The number is kept aside because KEL_TtyExit sets the record's fd to -1 after restoring the
    // line, and the close below still needs it.
    const int open = hCom->fd;
    tcflush(open, TCIOFLUSH);
    // Has to run before the descriptor is closed, since it writes the saved settings back through
    // it.
    KEL_TtyExit(hCom->id);
    Descriptor{open}.close();
    if (hCom->port == consolePort() && switchesConsoleMode())
        changeMode(hCom->port, TRANSCEIVER_RS232);
    if (hCom->id == kShellPort)
        KEL_shellTty(kShellPort, kGiveBack, -1);
    // Covers the cases where KEL_TtyExit did not reset the field: the line was not in raw mode, or
    // the restore failed.
    hCom->fd = -1;
    return 0;
}

int KEL_TtyRaw(uint32_t id, int fd)
{
    ComObj* com = comRecord(id);
    if (!com)
        return KEL_FAIL("com  id = %d >%d illegal\n", id, MAX_COMM_NUM);
    // Taken before any change, so that KEL_TtyExit can put back what the line had before the open.
    if (tcgetattr(fd, &com->savedTermios) != 0)
        return KEL_FAIL("tcgetattr  error!! \n");
    termios raw = com->savedTermios;
    raw.c_iflag &= ~(BRKINT | INPCK | ISTRIP | ICRNL | IXON);
    raw.c_oflag &= ~OPOST;
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
    // One byte is enough to end a blocking read, and no timer runs. Time limits come from the wait
    // that KEL_comRead does first.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcflush(fd, TCIOFLUSH);
    if (tcsetattr(fd, TCSANOW, &raw) != 0)
        return OSA_EFAIL;
    // Set only after the settings were accepted; without it KEL_TtyExit restores nothing.
    com->rawMode = 1;
    return 0;
}

int KEL_TtyExit(uint32_t id)
{
    ComObj* com = comRecord(id);
    if (!com)
        return KEL_FAIL("com  id = %d >%d illegal\n", id, MAX_COMM_NUM);
    if (com->rawMode == 1 && tcsetattr(com->fd, TCSANOW, &com->savedTermios) == 0) {
        com->rawMode = 0;
        // Forgets the descriptor without closing it; closing is left to the caller, who must have
        // kept the number.
        com->fd = -1;
    }
    return 0;
}

// Tells the system which descriptor serves the console by writing a short text to the boot
// parameter node: "fd 7" for descriptor 7, "fd -1" to give it back. The result is the number of
// bytes written, 4 for "fd 7", not 0 as in most calls here.
int KEL_shellTty(uint32_t id, uint32_t status, int fd)
{
    if (status > kGiveBack)
        return KEL_FAIL("status = %d\n", status);
    ComObj* com = comRecord(id);
    if (!com)
        return KEL_FAIL("com  id = %d >%d illegal\n", id, MAX_COMM_NUM);
    const char* path = exists(kBootParaCopy) ? kBootParaCopy : kBootPara;
    // Opened once and kept in the record until clear(). The path chosen above therefore matters
    // only for the first call that succeeds in opening it.
    if (com->bootparaFd < 0) {
        com->bootparaFd = Descriptor::open(path).release();
        if (com->bootparaFd < 0)
            KEL_ERROR("open %s failed!\n", path);
    }
    const FixedText<16> text{"fd %d", status == kGiveBack ? -1 : fd};
    KEL_INFO("name: %s \n", text.c_str());
    const ssize_t written = FileRef{com->bootparaFd}.write(bytesOfText(text.view()));
    if (written < 0)
        return KEL_FAIL("write %s failed !\n", path);
    return static_cast<int>(written);
}

int COM_set485Ctl(uint32_t id, uint32_t level)
{
    // Success, not an error: setUp and later sends can go on as if the direction had been
    // switched.
    if (settings::productBeginsWith(settings::kNoDirectionSwitchModels))
        return 0;
    TransceiverCtl control{.port = id, .value = level};
    return KEL_485SetCtl(&control);
}

int KEL_setComType(ComObj* hCom, uint32_t port, uint32_t mode)
{
    if (!hCom)
        return KEL_FAIL("Para: hCom is NULL!\n");
    if (changeMode(port, mode) != 0)
        return KEL_FAIL("com change type failed \n");
    // Changed only after the transceiver has switched, so the flag and the hardware agree.
    // KEL_comRead and KEL_comWrite choose their locking and sending by it.
    hCom->halfDuplex = mode == COM_MODE_RS485 ? 1 : 0;
    return 0;
}

// Lends out the descriptor; the record still owns it, so the caller must not close it.
int KEL_comGetPriv(ComObj* hCom, ComPrivInfo* info)
{
    if (!hCom)
        return KEL_FAIL("Para: hCom is NULL!\n");
    if (!info)
        return KEL_FAIL("Param Error\n");
    *info = {hCom->id, hCom->fd};
    return 0;
}

int KEL_comPurge(ComObj* hCom, uint32_t flag)
{
    if (!hCom)
        return KEL_FAIL("Para: hCom is NULL!\n");
    // The two stop flags discard nothing: TCOOFF suspends our output, and TCIOFF sends a STOP
    // character to ask the other side to pause. The last two flags drop queued bytes, either
    // unsent or unread.
    switch (flag) {
    case COM_PURGE_STOP_OUTPUT:
        tcflow(hCom->fd, TCOOFF);
        return 0;
    case COM_PURGE_STOP_INPUT:
        tcflow(hCom->fd, TCIOFF);
        return 0;
    case COM_PURGE_OUTPUT:
        tcflush(hCom->fd, TCOFLUSH);
        return 0;
    case COM_PURGE_INPUT:
        tcflush(hCom->fd, TCIFLUSH);
        return 0;
    default:
        return KEL_FAIL("Unknow flag\n");
    }
}
