// The order in which the modules attach their handlers on a slave chip. They detach in the same order.
#include <kel/adapter.h>
#include <kel/boot_env.h>
#include <kel/event.h>
#include <kel/flash.h>
#include <kel/lens.h>
#include <kel/notify.h>
#include <kel/peripheral_upgrade.h>
#include <kel/product.h>
#include <kel/ptz_channel.h>
#include <kel/reboot.h>
#include <kel/video_config.h>
#include <kel/video_input.h>
#include <kel/video_process.h>

namespace {

struct Hooks {
    int (*init)();
    int (*deinit)();
};

constexpr Hooks kHooks[] = {
    {KEL_eventInit, KEL_eventDeinit},
    {PRODUCT_adapterInit, PRODUCT_adapterDeInit},
    {CONFIG_adapterInit, CONFIG_adapterDeInit},
    {FLASH_adapterInit, FLASH_adapterDeInit},
    {VIDEOINPUT_adapterInit, VIDEOINPUT_adapterDeInit},
    {PERUPGRADE_adapterInit, PERUPGRADE_adapterDeInit},
    {VIDEOPROCESS_adapterInit, VIDEOPROCESS_adapterDeInit},
    {VISCA_COMM_adapterInit, VISCA_COMM_adapterDeInit},
    {SYSTEM_adapterInit, SYSTEM_adapterDeInit},
    {ENV_adapterInit, ENV_adapterDeInit},
    {KEL_notifyAdapterInit, KEL_notifyAdapterDeinit},
    {LensCtrl_adapterInit, LensCtrl_adapterDeInit},
};

} // namespace

int KEL_adapterInit()
{
    for (const Hooks& hooks : kHooks)
        hooks.init();
    return 0;
}

int KEL_adapterDeinit()
{
    for (const Hooks& hooks : kHooks)
        hooks.deinit();
    return 0;
}
