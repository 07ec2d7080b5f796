// The board's own nodes: misc, power, ADC; and the events that callers announce.
#include "fuzz/answered.h"
#include "sim/core/analog.h"

#include <kel/adc.h>
#include <kel/event.h>
#include <kel/misc.h>
#include <kel/power.h>

#include <vector>

namespace {

using sim::fuzzed::NodeRecords;

void misc(const sim::Board& /*board*/)
{
    uint32_t state = 0;
    KEL_resetGetState(&state);
    KEL_resetGetStateSvac(&state);
    KEL_Get485Status(fuzz::value(), &state);
    KEL_GetPowerAdapterStatus(&state);
    KEL_GetUsbAdapterStatus(&state);
    TransceiverCtl control{.port = fuzz::value(), .value = fuzz::value()};
    KEL_485SetCtl(&control);
    KEL_ChangeCtl(&control);
    uint32_t count = 0;
    getMiscModuleCount(&count);
    MiscObject_t* object = nullptr;
    const int desc = 0;
    if (createMiscModule(&desc, &object) != 0 || !object)
        return;
    MiscCaps caps{};
    object->GetCaps(object, &caps);
    const uint32_t doorBell = fuzz::value();
    object->SetValue(object, MISC_MODULE_DOOR_BELL, &doorBell);
    object->GetValue(object, static_cast<int>(fuzz::value()), &count);
    object->Release(object);
    // The power lines: every type that the caller may name, with the line's answer from the input.
    PowerOnHandle power = nullptr;
    if (KEL_powerOnCreate(nullptr, &power) != 0 || !power)
        return;
    for (int line = 0; line < 4; ++line) {
        const PowerOnParams params{.value = fuzz::value(), .extra = fuzz::value()};
        KEL_powerOnCtrl(power, fuzz::value() % 262, &params);
    }
    KEL_powerOnDelete(power);
}

/// The SoC's ADC, with a calibrated channel, and the light-sensor device; their counts, descriptions and readings come
/// from the input.
sim::Board adcCamera()
{
    constexpr uint32_t kCalibrated = 4;
    const sim::Board board = sim::Board::ipCamera();
    board.part<sim::Adc>().describe({std::move(sim::Record{64}.u32(20, kCalibrated))});
    board.part<sim::Ldr>().describe({{0, 1}, {1, 0}, {4, 0}});
    return board;
}

void adc(const sim::Board& /*board*/)
{
    constexpr int kHandles = 3;
    uint32_t count = 0;
    KEL_adcGetChnlInfo(&count);
    // The module sets itself up at its first handle and tears down with the last, so each input describes it anew.
    std::vector<AdcHandle*> handles;
    for (int made = 0; made < kHandles; ++made) {
        const uint32_t id = fuzz::value() % (ADC_MAX_CHANNELS + 1);
        AdcHandle* handle = nullptr;
        if (KEL_adcCreate(made == 0 ? nullptr : &id, &handle) == 0 && handle)
            handles.push_back(handle);
    }
    for (AdcHandle* handle : handles) {
        uint32_t state = 0;
        uint32_t value[2] = {0, fuzz::value() % ADC_MAX_CHANNELS};
        KEL_adcGetState(handle, &state);
        KEL_adcGetChValue(handle, value);
        KEL_adcGetType(handle, &state);
        KEL_adcGetBtnState(handle, &state);
    }
    KEL_adcSetValue(fuzz::value() % (ADC_VALUE_SLOTS + 1), fuzz::value());
    // The reading functions, called as a handle calls them. The library binds at the first call, so no pointer to
    // them is taken before it loads.
    const auto param = [] { return AdcParam{.chId = fuzz::value() % (ADC_MAX_CHANNELS + 1)}; };
    AdcParam read = param();
    KEL_adcGetStateSoc(&read);
    read = param();
    KEL_adcGetValueSoc(&read);
    read = param();
    KEL_ldrGetState(&read);
    read = param();
    KEL_ldrGetValue(&read);
    read = param();
    KEL_adcGetStateMcuByNotify(&read);
    for (AdcHandle* handle : handles)
        KEL_adcDelete(handle);
}

/// Waiters and notifiers of the types, actions and masks that callers give.
void events(const sim::Board& /*board*/)
{
    constexpr int kNotices = 4;
    const WaiterDesc waiting{.needEvent = fuzz::value(), .callback = [](uint32_t /*done*/, void* /*context*/) {}};
    Waiter* waiter = nullptr;
    if (createWaiter(&waiting, &waiter) != 0 || !waiter)
        return;
    WaiterStart(waiter);
    for (int notice = 0; notice < kNotices; ++notice) {
        const NotifierDesc desc{.type = fuzz::value() % (EVENT_TYPE_COUNT + 1)};
        Notifier* notifier = nullptr;
        if (createNotifier(&desc, &notifier) != 0 || !notifier)
            continue;
        NotifierNotify(notifier, fuzz::value() % (EVENT_ACTION_COUNT + 1));
        NotifierRelease(notifier);
    }
    if (fuzz::value() % 2 == 0)
        WaiterStop(waiter);
    WaiterRelease(waiter);
}

} // namespace

FUZZ_ROWS(kCoreRows);

const std::initializer_list<fuzz::Row> kCoreRows = {
    {.name = "misc", .board = sim::Board::ipCamera, .answers = NodeRecords, .calls = misc},
    {.name = "adc", .board = adcCamera, .answers = NodeRecords, .calls = adc},
    {.name = "events", .board = sim::Board::ipCamera, .calls = events},
};
