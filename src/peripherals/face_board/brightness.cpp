// The door station's ambient brightness, kept by a thread of its own from the light sensor or, without one, from the
// scene brightness that the ISP reports for channel 0.
#include "base/bytes.h"
#include "base/log.h"
#include "base/sync.h"
#include "peripherals/face_board/object.h"

#include <kel/video_input.h>

#include <osa.h>

#include <atomic>
#include <cstdlib>
#include <optional>

using namespace kel;
using namespace kel::faceboard;

namespace {

constexpr uint32_t kPassMs = 100;
constexpr uint32_t kLightSensor = 4;
/// Byte 29 of the lighting capabilities: the ISP switches the light type itself.
constexpr size_t kAutoTypeSwitchAt = 29;
/// A step of at most this much is taken at once.
constexpr int kSmallStep = 2;
/// A larger step is taken once this many fresh samples agree.
constexpr int kSamples = 19;

constinit std::atomic<bool> threadStarted = false;

/// The scene brightness, or nothing after logging why.
std::optional<uint8_t> sceneBrightness(Caller caller = {"FACEBOARD_getBrightness"})
{
    VideoInput* input = nullptr;
    if (KEL_getVideoinDev(&input) < 0 || !input) {
        logError(caller, "Fail to get VideoInputDev!\n");
        return std::nullopt;
    }
    VideoInStatus status{};
    if (!input->getStatus || input->getStatus(input, &status) != 0) {
        logError(caller, "Fail to get status!\n");
        return std::nullopt;
    }
    return status.block[0];
}

/// True when the ISP switches the light type itself, and so has no need of the brightness.
bool lightTypeSwitchesItself()
{
    VideoInput* input = nullptr;
    if (KEL_getVideoinDev(&input) < 0 || !input || !input->getLightingControlCaps)
        return false;
    // Zeroed, so that its block pointers ask for no blocks.
    LightingControlCaps caps{};
    if (input->getLightingControlCaps(input, &caps) != 0)
        return false;
    const uint8_t autoSwitch = reinterpret_cast<const uint8_t*>(&caps)[kAutoTypeSwitchAt];
    if (autoSwitch == 0)
        return false;
    KEL_INFO("lightAutoTypeSwitch is :%d exit getBrightness\n", autoSwitch);
    return true;
}

[[noreturn]] void followLightSensor(AdcHandle* sensor, Caller caller = {"FACEBOARD_getBrightness"})
{
    for (;; OSA_msleep(kPassMs)) {
        uint32_t reading = 0;
        if (KEL_adcGetState(sensor, &reading) != 0) {
            logError(caller, "get LDR ADC state failed, use value:%d\n", 0);
            setBrightness(0);
            continue;
        }
        setBrightness(saturate<uint32_t>(reading / 4294967295.0 * 100));
    }
}

/// Takes a large step only once the scene has settled on it: 19 samples, then 20 fresh ones that all agree.
void settle(uint32_t& previous)
{
    std::optional<uint8_t> last;
    for (int taken = 0; taken < kSamples; ++taken) {
        if (!(last = sceneBrightness()))
            return;
    }
    std::optional<uint8_t> before = sceneBrightness();
    if (!before)
        return;
    int equal = 0;
    for (int taken = 0; taken < kSamples; ++taken) {
        const std::optional<uint8_t> sample = sceneBrightness();
        if (!sample)
            return;
        equal += *sample == *before ? 1 : 0;
        before = sample;
    }
    if (equal == kSamples) {
        setBrightness(*last);
        previous = 0;
    }
}

[[noreturn]] void followScene()
{
    uint32_t previous = 0;
    for (;; OSA_msleep(kPassMs)) {
        const std::optional<uint8_t> sample = sceneBrightness();
        if (!sample)
            continue;
        const uint32_t brightness = *sample;
        if (previous == 0 || std::abs(static_cast<int>(brightness) - static_cast<int>(previous)) <= kSmallStep) {
            previous = brightness;
            setBrightness(brightness);
            continue;
        }
        settle(previous);
    }
}

int FACEBOARD_getBrightness(void*)
{
    if (lightTypeSwitchesItself())
        return 0;
    AdcHandle* sensor = nullptr;
    if (FACEBOARD_findLDR(&sensor) == 0)
        followLightSensor(sensor);
    followScene();
}

} // namespace

int FACEBOARD_findLDR(AdcHandle** handle)
{
    if (!handle)
        return OSA_EFAIL;
    uint32_t count = 0;
    if (KEL_adcGetChnlInfo(&count) != 0)
        return OSA_EFAIL;
    AdcHandle* found = nullptr;
    for (uint32_t channel = 0; channel < count; ++channel) {
        AdcHandle* each = nullptr;
        if (KEL_adcCreate(&channel, &each) != 0)
            continue;
        uint32_t type = 0;
        if (!found && KEL_adcGetType(each, &type) == 0 && type == kLightSensor)
            found = each;
        else
            KEL_adcDelete(each);
    }
    if (!found)
        return OSA_EFAIL;
    *handle = found;
    return 0;
}

namespace kel::faceboard {

void startBrightnessThread(Caller caller)
{
    // The thread serves the whole process, whichever face board started it.
    if (threadStarted.exchange(true))
        return;
    const OSA_ThrAttrs attrs = atLowestPriority("kel_FBGetBright_thr");
    if (OSA_thrCreate(&attrs, FACEBOARD_getBrightness, nullptr, nullptr) != 0) {
        threadStarted = false;
        logError(caller, "Fail to create KEL_brighnessThread!\n");
        return;
    }
    KEL_INFO("brighnessThread create ok\n");
}

} // namespace kel::faceboard
