// The switches of the device's telnet and SSH daemons. SSH goes through the host's remote-call service first, and
// falls back to starting or signalling the processes itself.
#include "base/descriptor.h"
#include "base/text.h"
#include "net/net.h"

#include <dirent.h>
#include <dlfcn.h>

#include <cctype>

using namespace kel;
using namespace kel::net;

namespace {

constexpr char kTelnetd[] = "/sbin/telnetd";
constexpr char kKillall[] = "/bin/killall";
constexpr char kKill[] = "/bin/kill";
constexpr char kSshd[] = "/usr/local/sbin/sshd";
constexpr char kRemoteCallLibrary[] = "librpc.so";
constexpr uint8_t kEnableBit = 0x01;

using RemoteCall = int (*)(const char* command, const char* argument, uint32_t flag);

/// Closes the remote-call library at the end of the call, whatever it gave.
struct LoadedLibrary {
    void* handle;
    ~LoadedLibrary()
    {
        if (handle && dlclose(handle) != 0)
            KEL_ERROR("dlcolse handler faild\n");
    }
};

/// A process id: a decimal number of 1 or more, nothing else.
long processIdOf(const char* name)
{
    if (!isdigit(static_cast<unsigned char>(name[0])))
        return 0;
    char* end = nullptr;
    const long id = strtol(name, &end, 10);
    return *end == '\0' && id > 0 ? id : 0;
}

bool isSshd(long id)
{
    const FixedText<32> path{"/proc/%ld/comm", id};
    const Descriptor comm = Descriptor::open(path.c_str(), O_RDONLY);
    char name[16]{};
    if (!comm || comm.read(bytesAt(name, sizeof name - 1)) <= 0)
        return false;
    return contains(name, "sshd");
}

/// Signals one sshd process: through the remote-call service, else with /bin/kill.
bool stopSshd(long id)
{
    KEL_INFO("sshd pid = %ld\n", id);
    const FixedText<24> number{"%ld", id};
    if (invoke_rpc("kill", number.c_str(), 1) == 0)
        return true;
    const char* const arguments[] = {"kill", number.c_str(), nullptr};
    // The process may have ended since it was listed; kill's status says only that.
    if (runProgram(kKill, arguments) < 0) {
        KEL_ERROR("the kill command not find in bin dir\r\n");
        return false;
    }
    KEL_INFO("%s|%d\n", __func__, __LINE__);
    return true;
}

} // namespace

namespace kel::net {

int NET_setTelnet(NetInterface* thiz, const uint8_t* enable)
{
    if (!thiz || !thiz->priv || !enable)
        return KEL_FAIL("telnet set fail!\r\n");
    if (!exists(kTelnetd))
        return KEL_FAIL("telnetd is not exist!\r\n");
    if (*enable & kEnableBit) {
        // telnetd puts its daemon into the background.
        const char* const arguments[] = {"telnetd", nullptr};
        if (!startDaemon(kTelnetd, arguments))
            return KEL_FAIL("the telnetd command not find in sbin dir\r\n");
        return 0;
    }
    // killall's status only tells whether a telnetd was running, and stopping one that is not running is no failure.
    const char* const arguments[] = {"killall", "telnetd", nullptr};
    if (runProgram(kKillall, arguments) < 0)
        return KEL_FAIL("the kill command not find in bin dir\r\n");
    return 0;
}

int NET_setSSH(NetInterface* thiz, const uint8_t* enable)
{
    if (!thiz || !thiz->priv || !enable)
        return KEL_FAIL("SSH set fail!\r\n");
    const bool on = (*enable & kEnableBit) != 0;
    KEL_INFO("%s|%d enable %d\n", __func__, __LINE__, on ? 1 : 0);
    if (!on)
        return kill_SSHD() == 0 ? 0 : -1;
    if (invoke_rpc(kSshd, "&", 0) == 0)
        return 0;
    if (access(kSshd, X_OK) != 0)
        return KEL_FAIL("%s is not executable\n", kSshd);
    const char* const arguments[] = {"sshd", nullptr};
    return startDaemon(kSshd, arguments) ? 0 : KEL_FAIL("start %s failed\n", kSshd);
}

} // namespace kel::net

int invoke_rpc(const char* command, const char* argument, uint32_t flag)
{
    const LoadedLibrary library{dlopen(kRemoteCallLibrary, RTLD_LAZY)};
    if (!library.handle)
        return KEL_FAIL("can not find librpc\n");
    dlerror();
    auto* call = reinterpret_cast<RemoteCall>(dlsym(library.handle, "RPC_invoke"));
    if (!call || dlerror())
        return KEL_FAIL("can not find RPC_invoke\n");
    if (call(command, argument, flag) < 0)
        return KEL_FAIL("excuting command error\n");
    return 0;
}

int kill_SSHD()
{
    Folder folder{"/proc"};
    if (!folder)
        return KEL_FAIL("open dir /proc fail!\n");
    bool stopped = true;
    while (const dirent* entry = folder.next()) {
        const long id = processIdOf(entry->d_name);
        if (id > 0 && isSshd(id))
            stopped = stopSshd(id) && stopped;
    }
    return stopped ? 0 : -1;
}
