// A speed dome's alarm terminals, which sit on the main board or on the dome's micro-controller behind the PTZ-control
// process.
#include "base/log.h"
#include "core/product_settings.h"

#include <kel/face_board.h>
#include <kel/peripheral_desc.h>
#include <kel/product.h>
#include <kel/ptz_state.h>

#include <osa.h>

#include <cstring>

using namespace kel;

namespace {

/// The dome micro-controller's command that sets the outputs. The PTZ-control process does not answer it.
constexpr uint32_t kWriteAlarmCommand = 109;
constexpr int32_t kWriteTimeoutMs = 20000;
constexpr int kReadTimeoutMs = 10000;

} // namespace

int SDMCU_getAlarmIOType()
{
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    KEL_getPeripheralAlarm(&inputs, &outputs);
    const char* name = nullptr;
    const bool named = KEL_productGetName(&name) == 0 && name;
    if (!named)
        KEL_WARN("Failed to get product name!\n");

    int type = ALARM_IO_ON_DOME_MCU;
    if (inputs == 0 && outputs == 0) {
        FaceboardCfg* cfg = nullptr;
        type = KEL_getKEMFacebdCfg(&cfg) == 0 && cfg && (cfg->caps.alarmInputs | cfg->caps.alarmOutputs) != 0
                   ? ALARM_IO_DRIVER_CFG
                   : ALARM_IO_NO_CFG;
    }
    if (named && settings::productIs(settings::kDomeBoardAlarmModels))
        type = ALARM_IO_PRODUCT_CFG;
    return type;
}

int SDMCU_readAlarm(ViscaCommHandle* hViscaComm, uint32_t* record)
{
    if (!hViscaComm || !record)
        return KEL_FAIL("Parameter pData or hViscaComm is NULL!\n");
    return KEL_getAlarmIO(hViscaComm, record, kReadTimeoutMs) == 0 ? 0 : OSA_EFAIL;
}

int SDMCU_writeAlarm(ViscaCommHandle* hViscaComm, uint32_t state)
{
    if (!hViscaComm)
        return KEL_FAIL("Parameter hViscaComm is NULL!\n");
    PtzCmdRecord command{};
    command.command = kWriteAlarmCommand;
    command.timeoutMs = kWriteTimeoutMs;
    memcpy(command.params, &state, sizeof state);
    return KEL_commViscaSend(hViscaComm, &command) == 0 ? 0 : KEL_FAIL("Fail to write alarm!\n");
}
