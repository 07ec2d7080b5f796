// The order in which the modules start and stop. Each finds those that it reads already started: the boot environment
// before everything, the chip count before the identity, the identity before the maps, and the slave's handlers late.
#include "base/log.h"

#include <kel/adapter.h>
#include <kel/alarm_box.h>
#include <kel/backup_boot.h>
#include <kel/boot_env.h>
#include <kel/channel_map.h>
#include <kel/coprocessor.h>
#include <kel/flag_file.h>
#include <kel/flash.h>
#include <kel/fpga.h>
#include <kel/front_panel.h>
#include <kel/lens_link.h>
#include <kel/mcu.h>
#include <kel/misc.h>
#include <kel/net.h>
#include <kel/notify.h>
#include <kel/otp.h>
#include <kel/product.h>
#include <kel/record.h>
#include <kel/reserved_ram.h>
#include <kel/rtc.h>
#include <kel/sem_lock.h>
#include <kel/serial_map.h>
#include <kel/sram_file.h>
#include <kel/two_board.h>
#include <kel/video_config.h>

#include <osa.h>

#include <span>

namespace kel {
namespace {

struct Step {
    int (*run)();
    const char* name;
    const char* failure;
};

constexpr char kError[] = " execute Error and return OSA_EFAIL\n";
constexpr char kFailed[] = " failed!\n";

// clang-format off
#define STEP(function, failure) Step{function, #function, failure}

constexpr Step kStartUp[] = {
    STEP(KEL_adapterPreInit, kError),
    STEP(KEL_productInit, kError),
    STEP(KEL_hwidGet, kError),
    STEP(KEL_chnMapInit, kError),
    STEP(KEL_configInit, kError),
    STEP(KEL_sramfileInit, kError),
    STEP(KEL_miscInit, kError),
    STEP(KEL_rtcInit, kError),
    STEP(KEL_TwoEyesComInit, kError),
    STEP(KEL_fpgaInit, kError),
    STEP(KEL_aolInit, kError),
    STEP(KEL_flashIinit, kError),
    STEP(KEL_comInit, kError),
    STEP(KEL_mcuInit, kError),
    STEP(KEL_recordInit, kError),
    STEP(KEL_MemInit, kFailed),
    STEP(KEL_flagfileInit, kFailed),
    STEP(KEL_netInit, kFailed),
    STEP(KEL_semLockInit, kFailed),
    STEP(KEL_hwidExInit, kFailed),
    STEP(KEL_commlenInit, kFailed),
    STEP(KEL_adapterInit, kError),
    STEP(KEL_coprocInit, kFailed),
    STEP(KEL_notifyInit, kFailed),
    STEP(KEL_lcdInit, kError),
    STEP(KEL_otpInit, kFailed),
    STEP(KEL_MulAlmDeviceInit, kError),
};

constexpr Step kShutDown[] = {
    STEP(KEL_otpDeinit, kFailed),
    STEP(KEL_coprocDeinit, kFailed),
    STEP(KEL_adapterDeinit, kError),
    STEP(KEL_commlenDeinit, kFailed),
    STEP(KEL_semLockDeinit, kFailed),
    STEP(KEL_flagfileDeInit, kFailed),
    STEP(KEL_netDeInit, kFailed),
    STEP(KEL_MemDeinit, kFailed),
    STEP(KEL_recordDeinit, kError),
    STEP(KEL_mcuDeinit, kError),
    STEP(KEL_comDeinit, kError),
    STEP(KEL_flashDeinit, kError),
    STEP(KEL_fpgaDeinit, kError),
    STEP(KEL_TwoEyesComDeInit, kError),
    STEP(KEL_rtcDeinit, kError),
    STEP(KEL_miscDeinit, kError),
    STEP(KEL_sramfileDeInit, kError),
    STEP(KEL_chnMapDeinit, kError),
    STEP(KEL_productDeinit, kError),
    STEP(KEL_adapterPreDeinit, kError),
    STEP(KEL_aolDeInit, kError),
    STEP(KEL_lcdDeinit, kError),
    Step{KEL_MulAlmDeviceDeinit, "KEL_extendAlarmDeviceDeinit", kError},
};
// clang-format on

/// No failure stops the sequence: a board that lacks one device still needs the others.
void runSteps(std::span<const Step> steps, Caller caller = {})
{
    for (const Step& step : steps) {
        if (step.run() != 0)
            logError(caller, "%s%s", step.name, step.failure);
    }
}

[[gnu::constructor]] void KEL_preInit()
{
    OSA_init();
    KEL_INFO("libkel.so Build on %s at %s.\n", __DATE__, __TIME__);
    KEL_INFO("SVN NUM: %d.\n", KEL_REVISION);
    ENV_preInit();
    runSteps(kStartUp);
}

[[gnu::destructor]] void KEL_preDeinit()
{
    runSteps(kShutDown);
    OSA_deinit();
}

} // namespace
} // namespace kel
