// Which process this is, and whether it is the adapter's master, a slave or neither.
#include "base/descriptor.h"
#include "base/text.h"
#include "core/product/hwid_node.h"

#include <kel/adapter.h>

#include <atomic>

using namespace kel;

namespace {

constexpr struct {
    const char* name;
    ProcessId id;
} kProcesses[] = {
    {"marlo", PROCESS_MAIN_APPLICATION}, {"Ferrow", PROCESS_VIDEO_DAEMON}, {"brenic", PROCESS_BRENIC},
    {"wavlin", PROCESS_WAVLIN},          {"Quarel", PROCESS_QUAREL},
};

constinit std::atomic<int> processId = PROCESS_UNKNOWN;
constinit unsigned chipNumber = 1;

} // namespace

int KEL_adapterGetProcessID()
{
    if (processId != PROCESS_UNKNOWN)
        return processId;

    char name[32]{};
    const ssize_t length = Descriptor::open("/proc/self/comm", O_RDONLY).read(bytesOf(name).first(sizeof name - 1));
    if (length > 0 && name[length - 1] == '\n')
        name[length - 1] = '\0';

    int id = PROCESS_UNKNOWN;
    for (const auto& process : kProcesses) {
        if (contains(name, process.name))
            id = process.id;
    }
    KEL_INFO("KEL run in %s\r\n", name);
    return processId = id;
}

unsigned KEL_adapterGetChipNum()
{
    return chipNumber;
}

int KEL_adapterPrintBuffer(const char* /*tag*/, const void* /*message*/, unsigned /*length*/)
{
    return 0;
}

int KEL_adapterPreInit()
{
    HwidInfo own{};
    {
        const Descriptor node = Descriptor::open(kHwidNode);
        if (!node)
            return KEL_FAIL("Can't open %s\n", kHwidNode);
        if (const int status = readHwidInfo(node, own); status != 0)
            return status;
    }
    if (own.chip.count <= 1)
        return 0;
    if (KEL_adapterGetProcessID() != PROCESS_MAIN_APPLICATION) {
        KEL_INFO("KEL Adapter needn't Init!\n");
        return 0;
    }

    const bool isMaster = own.chip.index == 0;
    KEL_INFO("KEL Adapter %s Init !\n", isMaster ? "Master" : "Slave");
    chipNumber = isMaster ? own.chip.count : 1;
    const int status = (isMaster ? KEL_adapterMasterInit : KEL_adapterSlaveInit)(own.chip.index, own.chip.count);
    KEL_INFO("KEL Adapter Init %s !\n", status == 0 ? "OK" : "err");
    return status;
}

int KEL_adapterPreDeinit()
{
    KEL_adapterMasterDeInit();
    KEL_adapterSlaveDeInit();
    return 0;
}
