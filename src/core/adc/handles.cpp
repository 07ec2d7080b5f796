// The analog channels' shared handles: one for each channel, counted, and the module's lock around them.
#include "core/adc/adc.h"

#include "base/counted.h"
#include "base/sync.h"

using namespace kel;
using namespace kel::adc;

namespace {

constinit Mutex mutex;

/// A handle is a row of the module's public table, with its count in its third word and no private data, so it has no
/// slots for `Counted`; the module lock guards every count.
constexpr CountPolicy kHandleCounts{};

References<kHandleCounts> holdersOf(AdcHandle& handle)
{
    return References<kHandleCounts>{handle.refCount};
}

struct Functions {
    uint32_t type;
    AdcReadFunc getState;
    AdcReadFunc getChValue;
};

Functions functionsOf(uint32_t id)
{
    if (gAdcModObj.channels) {
        const AdcChnCfg& record = gAdcModObj.channels[id];
        if (record.type != ADC_TYPE_MCU)
            return {record.type, KEL_adcGetStateSoc, KEL_adcGetValueSoc};
        return {ADC_TYPE_MCU, record.byNotify ? KEL_adcGetStateMcuByNotify : KEL_adcGetStateMcu, KEL_adcGetValueSoc};
    }
    // Without the ADC device's records a micro-controller's channel can only be asked by command.
    const LdrCfgEntry& entry = gAdcModObj.ldrCfgs->entries[id];
    constexpr uint32_t kTypeByKind[] = {0, 3, ADC_TYPE_ANY_CHANNEL, ADC_TYPE_MCU};
    uint32_t type = entry.kind < std::size(kTypeByKind) ? kTypeByKind[entry.kind] : 0;
    if (entry.kind == 0)
        type = entry.subKind == 1 || entry.subKind == 2 ? 2 : ADC_TYPE_CALIBRATED;
    return {type, type == ADC_TYPE_MCU ? KEL_adcGetStateMcu : KEL_ldrGetState, KEL_ldrGetValue};
}

} // namespace

int KEL_adcInit()
{
    const Lock lock{mutex};
    return setUp();
}

int KEL_adcCreate(const uint32_t* id, AdcHandle** out)
{
    const uint32_t chId = id ? *id : 0;
    const Lock lock{mutex};
    if (!out)
        return KEL_FAIL("phAdc is NULL!\n");
    if (setUp() != 0)
        return KEL_FAIL("adc init err!\n");
    if (chId >= gAdcModObj.channelCount)
        return KEL_FAIL("chid %d >= %d\n", chId, gAdcModObj.channelCount);

    AdcHandle& handle = gAdcModObj.handles[chId];
    holdersOf(handle).take([&] {
        const Functions functions = functionsOf(chId);
        handle = {
            .chId = chId, .type = functions.type, .getState = functions.getState, .getChValue = functions.getChValue};
        return 0;
    });
    *out = &handle;
    return 0;
}

int KEL_adcDelete(AdcHandle* handle)
{
    const Lock lock{mutex};
    if (!handle)
        return KEL_FAIL("hAdc is null!\n");
    if (!gAdcModObj.initialised)
        return KEL_FAIL("adc has not been inited!\n");
    if (holdersOf(*handle).drop() == Dropped::TooMany)
        return KEL_FAIL("adc detele err!\n");
    // The module goes with the last handle of any channel.
    for (uint32_t index = 0; index < gAdcModObj.channelCount; ++index) {
        if (holdersOf(gAdcModObj.handles[index]).held() != 0)
            return 0;
    }
    tearDown();
    return 0;
}

int KEL_adcGetType(AdcHandle* handle, uint32_t* type)
{
    if (!handle)
        return KEL_FAIL("hAdc is NULL!\n");
    if (!type)
        return KEL_FAIL("pType is NULL!\n");
    *type = handle->type;
    return 0;
}

int KEL_adcGetChnlInfo(uint32_t* count)
{
    if (!count)
        return KEL_FAIL("pChnlInfo is NULL!\n");
    const Lock lock{mutex};
    if (setUp() != 0)
        return KEL_FAIL("adc init err!\n");
    const bool reported =
        gAdcModObj.channels && gAdcModObj.channelCount > 0 && gAdcModObj.channels[0].reportedCount != 0;
    *count = reported ? gAdcModObj.channels[0].reportedCount : gAdcModObj.channelCount;
    return 0;
}
