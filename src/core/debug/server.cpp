// The debug commands of this process, and the task that runs them for a client.
#include "base/buffer.h"
#include "base/lasting.h"
#include "base/text.h"
#include "core/debug/debug.h"

#include <kel/debug.h>

using namespace kel;
using namespace kel::debug;

namespace {

constexpr uint32_t kMostCommands = 64;
constexpr size_t kTextMemory = 8192;
constexpr uint32_t kIdleMs = 300;
constexpr int kServerRole = 0;

struct Command {
    const char* name;
    const char* help;
    DbgCmdHandler handler;
};

struct DbgModule {
    Buffer<char> pMemory; // The names and help texts.
    size_t offset;
    std::atomic<uint32_t> count; // Raised last, so the task reads the commands without a lock.
    Command cmdOp[kMostCommands];

    std::span<const Command> commands() const { return {cmdOp, count}; }

    const char* keep(std::string_view text)
    {
        char* kept = &pMemory[offset];
        text.copy(kept, text.size());
        offset += text.size() + 1;
        return kept;
    }
};

struct Server {
    Attachment ring;
    OSA_TskHandle task;
    Semaphore lock; // Held while a command runs.
    Mutex registration;
    DbgModule modules[std::size(kModules)];
};

constinit Lasting<Server> server;

void listCommands(size_t module, std::string_view containing = {})
{
    KEL_INFO("################# DBG Ops of module[%s] ###############\n", kModules[module]);
    for (const Command& command : server->modules[module].commands()) {
        if (contains(command.name, containing))
            KEL_INFO("%-20s : %s\n", command.name, command.help);
    }
}

int runCommand(size_t module, char* text)
{
    const Command* candidate = nullptr;
    for (const Command& command : server->modules[module].commands()) {
        if (text[0] == '\0' || !contains(command.name, text))
            continue;
        if (strcmp(command.name, text) == 0)
            return command.handler(text);
        if (candidate) {
            listCommands(module, text);
            return 0;
        }
        candidate = &command;
    }
    if (candidate)
        return candidate->handler(text);
    listCommands(module);
    return 0;
}

int DBG_cmdProcess(Message& message)
{
    const std::optional<size_t> module = findModule(message.module);
    if (!module)
        return KEL_FAIL("Invalid DBG module name: %s\n", message.module);
    if (!server->lock.wait(kLockTimeoutMs))
        return KEL_FAIL("Failed to wait for sem for DBG server\n");
    const AtExit unlock{[] { server->lock.post(); }};
    return runCommand(*module, message.text);
}

/// False when there is nothing to take.
bool DBG_recvMsg(ShmObj& ring, Message& message)
{
    if (const uint32_t magic = ring.magic; magic != ShmObj::kMagic) {
        KEL_ERROR("DBG recv: magic[%#x] is wrong!\n", magic);
        return false;
    }
    const uint32_t slot = ring.rd;
    const uint32_t count = ring.count;
    if (slot >= ShmObj::kSlots || ring.wr >= ShmObj::kSlots || count > ShmObj::kSlots) {
        // Which slots are new is no longer known, and an old command must not run again.
        KEL_ERROR("DBG recv: the ring is damaged!\n");
        ring.count = ring.rd = ring.wr = 0;
        return false;
    }
    if (count == 0)
        return false;

    message = ring.slots[slot];
    std::span{message.module}.back() = std::span{message.text}.back() = '\0';
    ring.rd = (slot + 1) % ShmObj::kSlots;
    --ring.count;
    return true;
}

int DBG_tskRun(void* ring)
{
    if (Message message; !DBG_recvMsg(*static_cast<ShmObj*>(ring), message))
        OSA_msleep(kIdleMs);
    else if (DBG_cmdProcess(message) != 0)
        KEL_WARN("Process DBG cmd failed!\n");
    return 0;
}

int refuseCommand(const char* text, const char* name = "", Caller caller = {})
{
    logError(caller, "%s%s\n", text, name);
    return 0;
}

} // namespace

int KEL_dbgSrvInit()
{
    if (server->task)
        return KEL_FAIL("Dbg tsk is already running!\n");
    if (attachRing())
        return KEL_FAIL("Invalid key of Shm for DBG server: already created by others!\n");
    Attachment ring = attachRing(OSA_IPC_CREATE);
    if (!ring)
        return KEL_FAIL("Failed to create Shm by server!\n");
    new (ring.get()) ShmObj{};
    KEL_INFO("Successed to create Shm for DBG Server: key=%#x\n", ShmObj::kKey);

    if (!server->lock.create(0))
        return KEL_FAIL("Failed to create sem for DBG server!\n");
    const OSA_TskAttrs attrs{
        .thread = atMiddlePriority("DbgCommTsk"), .step = DBG_tskRun, .argument = ring.get(), .stopped = 1};
    if (OSA_tskCreate(&attrs, &server->task) != 0) {
        server->lock.destroy();
        return KEL_FAIL("Create DBG commom task failed!\n");
    }

    ring->magic = ShmObj::kMagic;
    ++ring->serverNum;
    server->ring = std::move(ring);
    server->lock.post();
    OSA_tskStart(server->task);
    DBG_osdDispInit();
    return 0;
}

int KEL_dbgSvrDeinit()
{
    if (!server->lock)
        return KEL_FAIL("DBG sem has not been inited!\n");
    if (!server->ring) {
        KEL_WARN("DBG Shm is already removed!\n");
        return 0;
    }
    for (const uint32_t start = OSA_getCurTimeInMsec(); server->ring->clientNum != 0; OSA_msleep(1)) {
        if (OSA_getCurTimeInMsec() - start >= kLockTimeoutMs)
            return KEL_FAIL("DBG Error: wait all clients exit!\n");
    }
    if (!server->lock.wait(kLockTimeoutMs))
        return KEL_FAIL("Failed to wait for sem for DBG server!\n");

    // The task may be waiting for the lock or reading the ring, so it goes first.
    OSA_tskDelete(std::exchange(server->task, nullptr));
    server->lock.destroy();
    server->ring.reset();
    DBG_osdDispDeinit();

    const Lock lock{server->registration};
    for (DbgModule& module : server->modules) {
        module.count = module.offset = 0;
        module.pMemory = {};
    }
    return 0;
}

int KEL_dbgSrvRegisterCmd(const char* module, const char* name, const char* help, DbgCmdHandler handler)
{
    if (!module || !name || !help || !handler)
        return refuseCommand("Invalid input param!");
    const std::optional<size_t> index = findModule(module);
    if (!index)
        return refuseCommand("Invalid input module name: ", module);

    const Lock lock{server->registration};
    DbgModule& owner = server->modules[*index];
    if (!owner.pMemory)
        owner.pMemory = Buffer<char>{kTextMemory};
    if (!owner.pMemory)
        return refuseCommand("Failed to assign memory!");
    if (owner.count >= kMostCommands)
        return refuseCommand("Register items is full!");
    if (const size_t need = strlen(name) + 1 + strlen(help) + 1; owner.offset + need >= kTextMemory) {
        KEL_ERROR("No enough memory to register, free=%d, need=%d!\n", kTextMemory - owner.offset, need);
        return 0;
    }
    owner.cmdOp[owner.count] = {owner.keep(name), owner.keep(help), handler};
    return static_cast<int>(++owner.count);
}

void KEL_dbgDump()
{
    const ShmObj* ring = server->ring.get();
    if (!ring) {
        KEL_ERROR("DBG: Shm is not ready!\n");
        return;
    }
    KEL_INFO("##################### Dump info of DBG Conn #######################\n");
    KEL_INFO("roleType=%d, tid=%u\n", kServerRole, OSA_thrGetTid());
    const Lock lock{server->registration};
    for (size_t index = 0; index < std::size(kModules); ++index) {
        const DbgModule& module = server->modules[index];
        KEL_INFO("[DBG Server]name: %s, pMemory=%p, count=%d, offset=%#x, cmdOp_end=%p\n", kModules[index],
                 module.pMemory.data(), module.count.load(), module.offset, static_cast<void*>(nullptr));
    }
    KEL_INFO("ShmObj info: {\ncount=%d, rd=%d, wr=%d\nmagic=%#x, clientNum=%d, serverNum=%d\n}\n", ring->count.load(),
             ring->rd.load(), ring->wr.load(), ring->magic.load(), ring->clientNum.load(), ring->serverNum.load());
    KEL_INFO("########################### End dump ##############################\n");
}
