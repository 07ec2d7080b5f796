#include "sim/sandbox.h"

#include "sim/clock.h"
#include "sim/coverage.h"
#include "sim/intercept.h"
#include "sim/shared.h"
#include "sim/timekeeper.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <string_view>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace sim {
namespace {

constinit bool entered = false;
constinit bool keeping = false;
constinit std::atomic<int>* initSignalCount = nullptr;

/// The first process of the sandbox stands where a device's init process does, which takes SIGRTMIN.
void noteInitSignal(int /*signal*/)
{
    if (initSignalCount)
        initSignalCount->fetch_add(1, std::memory_order_relaxed);
}

/// True for the first process of a PID namespace in a user namespace with one user, as scripts/sandbox makes them.
bool startedBySandboxScript()
{
    unsigned users = 0;
    if (FILE* map = fopen("/proc/self/uid_map", "re")) {
        if (fscanf(map, "%*u %*u %u", &users) != 1)
            users = 0;
        fclose(map);
    }
    return getpid() == 1 && users == 1;
}

void mountAt(const std::string& source, const std::string& target, const char* type, unsigned long flags)
{
    require(SIM_REAL(mount, "mount")(source.c_str(), target.c_str(), type, flags, nullptr) == 0, "mount " + target);
}

void mountFresh(const char* type, const std::string& target, unsigned long flags = 0)
{
    fs::create_directories(target);
    mountAt(type, target, type, MS_NOSUID | MS_NODEV | flags);
}

void bindReadOnly(const std::string& folder, const std::string& at)
{
    bindFolder(folder, at);
    // The kernel refuses a remount that would drop a restriction of the machine's own mount.
    struct statvfs status {};
    statvfs(at.c_str(), &status);
    mountAt("", at, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | (status.f_flag & (ST_NOSUID | ST_NODEV | ST_NOEXEC)));
}

/// A path for a folder that stays good when a mount covers it.
std::string hold(const char* folder, int& fd)
{
    fd = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    require(fd >= 0, std::string{"open "} + folder);
    return "/proc/self/fd/" + std::to_string(fd);
}

void link(const std::string& folder, const std::string& name, const std::string& target)
{
    const fs::path path = folder + name;
    fs::create_directories(path.parent_path());
    fs::create_symlink(target, path);
}

void writeText(const std::string& path, std::string_view text)
{
    FILE* file = fopen(path.c_str(), "we");
    require(file && fwrite(text.data(), 1, text.size(), file) == text.size() && fclose(file) == 0, "write " + path);
}

/// Names are answered from the root's own files: without these, the C library would ask a name server first.
void fitNameService(const std::string& root)
{
    writeText(root + "/etc/nsswitch.conf", "hosts: files\nnetworks: files\n");
    writeText(root + "/etc/hosts", "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n");
}

/// `ps` lists the processes and finds itself under /proc, which here is the board's folder: it runs in a mount
/// namespace of its own that sees the sandbox's real procfs there, so that it lists the board's processes as a
/// device's would.
void fitProcessList(const std::string& root)
{
    writeText(root + "/sbin/ps", "#!/bin/sh\n"
                                 "exec unshare --mount --propagation unchanged /bin/sh -c "
                                 "'mount --bind " +
                                     std::string{kRealProc} + " /proc && exec /bin/ps \"$@\"' ps \"$@\"\n");
    require(chmod((root + "/sbin/ps").c_str(), 0755) == 0, "chmod ps");
}

void fillRoot(const std::string& root)
{
    for (const char* name : {"/sbin", "/usr/sbin", "/usr/etc", "/tmp", "/var/tmp", "/mnt", "/proc/sys/vm"})
        fs::create_directories(root + name);
    for (const std::string name : {"/bin", "/lib", "/lib32", "/lib64", "/libexec", "/share"}) {
        link(root, name, "/host/usr" + name);
        link(root, "/usr" + name, "/host/usr" + name);
    }
    // /proc and /sys are plain folders, so that a board can put its own entries there and the machine's settings are
    // out of reach. These are the entries that must be real.
    for (const std::string name : {"/etc/ld.so.cache", "/etc/alternatives", "/dev/null", "/dev/zero", "/dev/urandom",
                                   "/proc/self", "/proc/net", "/proc/sys/net", "/proc/1", "/sys/class/net"})
        link(root, name, "/host" + name);
    fitNameService(root);
    fitProcessList(root);
}

void buildRoot(const char* keepIn)
{
    mountAt("", "/", nullptr, MS_REC | MS_PRIVATE);
    int buildFd = -1;
    int keptFd = -1;
    const std::string build = hold(KEL_BUILD_DIR, buildFd);
    const std::string kept = keepIn ? hold(keepIn, keptFd) : "";
    // scripts/reach has the tests load the fuzz targets' library, with its coverage counters, in place of their own.
    const char* library = getenv("KEL_BOARD_LIBRARY");
    const int libraryFd = library ? open(library, O_PATH | O_CLOEXEC) : -1;
    require(!library || libraryFd >= 0, std::string{"open "} + (library ? library : ""));
    // That library's runtime is preloaded into this program: the board's own programs, of any kind, go without.
    if (library)
        unsetenv("LD_PRELOAD");

    const std::string root = "/tmp";
    mountFresh("tmpfs", root);
    bindReadOnly("/usr", root + "/host/usr");
    bindReadOnly("/etc", root + "/host/etc");
    bindReadOnly(build, root + kBuildFolder);
    if (library)
        mountAt("/proc/self/fd/" + std::to_string(libraryFd), root + kBuildFolder + "/libkel.so", nullptr, MS_BIND);
    // These two mount only while the machine's own are still visible.
    mountFresh("proc", root + kRealProc, MS_NOEXEC);
    mountFresh("sysfs", root + "/host/sys", MS_NOEXEC);
    fs::create_directories(root + "/host/dev");
    const auto bindDevice = [&root](const std::string& device) {
        close(creat((root + "/host" + device).c_str(), 0));
        mountAt(device, root + "/host" + device, nullptr, MS_BIND);
    };
    for (const std::string device : {"/dev/null", "/dev/zero", "/dev/urandom"})
        bindDevice(device);
    // Inside a virtual machine whose kernel has the real driver, a board may hand the library these in place of its
    // models: "mtd0 mtd1".
    std::istringstream named{getenv("KEL_SANDBOX_DEVICES") ? getenv("KEL_SANDBOX_DEVICES") : ""};
    for (std::string name; named >> name;)
        bindDevice("/dev/" + name);
    fs::create_directories(root + kBoardsFolder);
    fs::create_directories(root + kKeptFolder);
    if (keepIn)
        bindFolder(kept, root + kKeptFolder);
    close(buildFd);
    close(libraryFd);
    close(keptFd);
    fillRoot(root);

    require(chdir(root.c_str()) == 0 && syscall(SYS_pivot_root, ".", ".") == 0, "pivot_root");
    require(SIM_REAL(umount2, "umount2")(".", MNT_DETACH) == 0 && chdir("/") == 0, "leave the machine's root");
}

} // namespace

void enterSandbox(const char* keepIn)
{
    if (!startedBySandboxScript())
        fatal("refusing to load libkel outside the sandbox; start this program with scripts/sandbox");
    startReachCount();
    require(unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS) == 0, "unshare");
    buildRoot(keepIn);
    setenv("PATH", "/sbin:/usr/sbin:/bin:/usr/bin:/host/usr/sbin", 1);
    unsetenv("TMPDIR");
    openSharedMemory();
    startClock();
    entered = true;
    keeping = keepIn != nullptr;
    initSignalCount = &*SharedCounter{};
    struct sigaction note {};
    note.sa_handler = noteInitSignal;
    note.sa_flags = SA_RESTART;
    sigaction(SIGRTMIN, &note, nullptr);

    pthread_atfork(nullptr, nullptr, linkOwnProcEntry);
    fflush(nullptr);
    const pid_t program = fork();
    require(program >= 0, "fork");
    if (program == 0)
        signal(SIGRTMIN, SIG_DFL);
    if (program != 0) {
        const int code = keepTimeUntilEndOf(program);
        writeReachedEdges();
        _exit(code);
    }
}

bool inSandbox()
{
    return entered;
}

int initSignals()
{
    return initSignalCount ? initSignalCount->load() : 0;
}

bool keepsOnMachine()
{
    return keeping;
}

void bindFolder(const std::string& folder, const std::string& at)
{
    fs::create_directories(at);
    mountAt(folder, at, nullptr, MS_BIND | MS_REC);
}

void furnishRoot(const std::string& folder)
{
    fs::create_directories(folder + kBoardsFolder);
    mountAt(kBoardsFolder, folder + kBoardsFolder, nullptr, MS_BIND);
    bindFolder("/host", folder + "/host");
    bindFolder(kKeptFolder, folder + kKeptFolder);
    fillRoot(folder);
}

void linkOwnProcEntry()
{
    char real[32];
    snprintf(real, sizeof real, "%s/%d", kRealProc, getpid());
    [[maybe_unused]] const int result = symlink(real, real + strlen("/host"));
}

ShellResult shell(const std::string& command)
{
    // The program knows only the machine's clock.
    const MachinePace pace;
    FILE* pipe = popen(("exec 2>&1\n" + command).c_str(), "re");
    require(pipe != nullptr, "run " + command);
    std::string output;
    char piece[4096];
    while (const size_t count = fread(piece, 1, sizeof piece, pipe))
        output.append(piece, count);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

void fatal(const std::string& reason)
{
    fflush(stdout);
    fprintf(stderr, "virtual board: %s\n", reason.c_str());
    addReachedEdges();
    _exit(EXIT_FAILURE);
}

void require(bool succeeded, const std::string& what)
{
    if (!succeeded)
        fatal("cannot " + what + ": " + strerror(errno));
}

} // namespace sim
