// The beeper. A plain one sounds while the library switches it on and off at the tone's frequency; a PWM one makes
// the tone itself.
#include "base/log.h"

#include <kel/misc.h>
#include <kel/system.h>

#include <osa.h>

#include <sys/select.h>

using namespace kel;

namespace {

constexpr uint32_t KEM_MISC_IOCSET_BEEP = 0xc0044d0d;

/// The switching record of the beeper's request.
struct BeepSwitch {
    uint32_t on;
    uint32_t reserved;
    uint32_t frequency; ///< Hz; the PWM beeper's tone.
};

static_assert(sizeof(BeepSwitch) == 12);

int switchBeeper(uint32_t on, uint32_t frequency = 0)
{
    BeepSwitch record{.on = on, .reserved = 0, .frequency = frequency};
    return KEL_miscIoctl(KEM_MISC_IOCSET_BEEP, &record);
}

/// A wait without descriptors: the library's other modules are not held up by a signal that ends a sleep.
void waitMs(unsigned milliseconds)
{
    timeval timeout{.tv_sec = static_cast<time_t>(milliseconds / 1000),
                    .tv_usec = static_cast<suseconds_t>(milliseconds % 1000 * 1000)};
    select(0, nullptr, nullptr, nullptr, &timeout);
}

int switchLogged(uint32_t on)
{
    const int result = switchBeeper(on);
    if (result != 0) {
        KEL_INFO("Fail to set beep\n");
        return -1;
    }
    return 0;
}

int squareWave(unsigned frequency, unsigned duration)
{
    const unsigned half = frequency == 0 || 500 / frequency == 0 ? 1 : 500 / frequency;
    uint64_t elapsed = 0;
    for (bool on = true;; on = !on) {
        const int switched = switchLogged(on ? 1 : 0);
        waitMs(half);
        elapsed += half;
        if (elapsed > duration)
            return on ? switchLogged(0) : switched;
    }
}

} // namespace

int beep_on()
{
    return switchLogged(1);
}

int beep_off()
{
    return switchLogged(0);
}

int beep(unsigned frequency, unsigned duration)
{
    return squareWave(frequency, duration);
}

int System_beep(SystemWrapper* thiz, unsigned frequency, unsigned duration)
{
    if (!thiz)
        return KEL_FAIL("para: thiz  is NULL\n");
    return squareWave(frequency, duration);
}

int System_beepPwm(SystemWrapper* /*thiz*/, unsigned frequency, unsigned duration)
{
    const auto switched = [frequency](uint32_t on) {
        if (switchBeeper(on, frequency) == 0)
            return true;
        KEL_ERROR_BARE("Fail to set beep PWM parpams\n");
        return false;
    };
    // The beeper is switched off also after a refused start: a driver that half took it must not leave it sounding.
    const bool sounded = switched(1);
    waitMs(duration);
    const bool silenced = switched(0);
    return sounded && silenced ? 0 : -1;
}
