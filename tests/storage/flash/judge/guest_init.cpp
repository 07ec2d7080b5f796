// The first process of a virtual machine that runs the steps on the kernel's own MTD nodes: it mounts what the nodes
// need, loads the flash simulators with the faults that the steps expect, runs the steps on the serial console and
// powers the machine off.
#include "tests/storage/flash/judge/sequences.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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
    std::string bad = std::to_string(start + kBadBlock);
    for (const auto [partition, block] : kLibraryBadBlocks)
        bad += "," + std::to_string(nandPartitionStart(partition) + block);
    return "id_bytes=0xec,0xa1,0x00,0x15 parts=" + parts + " badblocks=" + bad +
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

/// The virtual board's sandbox turns its own root with pivot_root, which the initramfs refuses: the files move to a
/// file system that can be turned.
void leaveInitramfs()
{
    namespace fs = std::filesystem;
    const fs::path root = "/turnable";
    fs::create_directories(root);
    mount("tmpfs", root.c_str(), "tmpfs", 0, nullptr);
    // The mounts' folders stay empty: the kernel's own /dev/console would not copy.
    for (const char* folder : {"proc", "sys", "dev"})
        fs::create_directories(root / folder);
    for (const fs::directory_entry& entry : fs::directory_iterator{"/"}) {
        if (entry.path() != root && !fs::exists(root / entry.path().filename()))
            fs::copy(entry.path(), root / entry.path().filename(),
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    if (chdir(root.c_str()) != 0 || mount(".", "/", nullptr, MS_MOVE, nullptr) != 0 || chroot(".") != 0 ||
        chdir("/") != 0)
        printf("judge: cannot leave the initramfs: %s\n", strerror(errno));
}

/// Runs the library's tests as scripts/sandbox does: first in new user and PID namespaces, with the flash's nodes.
void runLibrary()
{
    constexpr char kProgram[] = "/judge/on_kernel_test";
    if (access(kProgram, X_OK) != 0)
        return;
    std::string nodes;
    for (size_t index = 0; index < std::size(kNandLayoutBlocks); ++index)
        nodes += "mtd" + std::to_string(index) + " ";
    setenv("KEL_SANDBOX_DEVICES", nodes.c_str(), 1);

    printf("judge: library begin\n");
    fflush(stdout);
    const pid_t outer = fork();
    if (outer == 0) {
        const bool isolated = unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0;
        for (const char* map : {"setgroups", "uid_map", "gid_map"}) {
            FILE* file = fopen(("/proc/self/" + std::string{map}).c_str(), "we");
            if (file) {
                fputs(strcmp(map, "setgroups") == 0 ? "deny\n" : "0 0 1\n", file);
                fclose(file);
            }
        }
        const pid_t first = isolated ? fork() : -1;
        if (first == 0) {
            execl(kProgram, kProgram, "--gtest_color=no", nullptr);
            _exit(127);
        }
        int status = 0;
        _exit(first > 0 && waitpid(first, &status, 0) == first && WIFEXITED(status) ? WEXITSTATUS(status) : 126);
    }
    int status = 0;
    waitpid(outer, &status, 0);
    printf("judge: library end %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

} // namespace

int main()
{
    leaveInitramfs();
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
    runLibrary();
    printf("judge: end\n");
    fflush(stdout);
    sync();
    reboot(RB_POWER_OFF);
    return 0;
}
