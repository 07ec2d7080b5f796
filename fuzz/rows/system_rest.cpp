// The system information: the kernel's counters, the modules that an MCU lists and the versions it reports, the
// version files of FPGAs, slave processors and older devices, and the tuning folders that the load-file slots link.
#include "fuzz/answered.h"
#include "sim/core/identity.h"
#include "sim/ready_made.h"

#include <kel/boot_env.h>
#include <kel/product.h>
#include <kel/system.h>

#include <vector>

FUZZ_ROWS(kSystemRestRows);

namespace {

namespace answers = sim::fuzzed;

SystemWrapper* systemObject()
{
    static const uint32_t desc = 0;
    SystemWrapper* object = nullptr;
    createSystemWrapper(&desc, &object);
    return object;
}

/// Every module the MCU may report, in a caller's array with room for the most.
void listModules(SystemWrapper* system)
{
    std::vector<SubModuleInfo> entries(SUB_MODULES_MAX);
    uint32_t count = 0;
    system->getSubModules(system, entries.data(), &count);
    getSubModules(entries.data(), &count);
}

void systemInfo(const sim::Board& /*board*/)
{
    SystemWrapper* system = systemObject();
    if (!system)
        return;
    auto info = fuzz::room<SystemInfo>();
    system->getSystemInfo(system, info.get());
    getSystemInfo(info.get());
    auto load = fuzz::room<PerformanceInfo>();
    system->getPerformanceInfo(system, 0, load.get());
    getPerformanceInfo(load.get());
    auto memory = fuzz::room<MemoryInfo>();
    system->getMemoryInfo(system, memory.get());
    listModules(system);
    system->dumpThreads(system);
    system->release(system);
}

/// A traffic camera with a slave processor and an FPGA, whose versions come from files and the driver.
sim::Board trafficWithSlave()
{
    const sim::Board board = *sim::Board::named("traffic-camera");
    board.part<sim::Identity>().setItem(HWID_SOC_TYPE, 35);
    return board;
}

void subModules(const sim::Board& /*board*/)
{
    setBootParameter("slave", "hi3516ev200");
    setBootParameter("df", fuzz::text(128).c_str());
    SystemWrapper* system = systemObject();
    if (!system)
        return;
    listModules(system);
    char name[32];
    system->getFpgaUpgradeName(system, name, static_cast<int>(fuzz::value() % sizeof name));
    auto entry = fuzz::room<SubModuleInfo>();
    System_getFpgaSubModules(entry.get());
    system->release(system);
}

void loadFiles(const sim::Board& /*board*/)
{
    SystemWrapper* system = systemObject();
    if (!system)
        return;
    for (int type = 0; type <= 3; ++type) {
        auto list = fuzz::room<SystemLoadFileList>();
        system->getLoadFileList(system, type, list.get());
        system->setLoadFile(system, type, fuzz::text(80).c_str());
        char name[64];
        system->getLoadFile(system, type, name, static_cast<int>(fuzz::value() % sizeof name));
    }
    system->release(system);
}

} // namespace

const std::initializer_list<fuzz::Row> kSystemRestRows = {
    {.name = "system_info",
     .board = [] { return *sim::Board::named("door-station"); },
     .answers = answers::NodeRecords,
     .files = {"/proc/stat", "/proc/meminfo", "/mnt/mtd/dm365_version", "/dev/threads"},
     .calls = systemInfo},
    {.name = "sub_modules",
     .board = trafficWithSlave,
     .answers = answers::NodeRecords | answers::Arguments,
     .files = {"/var/tmp/slaveStatus", "/var/tmp/fpga/fpga_ver.txt", "/mnt/mtd/dm365_version"},
     .calls = subModules},
    {.name = "load_files",
     .board = sim::Board::ipCamera,
     .answers = answers::Arguments,
     .files = {"/mnt/dsp/mv_face.zip", "/mnt/dsp/mv_car.zip.bak", "/var/custom/afConfig/day/a",
               "/var/custom/afConfig/night/b", "/var/custom/aewConfig/x/c", "/mnt/firmware/algCfg/plates/d",
               "/mnt/mtd/Config/afConfig"},
     .calls = loadFiles},
};
