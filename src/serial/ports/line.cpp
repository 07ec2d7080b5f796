#include "serial/ports/line.h"

#include <osa.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <poll.h>
#include <span>

namespace kel::serial {
namespace {

struct Rate {
    uint32_t baudRate;
    speed_t speed;
};

constexpr Rate kRates[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},    {19200, B19200},
                           {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};
constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
constexpr uint8_t kFewestDataBits = 5;
constexpr int kSettleMs = 30;

void change(termios& settings, const ComAttribute& attribute, Speeds speeds, Caller caller)
{
    const std::span<const Rate> rates{kRates, std::size(kRates) - (speeds == Speeds::UpTo230400 ? 0 : 1)};
    if (const auto rate = std::ranges::find(rates, attribute.baudRate, &Rate::baudRate); rate != rates.end()) {
        cfsetispeed(&settings, rate->speed);
        cfsetospeed(&settings, rate->speed);
    } else {
        logWarning(caller, "unsupported baudrate %d\n", attribute.baudRate);
    }

    switch (attribute.parity) {
    case COM_PARITY_NONE:
        settings.c_cflag &= ~PARENB;
        settings.c_iflag &= ~INPCK;
        break;
    case COM_PARITY_ODD:
        settings.c_cflag |= PARENB | PARODD;
        settings.c_iflag |= INPCK;
        break;
    case COM_PARITY_EVEN:
        settings.c_cflag = (settings.c_cflag | PARENB) & ~PARODD;
        settings.c_iflag |= INPCK;
        break;
    default:
        logWarning(caller, "unsupported parity %d\n", attribute.parity);
    }

    settings.c_cflag &= ~CSIZE;
    if (attribute.dataBits >= kFewestDataBits && attribute.dataBits < kFewestDataBits + std::size(kSizes))
        settings.c_cflag |= kSizes[attribute.dataBits - kFewestDataBits];
    else
        logWarning(caller, "unsupported data bits %d\n", attribute.dataBits);

    settings.c_cflag &= ~CSTOPB;
    if (attribute.stopBits == COM_STOP_BITS_2)
        settings.c_cflag |= CSTOPB;
    else if (attribute.stopBits != COM_STOP_BITS_1)
        logWarning(caller, "unsupported stop bits %d\n", attribute.stopBits);
}

} // namespace

int setLine(int fd, const ComAttribute& attribute, Speeds speeds, Caller caller)
{
    OSA_msleep(kSettleMs);
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return fail(caller, "tcgetattr  error!! \n");
    change(settings, attribute, speeds, caller);
    tcflush(fd, TCIOFLUSH);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        perror("tcsetattr");
        return OSA_EFAIL;
    }
    return 0;
}

Wait waitForLine(int fd, short events, int timeout, int roundMs)
{
    pollfd file{.fd = fd, .events = static_cast<short>(events | POLLPRI), .revents = 0};
    for (;;) {
        const int result = poll(&file, 1, timeout == COM_WAIT_FOREVER ? roundMs : timeout);
        if (result > 0)
            return Wait::Ready;
        if (result < 0 && errno != EINTR)
            return Wait::Failed;
        if (result == 0 && timeout != COM_WAIT_FOREVER)
            return Wait::TimedOut;
    }
}

void readLine(const termios& settings, ComAttribute& attribute, Caller caller)
{
    const speed_t speed = cfgetospeed(&settings);
    if (const auto* rate = std::ranges::find(kRates, speed, &Rate::speed); rate != std::end(kRates))
        attribute.baudRate = rate->baudRate;
    else
        logWarning(caller, "Unknown baudrate %d\n", speed);

    const tcflag_t parityOn = settings.c_cflag & PARENB;
    const tcflag_t odd = settings.c_cflag & PARODD;
    const tcflag_t checked = settings.c_iflag & INPCK;
    print("paraEnb =%x, parodd = %x,inpck = %x \n", parityOn, odd, checked);
    if (!parityOn && !checked)
        attribute.parity = COM_PARITY_NONE;
    else if (parityOn && checked)
        attribute.parity = odd ? COM_PARITY_ODD : COM_PARITY_EVEN;
    else
        logWarning(caller, "Unknown  parity\n");

    const auto* size = std::ranges::find(kSizes, settings.c_cflag & CSIZE);
    attribute.dataBits = kFewestDataBits + (size - std::begin(kSizes));
    attribute.stopBits = settings.c_cflag & CSTOPB ? COM_STOP_BITS_2 : COM_STOP_BITS_1;
}

} // namespace kel::serial
