#include "bench/figure.h"

#include "sim/motion/ptz_boards.h"

#include <kel/motor_ptz.h>
#include <kel/video_input.h>

#include <bnd.h>
#include <osa.h>

#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace sim;

namespace {

/// A controller's location query to the motor dome through KEL_ptzWrite, and the read of its 12-byte reply. The
/// reference makes the same status request of the head's driver, asks the motor process (in a process of its own)
/// for the lens status on a channel of its own, writes the same log line and copies the reply.
void measureLocationQuery(bench::State& state)
{
    const Board board = motorDome();
    board.boot();
    VideoInputDesc desc{};
    VideoInput* input = nullptr;
    require(createVideoInput(&desc, &input) == 0, "create channel 0's video input");
    const PtzDesc ptzDesc{};
    PtzHandle ptz = nullptr;
    require(KEL_ptzCreate(&ptzDesc, &ptz) == 0, "create the motor PTZ");
    const int head = open(kMotorPtzNode, O_RDWR);
    BND_Handle own = nullptr;
    require(head >= 0 && BND_open(kMotorBinder, &own) == 0, "open the head and the motor process's channel");

    uint8_t query[] = {0x3f, 0x01, 0x09, 0x05, 0x00};
    uint8_t reply[PTZ_REPLY_MAX_LEN] = {};
    const bench::Work askAndRead = [&] {
        PtzData frame{query, sizeof query};
        PtzData answer{reply, sizeof reply};
        if (KEL_ptzWrite(ptz, &frame) != 0 || KEL_ptzRead(ptz, &answer) != 0 || answer.len != sizeof reply)
            fatal("the location query was not answered");
    };
    askAndRead();
    bench::requireNoAllocation(askAndRead);
    bench::compare(state, 1000, askAndRead, [&] {
        uint32_t status[32] = {};
        if (ioctl(head, kPtzGetStatus, status) != 0)
            fatal("the status request failed");
        constexpr uint32_t kLensStatus = 258;
        uint8_t message[84] = {};
        std::memcpy(message + 4, &kLensStatus, sizeof kLensStatus);
        BndXfer xfer{.flags = BND_FLAG_REPLY, .size = sizeof message, .length = sizeof message, .buffer = message};
        if (BND_put(own, &xfer, 10000) != 0 || BND_get(own, &xfer, 10000) != 0)
            fatal("the lens status was not read");
        bench::logLine(bench::kInfo, "angleX = %d, angleY = %d\n", int(status[0]), int(status[1]));
        std::memcpy(reply, message + 8, sizeof reply);
    });
    close(head);
}

const bench::Figure locationQueryFigure{"ptz-query", 1.2, measureLocationQuery};

} // namespace
