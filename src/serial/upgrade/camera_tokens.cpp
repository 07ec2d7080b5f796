// The camera module's tokens as they come over the line. Every wait for one is bounded.
#include "serial/upgrade/camera_tokens.h"

#include <osa.h>

namespace kel::camera {

namespace {

constexpr char kTokenStart = '~';
constexpr int kTokenMisses = 5;
constexpr int kDropsPerMiss = 4;

} // namespace

CommPort* modulePort(Caller caller)
{
    if (!gCommUpMcu.port)
        logError(caller, "commPort is NULL, upgrade not prepared\n");
    return gCommUpMcu.port;
}

Token readToken(CommPort& port)
{
    Token received{};
    size_t got = 0;
    int misses = 0;
    int dropped = 0;
    while (got < received.size() && misses < kTokenMisses) {
        const int byte = upgrade::readByte(port);
        if (byte < 0) {
            ++misses;
            OSA_msleep(kTokenMissMs);
            continue;
        }
        KEL_INFO("%x\n", static_cast<unsigned>(byte));
        if (got == 0 && byte != kTokenStart) {
            // Noise before a token is passed over, but a line that only babbles ends the wait too.
            if (++dropped % kDropsPerMiss == 0)
                ++misses;
            continue;
        }
        received[got++] = static_cast<char>(byte);
    }
    return received;
}

} // namespace kel::camera
