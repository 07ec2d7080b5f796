// The serial-port API: line settings, reads and writes, and USB adapters that drop off the bus.
#include "base/descriptor.h"
#include "base/log.h"
#include "base/text.h"
#include "core/board/power.h"
#include "serial/ports/com_port.h"
#include "serial/ports/line.h"

#include <kel/product.h>

#include <osa.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>

using namespace kel;
using namespace kel::serial;

namespace {

// Sets up and uses the line behind a port that an earlier open has put in the record. A write
// first deals with a USB adapter that has disappeared, then waits for room, and then takes the
// half-duplex or full-duplex path according to the record's flag. In ComIoParam the length goes in
// as the size wanted and comes back as the bytes moved. The two KEL_setTtyUsb functions work on a
// bare descriptor, because the USB open calls them before the record owns one.
constexpr int kReadRoundMs = 100;
constexpr int kWriteRoundMs = 50;
constexpr uint32_t kAdapterOffMs = 10;
// With the 10 ms off time, a successful reset holds the writing thread for at least 2010 ms.
constexpr uint32_t kAdapterStartMs = 2000;

// These drivers report when the shift register is empty; the others only drain.
constexpr int kSocsWithLineStatus[] = {26, 32, 33, 37, 44, 45, 52, 53, 54, 56, 58, 59, 60, 63, 64, 65};

// COM_WAIT_FOREVER is the lowest value accepted; everything above it passes.
bool isValidTimeout(int timeout)
{
    return timeout >= COM_WAIT_FOREVER;
}

bool reportsLineStatus()
{
    const int soc = KEL_productGetHwidInfo(HWID_SOC_TYPE);
    return KEL_productGetHwidInfo(HWID_CATEGORY) == PRODUCT_DOOR_STATION ||
           std::ranges::find(kSocsWithLineStatus, soc) != std::end(kSocsWithLineStatus);
}

/// Waits until the last byte has left the line. COM_TIMED_OUT when that takes longer than the time-out.
int waitUntilSent(int fd, int timeout)
{
    if (reportsLineStatus()) {
        const uint32_t start = OSA_getCurTimeInMsec();
        // The status starts from 0 on each round. The loop ends when the driver refuses the
        // request, and then tcdrain below does the waiting.
        for (unsigned status = 0; ioctl(fd, TIOCSERGETLSR, &status) == 0; status = 0) {
            if (status & TIOCSER_TEMT)
                return 0;
            if (timeout != COM_WAIT_FOREVER && OSA_getCurTimeInMsec() - start >= static_cast<uint32_t>(timeout))
                return COM_TIMED_OUT;
        }
        // A driver without the register still drains.
    }
    // tcdrain knows no limit, so on this path the time-out has no effect.
    tcdrain(fd);
    return 0;
}

// The whole buffer goes out in one write, and the function returns only when the line is empty or
// the time is up. The count may be short, so param.length carries what was really accepted.
int writeHalfDuplex(ComObj& com, ComIoParam& param, Caller caller = {})
{
    ssize_t written = 0;
    int sent = 0;
    {
        // The block sets the life of the window: it has to last until waitUntilSent is back,
        // because turning the line round earlier would cut off the last bytes. The logging below
        // runs after it has ended.
        const TransmitWindow window{com.mutex, com.setDirection, com.id};
        written = FileRef{com.fd}.write(bytesAt(param.buffer, param.length));
        sent = waitUntilSent(com.fd, param.timeoutMs);
    }
    // Looked at before the write's own result, so a time-out is reported even when the write
    // failed too. param.length is left as it was in both cases.
    if (sent != 0) {
        logError(caller, "wait timeout! fd = %d\n", com.fd);
        return COM_TIMED_OUT;
    }
    if (written < 0)
        return OSA_EFAIL;
    param.length = static_cast<int32_t>(written);
    return 0;
}

int writeFullDuplex(const ComObj& com, ComIoParam& param, uint32_t start, Caller caller = {})
{
    const FileRef line{com.fd};
    const ConstBytes all = bytesAt(param.buffer, param.length);
    // One attempt without draining: what fits now is sent, and the count may be less than the
    // length asked for. A failed write reports a length of 0.
    if (param.timeoutMs == COM_NO_WAIT) {
        const ssize_t written = line.write(all);
        param.length = static_cast<int32_t>(std::max<ssize_t>(written, 0));
        return written < 0 ? fail(caller, "write failed\n") : 0;
    }
    size_t done = 0;
    while (done < all.size()) {
        const ssize_t written = line.write(all.subspan(done));
        if (written < 0) {
            // The bytes sent before the failure are still reported, so the caller can tell where
            // to go on.
            param.length = static_cast<int32_t>(done);
            return fail(caller, "write failed\n");
        }
        done += written;
        // Empties the driver's queue before the next piece, which then finds room on a
        // non-blocking descriptor.
        tcdrain(com.fd);
        // Checked only after a write, so at least one piece goes out. Running out of time is no
        // error here: if 60 of 100 bytes are sent by then, the result is 0 and the length 60.
        // COM_WAIT_FOREVER is meant to go on to the end, so only positive values count.
        if (param.timeoutMs > 0 && OSA_getCurTimeInMsec() - start >= static_cast<uint32_t>(param.timeoutMs))
            break;
    }
    param.length = static_cast<int32_t>(done);
    return 0;
}

/// Cycles the power of the USB serial adapter.
bool resetUsbAdapter(Caller caller = {})
{
    if (!exists(kPowerNode)) {
        logWarning(caller, "KEL_POWERON_NAME not\n");
        return false;
    }
    PowerControl power;
    if (!power.open()) {
        logWarning(caller, "Fail to create poweron!\n");
        return false;
    }
    if (power.set(POWERON_USB_SERIAL, 0) != 0) {
        logWarning(caller, "Fail to KEL_powerOnCtrl_off !\n");
        return false;
    }
    // Gives the adapter time without power, so that switching on again really restarts it.
    OSA_msleep(kAdapterOffMs);
    if (power.set(POWERON_USB_SERIAL, 1) != 0) {
        logWarning(caller, "Fail to KEL_powerOnCtrl_on !\n");
        return false;
    }
    // The adapter needs time to start and appear on the bus before its node can be looked for.
    OSA_msleep(kAdapterStartMs);
    return true;
}

void reopen(ComObj& com, const char* node)
{
    // Closes the old descriptor first; a value of 0 or less counts as not open.
    Descriptor{com.fd > 0 ? com.fd : -1}.close();
    com.fd = Descriptor::open(node, O_RDWR | O_NOCTTY | O_NONBLOCK).release();
    // If the node did not open, the flag stays set and the next write tries again.
    if (com.fd > 0)
        com.usbResetPending = 0;
}

/// A USB adapter may have dropped off the bus; where the board can, it is reset and its node opened again.
int checkUsbAdapter(ComObj& com, Caller caller = {})
{
    ComTtyInfo info{};
    // Ports that are not on USB, or that the map does not mark as resettable, leave here with 0,
    // and the write goes on as usual.
    if (getComTtyInfo(&info, com.port) != 0 || info.busType != COM_BUS_USB || info.usbResettable != 1)
        return 0;
    const FixedText<32> node{"/dev/ttyUSB%u", info.ttyIndex};
    if (exists(node.c_str())) {
        // The node is back after an earlier reset that ended before it appeared. Without the flag,
        // a node that exists needs nothing.
        if (com.usbResetPending == 1) {
            KEL_INFO("second_file\n");
            reopen(com, node.c_str());
        }
        return 0;
    }
    // KEL_comClose takes the record's mutex, so this check has to run before the write path takes
    // it.
    if (com.fd > 0 && KEL_comClose(&com) != 0) {
        logWarning(caller, "Fail to KEL_comClose !\n");
        return OSA_EFAIL;
    }
    if (info.function != COM_FUNCTION_USB_POWERED || !resetUsbAdapter()) {
        logWarning(caller, "Fail to Ttyusb_Reset !\n");
        return OSA_EFAIL;
    }
    KEL_INFO("Ttyusb_Reset_success\n");
    // Set before looking for the node. If it is there, reopen clears the flag; if not, 0 is
    // returned with fd at -1, this write fails its descriptor check, and a later write finds the
    // node and opens it.
    com.usbResetPending = 1;
    if (exists(node.c_str())) {
        KEL_INFO("once_file\n");
        reopen(com, node.c_str());
    }
    return 0;
}

} // namespace

int KEL_comSetAttribute(ComObj* hCom, const ComAttribute* pComAttrbute, uint32_t /*reserved*/)
{
    if (!hCom)
        return KEL_FAIL("Para: hCom is NULL!\n");
    if (!pComAttrbute)
        return KEL_FAIL("para pComAttrbute  is null\n");
    // A closed port fails without a log line.
    if (hCom->fd < 0)
        return OSA_EFAIL;
    return setLine(hCom->fd, *pComAttrbute, Speeds::UpTo230400);
}

int KEL_comGetAttribute(ComObj* hCom, ComAttribute* pComAttrbute)
{
    if (!hCom)
        return KEL_FAIL("Para: hCom is NULL!\n");
    if (!pComAttrbute)
        return KEL_FAIL("para pComAttrbute  is null\n");
    termios settings{};
    // The closed case is tested first, so tcgetattr is never called with -1. On failure the
    // caller's structure is not written.
    if (hCom->fd < 0 || tcgetattr(hCom->fd, &settings) != 0)
        return OSA_EFAIL;
    readLine(settings, *pComAttrbute);
    return 0;
}

// Waits for input up to the time-out, then does a single read, so it may return fewer bytes than
// asked for: with room for 64 and 5 bytes waiting, length becomes 5. It does not go on to fill the
// buffer.
int KEL_comRead(ComObj* hCom, ComIoParam* pParam)
{
    if (!hCom)
        return KEL_FAIL("Para: hCom is NULL!\n");
    if (!pParam)
        return KEL_FAIL("para is NULL");
    if (!pParam->buffer || pParam->length <= 0 || hCom->fd < 0)
        return KEL_FAIL("para invalid len = %d fd = %d", pParam->length, hCom->fd);
    if (!isValidTimeout(pParam->timeoutMs))
        return KEL_FAIL("para: timeout invalid");

    // Without a wait the read is tried at once, and an idle non-blocking line gives OSA_EFAIL
    // instead of COM_TIMED_OUT.
    if (pParam->timeoutMs != COM_NO_WAIT) {
        const Wait wait = waitForLine(hCom->fd, POLLIN, pParam->timeoutMs, kReadRoundMs);
        if (wait != Wait::Ready) {
            pParam->length = 0;
            return wait == Wait::TimedOut ? COM_TIMED_OUT : KEL_FAIL("select  error !!\n");
        }
    }
    const Bytes into = bytesAt(pParam->buffer, pParam->length);
    ssize_t count = 0;
    // Half duplex takes the mutex that a sending window is also given; full duplex reads without
    // it, so reading and writing can overlap. The wait above holds no lock in either case.
    if (hCom->halfDuplex == 1) {
        const Lock lock{hCom->mutex};
        count = FileRef{hCom->fd}.read(into);
    } else {
        count = FileRef{hCom->fd}.read(into);
    }
    pParam->length = static_cast<int32_t>(count);
    // Zero bytes count as a failure as well. After a failed read the length field holds -1, so it
    // is valid only with a result of 0.
    return count > 0 ? 0 : OSA_EFAIL;
}

int KEL_comWrite(ComObj* hCom, ComIoParam* pParam)
{
    if (!hCom)
        return KEL_FAIL("Para: hCom is NULL!\n");
    if (!pParam)
        return KEL_FAIL("para is NULL");
    // Comes before the descriptor check because it may replace or close hCom->fd.
    if (checkUsbAdapter(*hCom) != 0)
        return OSA_EFAIL;
    if (!pParam->buffer || pParam->length <= 0 || hCom->fd < 0)
        return KEL_FAIL("para invalid buf=%p len=%d fd=%d\n", pParam->buffer, pParam->length, hCom->fd);
    if (!isValidTimeout(pParam->timeoutMs))
        return KEL_FAIL("para: timeout invalid");

    // Taken after the adapter check, so the seconds of a reset do not use up the caller's
    // time-out. The wait for room below does count for a full-duplex write.
    const uint32_t start = OSA_getCurTimeInMsec();
    if (pParam->timeoutMs != COM_NO_WAIT) {
        const Wait wait = waitForLine(hCom->fd, POLLOUT, pParam->timeoutMs, kWriteRoundMs);
        if (wait == Wait::Failed)
            return OSA_EFAIL;
        if (wait == Wait::TimedOut) {
            KEL_ERROR("select wait timeout! fd = %d\n", hCom->fd);
            return COM_TIMED_OUT;
        }
    }
    // Only the full-duplex path gets the start time; the half-duplex one measures its time-out
    // anew once the bytes are handed over.
    return hCom->halfDuplex == 1 ? writeHalfDuplex(*hCom, *pParam) : writeFullDuplex(*hCom, *pParam, start);
}

int KEL_setTtyUsbSpeed(int fd, uint32_t baudRate)
{
    // The adapters' drivers take these; some rates stand twice, and are then set twice.
    constexpr struct {
        uint32_t baudRate;
        speed_t speed;
    } kRates[] = {{115200, B115200}, {38400, B38400}, {19200, B19200}, {9600, B9600},   {4800, B4800},
                  {2400, B2400},     {1200, B1200},   {300, B300},     {38400, B38400}, {19200, B19200},
                  {9600, B9600},     {4800, B4800},   {2400, B2400},   {1200, B1200},   {300, B300}};
    termios settings{};
    tcgetattr(fd, &settings);
    for (const auto& rate : kRates) {
        if (rate.baudRate != baudRate)
            continue;
        // Flushed before and after the change, so bytes received at the old rate are not taken for
        // data at the new one.
        tcflush(fd, TCIOFLUSH);
        cfsetispeed(&settings, rate.speed);
        cfsetospeed(&settings, rate.speed);
        if (tcsetattr(fd, TCSANOW, &settings) != 0)
            return KEL_FAIL("tcsetattr fd1");
        tcflush(fd, TCIOFLUSH);
    }
    return 0;
}

// Builds all settings in a local copy and applies them with one tcsetattr at the end, so an
// unsupported argument returns before the line is changed.
int KEL_setTtyUsbParity(int fd, int dataBits, int stopBits, int parity)
{
    constexpr uint8_t kReadWaitDeciseconds = 150;
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return KEL_FAIL("tcgetattr Failed! step 1\n");
    // The size bits are a field, not single flags, so the old size must be cleared before CS7 or
    // CS8 is added.
    settings.c_cflag &= ~CSIZE;
    if (dataBits == 7)
        settings.c_cflag |= CS7;
    else if (dataBits == 8)
        settings.c_cflag |= CS8;
    else
        return KEL_FAIL("Unsupported data size\n");

    switch (parity) {
    case 'n':
    case 'N':
        settings.c_cflag &= ~PARENB;
        settings.c_iflag &= ~INPCK;
        break;
    case 'o':
    case 'O':
        settings.c_cflag |= PARODD | PARENB;
        settings.c_iflag |= INPCK;
        break;
    case 'e':
    case 'E':
        // PARODD has to be cleared here, or a line that was odd before would stay odd.
        settings.c_cflag = (settings.c_cflag | PARENB) & ~PARODD;
        settings.c_iflag |= INPCK;
        break;
    case 's':
    case 'S':
        // Space parity is handled as no parity bit. The stop bit cleared here is decided again
        // below, so stopBits 2 still sets it.
        settings.c_cflag &= ~(PARENB | CSTOPB);
        break;
    default:
        return KEL_FAIL("Unsupported parity\n");
    }

    if (stopBits == 1)
        settings.c_cflag &= ~CSTOPB;
    else if (stopBits == 2)
        settings.c_cflag |= CSTOPB;
    else
        return KEL_FAIL("Unsupported stop bits\n");

    if (parity != 'n')
        settings.c_iflag |= INPCK;
    settings.c_iflag &= ~(IXON | ICRNL);
    settings.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE);
    settings.c_oflag &= ~OPOST;
    tcflush(fd, TCIFLUSH);
    // In tenths of a second: 150 is 15 s. With VMIN 0, a blocking read returns with the first
    // bytes, or with 0 once that time has passed.
    settings.c_cc[VTIME] = kReadWaitDeciseconds;
    settings.c_cc[VMIN] = 0;
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        return KEL_FAIL("tcgetattr Failed! step 3\n");
    return 0;
}
