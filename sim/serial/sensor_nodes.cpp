/*
 * Models two sensor nodes that accept upgrade requests and firmware writes. Their constructors
 * register the requests, and writes are journalled unless the node has been told to refuse them.
 * The ultrasonic sensor also answers: a write queues the reply's bytes with a due time, and a read
 * hands out those whose time has come. One mutex guards its settings and queue, and it is released
 * while a read sleeps or a reply runs.
 */
#include "sim/serial/sensor_nodes.h"

#include "sim/clock.h"

#include <algorithm>

namespace sim {
namespace {

// The requests that open and close an upgrade of the sensor's firmware; they take a value.
constexpr uint32_t kIBeaconUpgradeStart = 0xc0045503;
constexpr uint32_t kIBeaconUpgradeEnd = 0xc0045505;
constexpr uint32_t kUltrasonicUpgradeStart = 0xc0045502;
// The same number as the iBeacon's start request: the node that receives it decides what it means.
constexpr uint32_t kUltrasonicUpgradeEnd = 0xc0045503;

} // namespace

IBeaconRadio::IBeaconRadio()
{
    onValue(kIBeaconUpgradeStart);
    onValue(kIBeaconUpgradeEnd);
}

IBeaconRadio& IBeaconRadio::refuseWrites(bool refuse)
{
    *refusesWrites_ = refuse;
    return *this;
}

ssize_t IBeaconRadio::write(int /*fd*/, ByteView from)
{
    if (*refusesWrites_)
        return -EIO;
    // Reached only by accepted writes, so a refused one leaves no trace in the journal.
    wire_.append(0, from);
    return static_cast<ssize_t>(from.size());
}

IBeaconRadio& fitIBeacon(const Board& board)
{
    return board.attach<IBeaconRadio>(kIBeaconNode);
}

UltrasonicSensor::UltrasonicSensor()
{
    onValue(kUltrasonicUpgradeStart);
    onValue(kUltrasonicUpgradeEnd);
}

UltrasonicSensor& UltrasonicSensor::onReceive(Reply reply, uint32_t delayMs)
{
    const std::lock_guard lock{mutex_};
    reply_ = std::move(reply);
    delayMs_ = delayMs;
    return *this;
}

UltrasonicSensor& UltrasonicSensor::refuseWrites(bool refuse)
{
    const std::lock_guard lock{mutex_};
    refusesWrites_ = refuse;
    return *this;
}

UltrasonicSensor& UltrasonicSensor::readWait(uint32_t milliseconds)
{
    const std::lock_guard lock{mutex_};
    readWaitMs_ = milliseconds;
    return *this;
}

void UltrasonicSensor::send(ByteView bytes, uint32_t afterMs)
{
    // All the bytes of one call fall due together. The queue keeps the order of the calls, so
    // bytes sent later with a shorter delay still wait behind those in front.
    const uint64_t at = nowMs() + afterMs;
    const std::lock_guard lock{mutex_};
    for (const uint8_t byte : bytes)
        input_.push_back({at, byte});
}

void UltrasonicSensor::forget()
{
    const std::lock_guard lock{mutex_};
    input_.clear();
}

ssize_t UltrasonicSensor::read(int /*fd*/, std::span<uint8_t> into)
{
    std::unique_lock lock{mutex_};
    const uint64_t now = nowMs();
    const uint64_t due = input_.empty() ? UINT64_MAX : input_.front().atMs;
    // The driver waits this long for the first byte.
    const uint64_t until = std::min(due, now + readWaitMs_);
    if (until > now) {
        // Released for the sleep, so that a write or send() can queue bytes meanwhile. They do not
        // shorten a sleep that has begun.
        lock.unlock();
        sleepMs(static_cast<uint32_t>(until - now));
        lock.lock();
    }
    // The clock is read again, as time has passed. With a wait of 20 ms at 1000, a byte due at
    // 1010 is returned then, while one due at 1050 makes the read return 0 at 1020.
    const uint64_t then = nowMs();
    size_t count = 0;
    while (count < into.size() && !input_.empty() && input_.front().atMs <= then) {
        into[count++] = input_.front().byte;
        input_.pop_front();
    }
    return static_cast<ssize_t>(count);
}

ssize_t UltrasonicSensor::write(int /*fd*/, ByteView from)
{
    Reply reply;
    uint32_t delayMs = 0;
    {
        const std::lock_guard lock{mutex_};
        if (refusesWrites_)
            return -EIO;
        // Copied out so that the reply runs unlocked: send() takes the same mutex, which is not
        // recursive, and would deadlock.
        reply = reply_;
        delayMs = delayMs_;
    }
    wire_.append(0, from);
    if (reply)
        send(reply(from), delayMs);
    return static_cast<ssize_t>(from.size());
}

UltrasonicSensor& fitUltrasonic(const Board& board)
{
    return board.attach<UltrasonicSensor>(kUltrasonicNode);
}

} // namespace sim
