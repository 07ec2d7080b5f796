/* Prints what the device is, its load and memory, and the modules it carries beside its processor. */
#include <kel/system.h>

#include <stdio.h>
#include <string.h>

static SubModuleInfo modules[SUB_MODULES_MAX];

/* A version field may fill its room without a terminator. */
static void printModule(const SubModuleInfo *module)
{
    printf("  %.*s, version %.*s, %s, serial number %.*s\n", (int)sizeof module->name, module->name,
           (int)sizeof module->softwareVersion, module->softwareVersion, module->state == 0 ? "normal" : "abnormal",
           (int)sizeof module->serialNumber, module->serialNumber);
}

int main(void)
{
    static const int desc = 0;
    SystemWrapper *system = NULL;
    if (createSystemWrapper(&desc, &system) != 0)
        return 1;

    SystemInfo info;
    memset(&info, 0, sizeof info);
    if (system->getSystemInfo(system, &info) != 0)
        return 1;
    printf("%.*s, processor %.*s, hardware %.*s, serial number %.*s\n", (int)sizeof info.deviceType, info.deviceType,
           (int)sizeof info.processorName, info.processorName, (int)sizeof info.hardwareVersion, info.hardwareVersion,
           (int)sizeof info.serialNumber, info.serialNumber);
    printf("product line %.*s; PTZ %s, SD card %s, clock %s\n", (int)sizeof info.deviceClass, info.deviceClass,
           info.noPtz ? "no" : "yes", info.noSdCard ? "no" : "yes", info.noRTC ? "no" : "yes");
    for (unsigned module = 0; module < info.mcuModuleNum && module < 10; ++module)
        printf("MCU module %u: version %08x\n", module, info.mcuModuleVer[module]);

    PerformanceInfo load;
    MemoryInfo memory;
    if (system->getPerformanceInfo(system, 0, &load) == 0)
        printf("CPU %u%% busy since boot, %u context switches\n", load.cpuUsage, load.contextSwitches);
    if (system->getMemoryInfo(system, &memory) == 0)
        printf("memory: %u kB, %u kB free\n", memory.total, memory.free);

    uint32_t count = 0;
    if (system->getSubModules(system, modules, &count) == 0) {
        printf("%u sub-module(s):\n", count);
        for (uint32_t module = 0; module < count; ++module)
            printModule(&modules[module]);
    }
    return system->release(system);
}
