// The peripheral object of a dome whose head has no micro-controller: the heaters on the misc node's heater line,
// the main chip's temperature sensor and ADC, and the smart-IR light values. The window heater is driven as a slow
// PWM by a thread of its own.
#include "base/sync.h"
#include "core/product_settings.h"
#include "motion/ptz/peripheral.h"
#include "unbuilt.h"

#include <kel/adc.h>
#include <kel/lamps.h>
#include <kel/misc.h>
#include <kel/product.h>

#include <osa.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>

using namespace kel;
using namespace kel::peripheral;

namespace {

/// The misc node's line switch, and the line of the window heater.
constexpr unsigned KEM_MISC_IOCSET_LINE = 0xc0044d49;
constexpr uint32_t kHeaterLine = 23;
struct LineSwitch {
    uint32_t line;
    uint32_t on;
};

/// One PWM period is 101 steps of 100 ms: the heater is on for steps 0 to the duty.
constexpr uint32_t kStepMs = 100;
constexpr uint8_t kLastStep = 100;

struct WindowHeater {
    /// The setter writes it and the thread reads it at each step: a byte store is the whole hand-over.
    std::atomic<uint8_t> duty{0};
    OSA_ThrHandle thread = nullptr;
    uint8_t step = 0;
    uint8_t lastOutput = 0;
};

constinit WindowHeater gHeater;

int switchHeater(bool on)
{
    LineSwitch request{kHeaterLine, on ? 1U : 0U};
    return KEL_miscIoctl(KEM_MISC_IOCSET_LINE, &request);
}

/// Only the products with the heater line may switch it.
int checkProduct(Caller caller)
{
    const char* name = nullptr;
    if (KEL_productGetName(&name) != 0 || !name) {
        logWarning(caller, "Failed to get product name!\n");
        name = "";
    }
    const std::string_view product{name};
    if (std::ranges::none_of(settings::kWindowHeaterModels, [product](const char* model) { return product == model; }))
        return fail(caller, "wrong productName!\n");
    return 0;
}

int KEL_heaterDemistThr(void*)
{
    if (checkProduct({}) != 0)
        return OSA_EFAIL;
    gHeater.step = 0;
    for (uint8_t duty; (duty = gHeater.duty.load(std::memory_order_relaxed)) != 0;) {
        const uint8_t wanted = gHeater.step <= duty ? 1 : 0;
        if (gHeater.step == 0 || wanted != gHeater.lastOutput) {
            if (const int result = switchHeater(wanted != 0); result != 0)
                KEL_ERROR("KEL_heaterDemistThr,KEL_miscIoctl fail ret=%d\n", result);
            gHeater.lastOutput = wanted;
        }
        OSA_msleep(kStepMs);
        gHeater.step = gHeater.step == kLastStep ? 0 : gHeater.step + 1;
    }
    return 0;
}

int Priph_setPtzHeaterParamNoMCU(Peripheral*, const PeriphHeaterParam* param)
{
    if (!param)
        return KEL_FAIL("para is NULL\n");
    if (checkProduct({}) != 0)
        return OSA_EFAIL;
    return switchHeater(param->on == 1);
}

int Priph_setWindowHeaterParamNoMCU(Peripheral*, const PeriphWindowHeater* param)
{
    if (!param)
        return KEL_FAIL("para is NULL\n");
    const uint8_t percent = param->percent;
    gHeater.duty.store(percent, std::memory_order_relaxed);
    KEL_INFO("window_heat_percent:%d\n", percent);
    if (checkProduct({}) != 0)
        return OSA_EFAIL;
    if (percent != 0) {
        if (gHeater.thread)
            return 0;
        const OSA_ThrAttrs attrs = atLowestPriority("KEL_heaterDemistThr");
        if (const int result = OSA_thrCreate(&attrs, KEL_heaterDemistThr, nullptr, &gHeater.thread); result != 0) {
            gHeater.thread = nullptr;
            KEL_ERROR("Fail to create KEL_heaterDemistThr!\n");
            return result;
        }
        KEL_INFO("Create KEL_heaterDemistThr ok!\n");
        return 0;
    }
    // The thread switches the line on at the start of each period, so it must have ended before the line goes off.
    if (gHeater.thread) {
        if (const int result = OSA_thrJoin(std::exchange(gHeater.thread, nullptr)); result != 0) {
            KEL_ERROR("Fail to delete KEL_heaterDemistThr!\n");
            return result;
        }
        KEL_INFO("Delete thr KEL_heaterDemistThr ok!\n");
    }
    const int result = switchHeater(false);
    KEL_INFO("heater closed by OldHeater!\n");
    return result;
}

int Priph_getTemperatureValueNoMCU(Peripheral*, int32_t* temperature)
{
    if (!temperature)
        return KEL_FAIL("para is NULL\n");
    void* sensor = nullptr;
    if (const int result = unbuilt::KEL_tempCreate(nullptr, &sensor); result != 0)
        return result;
    const int result = sampleTemperature(sensor, *temperature);
    unbuilt::KEL_tempDelete(sensor);
    return result;
}

int Priph_getAdcValueNoMCU(Peripheral*, PeriphAdcValue* value)
{
    if (!value)
        return KEL_FAIL("para is NULL\n");
    const uint32_t channel = 0;
    AdcHandle* adc = nullptr;
    if (KEL_adcCreate(&channel, &adc) != 0 || !adc)
        return OSA_EFAIL;
    const int result = KEL_adcGetState(adc, &value->value);
    if (result == 0)
        KEL_INFO("In Priph_getAdcValue, the ADC value is %d \n ", static_cast<int>(value->value));
    const int deleted = KEL_adcDelete(adc);
    return result == 0 && deleted == 0 ? 0 : OSA_EFAIL;
}

int Priph_getLightValueNoMCU(Peripheral*, PeriphLightValue* value)
{
    if (!value)
        return KEL_FAIL("para is NULL\n");
    uint16_t stored[3]{};
    KEL_smartIrGetLightValue(stored);
    value->nearLight = stored[0];
    value->nextLight = stored[2];
    value->thirdLight = stored[1];
    return 0;
}

} // namespace

void kel::peripheral::fillLocalSlots(Peripheral& object)
{
    object.setPtzHeaterParam = Priph_setPtzHeaterParamNoMCU;
    object.getTemperatureValue = Priph_getTemperatureValueNoMCU;
    object.getAdcValue = Priph_getAdcValueNoMCU;
    object.getLightValue = Priph_getLightValueNoMCU;
    object.setWindowHeaterParam = Priph_setWindowHeaterParamNoMCU;
}
