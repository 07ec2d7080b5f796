/*
 * Models a serial line on a FIFO and takes over the termios calls for it. A write is journalled,
 * moves on the moment at which the line falls idle, and then triggers the far end's answer, which
 * goes into the FIFO for the library to read. Draining, the line-status request and output flushes
 * all work from that one moment. The functions at the end look up the line behind a descriptor and
 * call the real function when there is none. Inside the model, SIM_REAL reaches the real system
 * calls.
 */
#include "sim/serial/serial_line.h"

#include "sim/fuzzed.h"
#include "sim/intercept.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sim {
namespace {

/// Longer frames from a fuzzer's input only fill the line's buffer sooner.
constexpr size_t kMostFuzzedFrame = 512;

/// A tty as the kernel sets up a new one: 9600 baud, 8 data bits, cooked.
termios freshTty()
{
    termios settings{};
    settings.c_iflag = ICRNL | IXON;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_cflag = CS8 | CREAD | HUPCL;
    settings.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
    settings.c_cc[VMIN] = 1;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    return settings;
}

uint32_t baudOf(speed_t speed)
{
    constexpr std::pair<speed_t, uint32_t> kRates[] = {
        {B300, 300},     {B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},
        {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
    const auto* rate = std::ranges::find(kRates, speed, &std::pair<speed_t, uint32_t>::first);
    // A speed outside the table gives 0, which characterNs() turns into no transmission time.
    return rate == std::end(kRates) ? 0 : rate->second;
}

int64_t nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return toNanoseconds(now);
}

void sleepNs(int64_t nanoseconds)
{
    if (nanoseconds <= 0)
        return;
    timespec time = toTimespec(nanoseconds);
    // nanosleep writes the remaining time back into the same variable, so a signal resumes the
    // sleep and does not restart or shorten it.
    TEMP_FAILURE_RETRY(nanosleep(&time, &time));
}

int openFifo(const std::string& path)
{
    // A FIFO that is already there is used as it stands.
    if (mkfifo(path.c_str(), 0666) != 0 && errno != EEXIST)
        fatal("make the FIFO " + path);
    // Opened for both directions, so that the open does not wait for a partner and a reader sees
    // no end of file while this descriptor lives.
    const int fd = SIM_REAL(open, "open64")(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC, 0);
    require(fd >= 0, "open " + path);
    return fd;
}

/// Discards what waits in a FIFO, without blocking on one that the library opened blocking.
void discardInput(int fd)
{
    int waiting = 0;
    // Asks for the number of waiting bytes first and reads no more than that, as a read from an
    // empty blocking FIFO would hang.
    while (SIM_REAL(ioctl, "ioctl")(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
        Bytes bytes(waiting);
        if (SIM_REAL(read, "read")(fd, bytes.data(), bytes.size()) <= 0)
            return;
    }
}

SerialLine* lineOf(int fd)
{
    return dynamic_cast<SerialLine*>(deviceOf(fd));
}

} // namespace

SerialLine::SerialLine(const Board& board, std::string file) : board_{board}, file_{std::move(file)}
{
    *settings_ = freshTty();
    // Held open from here on, so that bytes sent while the library has the node closed are kept.
    farEnd_ = openFifo(board_.path(file_));
}

void SerialLine::send(ByteView bytes)
{
    // The descriptor does not block, so a full FIFO ends in a failure here and not in a wait.
    require(SIM_REAL(write, "write")(farEnd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
            "send on " + file_);
}

SerialLine& SerialLine::onReceive(Peer peer)
{
    peer_ = std::move(peer);
    return *this;
}

SerialLine& SerialLine::withoutLineStatus()
{
    *refusesLineStatus_ = true;
    return *this;
}

SerialLine& SerialLine::leavingAtOnce()
{
    *leavesAtOnce_ = true;
    return *this;
}

Bytes SerialLine::received() const
{
    Bytes all;
    for (const Journal::Entry& entry : wire_.entries())
        all.insert(all.end(), entry.data.begin(), entry.data.end());
    return all;
}

std::vector<int> SerialLine::flowActions() const
{
    std::vector<int> actions;
    for (const Journal::Entry& entry : flow_.entries())
        actions.push_back(static_cast<int>(entry.tag));
    return actions;
}

bool SerialLine::sendFromInput()
{
    const std::optional<Bytes> frame = fuzzed::frame(fuzzed::SerialFrames, kMostFuzzedFrame);
    if (!frame)
        return false;
    // A far end that floods the line loses what the driver's buffer has no room for.
    [[maybe_unused]] const ssize_t sent = SIM_REAL(write, "write")(farEnd_, frame->data(), frame->size());
    return true;
}

void SerialLine::unplug()
{
    // Reset to -1, so that a send() while unplugged fails and cannot reach a descriptor number
    // that has been reused.
    close(std::exchange(farEnd_, -1));
    board_.remove(file_);
}

void SerialLine::plugIn()
{
    farEnd_ = openFifo(board_.path(file_));
    registerDevice(board_.path(file_), this);
}

int64_t SerialLine::characterNs() const
{
    const tcflag_t flags = settings_->c_cflag;
    constexpr int kSizes[] = {5, 6, 7, 8};
    // A start bit, the data bits, perhaps parity, and one or two stop bits. CS5 to CS8 are
    // consecutive steps of CS6, so the division gives an index from 0 to 3. At 9600 baud, 8 data
    // bits, no parity and one stop bit make 10 bits, or 1041666 ns.
    const int bits = 1 + kSizes[(flags & CSIZE) / CS6] + (flags & PARENB ? 1 : 0) + (flags & CSTOPB ? 2 : 1);
    const uint32_t baud = baudOf(cfgetospeed(&*settings_));
    return baud && !*leavesAtOnce_ ? bits * kSecond / baud : 0;
}

ssize_t SerialLine::write(int /*fd*/, ByteView from)
{
    const int64_t now = nowNs();
    // Bytes queue behind those still leaving. At 9600 baud and 10 bits a character, 8 bytes
    // written at 0 ms leave by 8.33 ms; 8 more written at 2 ms start then and leave by 16.67 ms,
    // which gives their entry the tag 14666.
    const int64_t start = std::max(now, busyUntil_->load());
    const int64_t leaves = start + static_cast<int64_t>(from.size()) * characterNs();
    *busyUntil_ = leaves;
    wire_.append(static_cast<uint32_t>((leaves - now) / 1000), from);
    // The answer is sent inside the write, without waiting for the bytes to leave; only the
    // journal and the idle moment show the delay.
    if (!sendFromInput() && peer_)
        peer_(*this, from);
    return static_cast<ssize_t>(from.size());
}

int SerialLine::ioctl(int /*fd*/, uint32_t request, void* argument)
{
    if (request != TIOCSERGETLSR || *refusesLineStatus_)
        return -ENOTTY;
    // A read of the register takes a moment, so that a thread that polls it lets the clock go on.
    const int64_t left = *busyUntil_ - nowNs();
    // Sleeps for at most one character. The answer below uses the time measured before the sleep,
    // so a poll that waits out the last bit still reports busy, and the next one reports empty.
    sleepNs(std::min(left, characterNs()));
    *static_cast<unsigned*>(argument) = left <= 0 ? TIOCSER_TEMT : 0;
    return 0;
}

int SerialLine::getAttributes(termios& settings) const
{
    settings = *settings_;
    return 0;
}

int SerialLine::setAttributes(int fd, int when, const termios& settings)
{
    if (when != TCSANOW && when != TCSADRAIN && when != TCSAFLUSH)
        return -EINVAL;
    // The settings change last, after the wait and the discarding. With TCSANOW, bytes already
    // written keep the leaving time worked out at the old speed.
    if (when != TCSANOW)
        drain();
    if (when == TCSAFLUSH)
        discardInput(fd);
    *settings_ = settings;
    return 0;
}

int SerialLine::flush(int fd, int queue)
{
    if (queue != TCIFLUSH && queue != TCOFLUSH && queue != TCIOFLUSH)
        return -EINVAL;
    // Each test excludes only the opposite queue, so TCIOFLUSH passes both. Dropped output stays
    // in the journal; only the idle moment moves back to now.
    if (queue != TCOFLUSH)
        discardInput(fd);
    // What had not left yet is lost.
    if (queue != TCIFLUSH)
        *busyUntil_ = std::min(busyUntil_->load(), nowNs());
    return 0;
}

int SerialLine::drain() const
{
    // The moment is read once, so a write made during the sleep is not waited for.
    sleepNs(*busyUntil_ - nowNs());
    return 0;
}

int SerialLine::flow(int action)
{
    // Only recorded: suspending the output does not change the line's timing.
    flow_.append(action, {});
    return 0;
}

SerialLine& fitSerialLine(const Board& board, const std::string& file)
{
    // Not deleted here, as the device registry and the returned reference both go on using it.
    auto* line = new SerialLine(board, file);
    registerDevice(board.path(file), line);
    return *line;
}

SerialLine& lineAt(const Board& board, const std::string& file)
{
    auto* line = dynamic_cast<SerialLine*>(deviceAt(board.path(file)));
    if (!line)
        fatal(file + " is no serial line");
    return *line;
}

Node& fitWaitableNode(const Board& board, const std::string& file)
{
    // Only the FIFO itself is needed, so the descriptor is closed at once; feed() opens its own.
    close(openFifo(board.path(file)));
    return board.node(file);
}

void feed(const Board& board, const std::string& file, ByteView bytes)
{
    const int fd = SIM_REAL(open, "open64")(board.path(file).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC, 0);
    require(fd >= 0 && SIM_REAL(write, "write")(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
            "feed " + file);
    // A FIFO drops its contents when its last descriptor closes, so something else must have the
    // node open for the bytes to survive this.
    close(fd);
}

} // namespace sim

using namespace sim;

int tcgetattr(int fd, termios* settings) noexcept
{
    // The model returns 0 or a negative error number, which withErrno passes on to the caller.
    if (SerialLine* line = lineOf(fd))
        return withErrno(line->getAttributes(*settings));
    return SIM_REAL(tcgetattr, "tcgetattr")(fd, settings);
}

int tcsetattr(int fd, int when, const termios* settings) noexcept
{
    if (SerialLine* line = lineOf(fd))
        return withErrno(line->setAttributes(fd, when, *settings));
    return SIM_REAL(tcsetattr, "tcsetattr")(fd, when, settings);
}

int tcflush(int fd, int queue) noexcept
{
    if (SerialLine* line = lineOf(fd))
        return withErrno(line->flush(fd, queue));
    return SIM_REAL(tcflush, "tcflush")(fd, queue);
}

// Without noexcept, unlike its neighbours, because the C library declares tcdrain as a
// cancellation point.
int tcdrain(int fd)
{
    if (SerialLine* line = lineOf(fd))
        return withErrno(line->drain());
    return SIM_REAL(tcdrain, "tcdrain")(fd);
}

int tcflow(int fd, int action) noexcept
{
    if (SerialLine* line = lineOf(fd))
        return withErrno(line->flow(action));
    return SIM_REAL(tcflow, "tcflow")(fd, action);
}
