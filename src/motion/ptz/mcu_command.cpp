#include "motion/ptz/mcu_command.h"

#include <cstring>

namespace kel::dome {

static_assert(sizeof(PtzCmdRecord) == 648 && kParamsAt == 16 && kAnswerAt == 272);

PtzCmdRecord commandRecord(const McuCommand& command, const void* params)
{
    PtzCmdRecord record{};
    record.command = command.command;
    record.answerWanted = command.answerWanted ? 1 : 0;
    record.timeoutMs = command.timeoutMs;
    if (params && command.params.size != 0)
        memcpy(reinterpret_cast<uint8_t*>(&record) + command.params.at, params, command.params.size);
    return record;
}

int sendRecord(ViscaCommHandle* channel, PtzCmdRecord& record, SendFailure failure, Caller caller)
{
    const int result = KEL_commViscaSend(channel, &record);
    if (result == 0)
        return 0;
    switch (failure) {
    case SendFailure::WithCommand:
        logError(caller, "KEL_commViscaSend fail, cmd=%d ret=%d\n", static_cast<int>(record.command), result);
        break;
    case SendFailure::CodeOnly:
        logError(caller, "KEL_commViscaSend fail, ret=%d\n", result);
        break;
    case SendFailure::Silent:
        break;
    }
    return result;
}

int sendCommand(ViscaCommHandle* channel, const McuCommand& command, const void* params, void* answer,
                SendFailure failure, Caller caller)
{
    PtzCmdRecord record = commandRecord(command, params);
    const int result = sendRecord(channel, record, failure, caller);
    if (answer && command.answer.size != 0 && (result == 0 || command.answerOnFailure))
        memcpy(answer, reinterpret_cast<const uint8_t*>(&record) + command.answer.at, command.answer.size);
    return result;
}

} // namespace kel::dome
