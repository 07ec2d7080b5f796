#include "bench/figure.h"
#include "sim/peripherals/usb_finger.h"

#include <kel/fingerprint_usb.h>

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace sim;

namespace {

constexpr int kNoFinger = -2;

/// One pass of the wait for a finger on the USB module: 803 and its 21-byte answer, with no finger on the sensor.
/// The reference runs the same two SG_IO requests on a descriptor of its own, with the packet, its checksum and both
/// headers made beforehand.
void measurePoll(bench::State& state)
{
    const Board board = *Board::named("door-station");
    board.part<UsbFingerModule>().placeFinger(0);
    board.boot();
    const FingerDevInfo info{.kind = FINGER_KIND_USB,
                             .type = FINGER_TYPE_BR6211,
                             .readMode = 0,
                             .mcuType = 0,
                             .mcuIndex = 0,
                             .reserved = {}};
    const int desc = 0;
    QX_PAL_FingerPrint* finger = nullptr;
    require(createFingerPrintBR6211(&desc, &finger, &info) == 0, "create the fingerprint object");
    const int fd = open(UsbFingerModule::kModuleNode, O_RDWR);
    require(fd >= 0, "open the module's node");

    Bytes request = UsbFingerModule::packet(803, hex("00"));
    uint8_t answer[21] = {};
    uint8_t sense[16] = {};
    uint8_t sendBlock[6] = {0x86};
    uint8_t fetchBlock[6] = {0x85};
    const auto header = [&](int direction, uint8_t* block, uint8_t* data, uint32_t length) {
        sg_io_hdr made{};
        made.interface_id = 'S';
        made.dxfer_direction = direction;
        made.cmd_len = 6;
        made.mx_sb_len = sizeof sense;
        made.dxfer_len = length;
        made.dxferp = data;
        made.cmdp = block;
        made.sbp = sense;
        made.timeout = 4000;
        made.flags = 2;
        return made;
    };
    sg_io_hdr send = header(SG_DXFER_TO_DEV, sendBlock, request.data(), uint32_t(request.size()));
    sg_io_hdr fetch = header(SG_DXFER_FROM_DEV, fetchBlock, answer, sizeof answer);
    const auto poll = [&] {
        if (finger->isFingerPresent(finger) != kNoFinger)
            fatal("the module saw a finger");
    };
    bench::requireNoAllocation(poll);

    bench::compare(state, 2000, poll, [&] {
        if (ioctl(fd, SG_IO, &send) != 0 || ioctl(fd, SG_IO, &fetch) != 0 || answer[17] != 4)
            fatal("the direct exchange failed");
    });
    close(fd);
    finger->release(finger);
}

const bench::Figure pollFigure{"finger-poll", 1.2, measurePoll};

} // namespace
