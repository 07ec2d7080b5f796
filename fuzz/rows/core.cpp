// The board's own nodes: misc, identity, ADC, watchdog.
#include "fuzz/answered.h"

#include <kel/misc.h>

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
}

} // namespace

FUZZ_ROWS(kCoreRows);

const std::initializer_list<fuzz::Row> kCoreRows = {
    {.name = "misc", .board = sim::Board::ipCamera, .answers = NodeRecords, .calls = misc},
};
