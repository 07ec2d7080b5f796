#include "bench/figure.h"

#include "sim/peripherals/wifi_module.h"

#include <kel/wifi_collector.h>

#include <osa.h>

#include <zlib.h>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace sim;

namespace {

constexpr char kReferenceNode[] = "/dev/usbcdev-reference";
constexpr size_t kRecords = 100;
constexpr size_t kMacRecord = 172;
constexpr size_t kMacWords = 7;
constexpr uint32_t kTakeFull = 0x80047501;
constexpr uint32_t kPutEmpty = 0x80047502;

Bytes hundredDevices()
{
    Bytes payload;
    for (uint32_t i = 0; i < kRecords; ++i) {
        Record body{kMacRecord};
        body.put(0, wireWords({i, 1, 2, 3, 4, 5, 6})).text(28, "a4:4e:5d:5c:00:01").text(64, "device");
        const Bytes record = join({wireWords({0x4D414300}), body});
        payload.insert(payload.end(), record.begin(), record.end());
    }
    return wifiPacket(1, payload);
}

/// What the receive thread must do for a packet, done on a thread of the same priority on a driver of its own: the
/// take, the CRC of the payload, the swaps and the copies into a ring under a lock, and the give-back. Both threads
/// wake for each packet alike, so the figure is what the library adds to the work.
class BareWork {
public:
    explicit BareWork(const Board& board)
        : fd_{open(board.path(kReferenceNode).c_str(), O_RDWR | O_CLOEXEC)},
          region_{static_cast<uint8_t*>(mmap(nullptr, UsbPipeDriver::kRegionSize, PROT_READ | PROT_WRITE, MAP_SHARED,
                                             fd_, UsbPipeDriver::kRegionAt[0]))}
    {
        require(fd_ >= 0 && region_ != MAP_FAILED, "open and map the reference driver");
    }

    void handle()
    {
        uint32_t taken[10] = {19, 0, 0, 0, 0, 0xFFFFFFFF};
        if (ioctl(fd_, kTakeFull, taken) != 0)
            fatal("take a buffer");
        const uint8_t* packet = region_ + taken[2];
        uint32_t header[4];
        memcpy(header, packet, sizeof header);
        const uint32_t length = ntohl(header[2]);
        {
            const std::lock_guard lock{mutex_};
            if (crc32(0, packet + 16, length) != ntohl(header[3]))
                fatal("the CRC");
            for (uint32_t at = 0; at + 4 + kMacRecord <= length; at += 4 + kMacRecord) {
                uint8_t* slot = ring_[next_++ % std::size(ring_)];
                memcpy(slot, packet + 16 + at + 4, kMacRecord);
                for (size_t word = 0; word < kMacWords; ++word) {
                    uint32_t value;
                    memcpy(&value, slot + 4 * word, 4);
                    value = ntohl(value);
                    memcpy(slot + 4 * word, &value, 4);
                }
            }
        }
        uint32_t empty[10] = {19, 0x1A2B3C4D, taken[2], 0, taken[4], 0xFFFFFFFF, taken[6], taken[7]};
        if (ioctl(fd_, kPutEmpty, empty) != 0)
            fatal("give the buffer back");
    }

private:
    int fd_;
    uint8_t* region_;
    std::mutex mutex_;
    uint8_t ring_[800][kMacRecord];
    size_t next_ = 0;
};

/// A packet of 100 MAC records through the receive thread, from the module's send to the driver's give-back.
void measureReceive(bench::State& state)
{
    const Board board = *Board::named("wifi-camera");
    UsbPipeDriver& driver = usbPipeDriverOf(board);
    UsbPipeDriver& reference = fitUsbPipeDriver(board, kReferenceNode);
    board.boot();
    require(KEL_WifiCollectInit() == 0, "start the collector");
    const Bytes packet = hundredDevices();
    // It runs until the process ends.
    auto* bare = new BareWork(board);

    const OSA_ThrAttrs attrs{"bareReceive", OSA_SCHED_OTHER, OSA_thrGetMinPri(OSA_SCHED_OTHER)};
    require(OSA_thrCreate(
                &attrs,
                [](void* work) {
                    for (;;)
                        static_cast<BareWork*>(work)->handle();
                    return 0;
                },
                bare, nullptr) == 0,
            "start the bare receive thread");

    const bench::Work receive = [&] {
        driver.send(packet);
        driver.waitGivenBack();
    };
    const bench::Work reference_ = [&] {
        reference.send(packet);
        reference.waitGivenBack();
    };
    receive();
    bench::requireNoAllocationAnywhere([&] {
        for (int i = 0; i < 20; ++i)
            receive();
    });
    bench::compare(state, 100, receive, reference_);
    std::vector<WifiDevMacInfo> table(WIFI_MAC_RECORDS);
    uint32_t count = 0;
    require(KEL_getWifiDevMacInfo(table.data(), &count) == 0 && count == 800, "find the records in the ring");
}

const bench::Figure receiveFigure{"wifi-receive", 1.25, measureReceive};

} // namespace
