// The first process of a virtual machine that runs the steps on the kernel's own MTD nodes: it mounts what the nodes
// need, loads the flash simulators with the faults that the steps expect, runs the steps on the serial console and
// powers the machine off.
#include "tests/storage/flash/judge/sequences.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace judge;

/// The simulated NAND: 128 MiB of 2 KiB pages in blocks of 128 KiB (its ID bytes say so), the camera's partitions,
/// and the faults, counted on the whole chip.
std::string nandParameters()
{
    const uint32_t start = nandPartitionStart();
    std::string parts;
    for (const uint32_t blocks : kNandLayoutBlocks)
        parts += (parts.empty() ? "" : ",") + std::to_string(blocks);
    // ":0": the first erase, write or read already fails.
    return "id_bytes=0xec,0xa1,0x00,0x15 parts=" + parts + " badblocks=" + std::to_string(start + kBadBlock) +
           " weakblocks=" + std::to_string(start + kEraseFailsBlock) + ":0" +
           " weakpages=" + std::to_string((start + kWriteFailsBlock) * kNandPagesPerBlock) + ":0" +
           " gravepages=" + std::to_string((start + kReadFailsBlock) * kNandPagesPerBlock) + ":0";
}

std::string parametersOf(const std::string& module)
{
    if (module == "nandsim")
        return nandParameters();
    if (module == "mtdram")
        return "total_size=" + std::to_string(kNorSize / 1024) + " erase_size=" + std::to_string(kNorBlockSize / 1024);
    return "";
}

/// /modules lists the modules' files in the order they load, dependencies first.
void loadModules()
{
    FILE* list = fopen("/modules", "re");
    char path[256];
    while (list && fgets(path, sizeof path, list)) {
        path[strcspn(path, "\n")] = 0;
        std::string name = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
        name = name.substr(0, name.find('.'));
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        const std::string parameters = parametersOf(name);
        if (fd < 0 || syscall(SYS_finit_module, fd, parameters.c_str(), 0) != 0)
            printf("judge: cannot load %s: %s\n", path, strerror(errno));
        if (fd >= 0)
            close(fd);
    }
    if (list)
        fclose(list);
}

/// The RAM device comes after the NAND's partitions; its name tells it apart.
std::string norNode()
{
    for (int index = 0; index < 64; ++index) {
        char path[64];
        char name[64] = {};
        snprintf(path, sizeof path, "/sys/class/mtd/mtd%d/name", index);
        FILE* file = fopen(path, "re");
        if (!file)
            continue;
        const bool isRam = fgets(name, sizeof name, file) && strncmp(name, "mtdram", 6) == 0;
        fclose(file);
        if (isRam)
            return "/dev/mtd" + std::to_string(index);
    }
    return "/dev/no-mtdram";
}

} // namespace

int main()
{
    mount("proc", "/proc", "proc", 0, nullptr);
    mount("sysfs", "/sys", "sysfs", 0, nullptr);
    mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr);
    // The kernel found no console in the initramfs, so the process starts without standard streams.
    const int console = open("/dev/ttyS0", O_RDWR | O_NOCTTY);
    dup2(console, STDOUT_FILENO);
    dup2(console, STDERR_FILENO);
    setvbuf(stdout, nullptr, _IOLBF, 0);

    loadModules();
    // The firmware leaves the console in the middle of a line.
    printf("\njudge: begin\n");
    runNandSteps(("/dev/mtd" + std::to_string(kNandPartition)).c_str(), stdout);
    runNorSteps(norNode().c_str(), stdout);
    printf("judge: end\n");
    fflush(stdout);
    sync();
    reboot(RB_POWER_OFF);
    return 0;
}
