// The traffic camera's status: the thread that copies the ISP's live exposure and white balance from the block that
// the ISP publishes into channel 0's context once a second, the status query that hands that copy out (or asks the ISP
// while there is none), and the video daemon's input status.
#include "video/input/traffic/status.h"
#include "video/input/traffic/context.h"
#include "video/input/traffic/families.h"

#include <kel/product.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <sys/ipc.h>
#include <sys/shm.h>

using namespace kel;
using namespace kel::video::traffic;

namespace {

/// The ISP makes the block under this key.
constexpr char kStatusKeyFile[] = "/tmp/video2fvideo";
constexpr int kStatusKeyId = 3;
constexpr char kThreadName[] = "videoin_autoHandle_thread";

/// On this SoC every channel's status comes from channel 0's ISP.
constexpr int kSingleIspSoc = 16;

/// Where each status field comes from in the block, by the block's byte offsets of its u32 words.
struct ByteField {
    uint8_t at;
    uint16_t word;
};
constexpr ByteField kLowBytes[] = {
    {0, 252}, {1, 124}, {2, 232}, {3, 104}, {13, 264}, {14, 160}, {15, 32}, {18, 172}, {19, 44}, {44, 256}, {45, 156},
};
/// Two words whose mean is the field.
struct MeanField {
    uint8_t at;
    uint16_t first;
    uint16_t second;
};
constexpr MeanField kMeans[] = {{16, 164, 168}, {17, 36, 40}};
constexpr ByteField kLowHalves[] = {{20, 268}, {22, 140}};
constexpr ByteField kWholeWords[] = {{24, 276}, {28, 148}, {32, 292}, {36, 284}};
/// Thousandths in the block, a float in the status.
constexpr ByteField kThousandths[] = {{4, 228}, {8, 100}, {40, 288}};
/// The status holds 2 for any non-zero value of this word.
constexpr ByteField kFlag{12, 260};
constexpr uint8_t kFlagSet = 2;
/// The block's last word that the thread reads ends here.
constexpr size_t kBlockRead = 296;

uint32_t wordAt(const volatile uint8_t* block, size_t offset)
{
    uint32_t word = 0;
    for (size_t i = 0; i < sizeof word; ++i)
        word |= uint32_t{block[offset + i]} << (8 * i);
    return word;
}

template <class Field>
void put(StatusRecord& status, size_t at, Field value)
{
    memcpy(status.data() + at, &value, sizeof value);
}

void copyStatus(const volatile uint8_t* block, StatusRecord& status)
{
    for (const ByteField& field : kLowBytes)
        status[field.at] = static_cast<uint8_t>(wordAt(block, field.word));
    for (const MeanField& field : kMeans)
        status[field.at] = static_cast<uint8_t>((wordAt(block, field.first) + wordAt(block, field.second)) >> 1);
    for (const ByteField& field : kLowHalves)
        put(status, field.at, static_cast<uint16_t>(wordAt(block, field.word)));
    for (const ByteField& field : kWholeWords)
        put(status, field.at, wordAt(block, field.word));
    for (const ByteField& field : kThousandths)
        put(status, field.at, static_cast<float>(wordAt(block, field.word) / 1000.0));
    status[kFlag.at] = wordAt(block, kFlag.word) != 0 ? kFlagSet : 0;
}

void sleepOneSecond()
{
    const timespec second{1, 0};
    nanosleep(&second, nullptr);
}

/// One thread serves every channel, so an assembly starts one only while none runs.
constinit std::atomic<bool> threadClaimed{false};
/// Channel 0's context once its status is valid: the one load that the status query needs to find the copy.
constinit std::atomic<VideoInputCtl*> published{nullptr};
/// Counts the assemblies, each of which asks the thread to try the block again: the ISP may have made it since.
constinit std::atomic<uint32_t> attachRequests{0};

/// The thread copies into channel 0's context only, so it waits for channel 0's first assembly.
VideoInputCtl& awaitChannel0()
{
    VideoInputCtl* context = nullptr;
    while (!(context = findContext(0)))
        sleepOneSecond();
    return *context;
}

/// The ISP's block, attached for the life of the process; null after logging why it cannot be. The ISP makes the block
/// and sets its size, so this attaches what exists and checks its size, where attachSharedMemory would make one.
const volatile uint8_t* attachBlock()
{
    const key_t key = ftok(kStatusKeyFile, kStatusKeyId);
    if (key == -1) {
        logError(Caller{kThreadName}, "ftok error");
        return nullptr;
    }
    const int id = shmget(key, 0, IPC_CREAT);
    if (id == -1) {
        logError(Caller{kThreadName}, "shmget error");
        return nullptr;
    }
    void* attached = shmat(id, nullptr, 0);
    if (attached == reinterpret_cast<void*>(-1)) {
        logError(Caller{kThreadName}, "shmat error!!!");
        return nullptr;
    }
    shmid_ds segment{};
    if (shmctl(id, IPC_STAT, &segment) != 0 || segment.shm_segsz < kBlockRead) {
        // Every word that the thread reads must lie inside the block.
        logError(Caller{kThreadName}, "status block of %u bytes is too small\n",
                 static_cast<unsigned>(segment.shm_segsz));
        shmdt(attached);
        return nullptr;
    }
    return static_cast<const volatile uint8_t*>(attached);
}

/// Never returns. A block that cannot be attached is tried again at the next assembly, so that assemblies do not
/// start a thread each while the ISP has not made it.
[[noreturn]] void runStatusThread()
{
    VideoInputCtl& context = awaitChannel0();
    const volatile uint8_t* block = nullptr;
    while (true) {
        const uint32_t asked = attachRequests.load();
        if ((block = attachBlock()))
            break;
        while (attachRequests.load() == asked)
            sleepOneSecond();
    }
    std::atomic_ref{context.statusValid}.store(1);
    published = &context;
    KEL_INFO("%s\n", kThreadName);
    while (true) {
        {
            const Lock lock{context.lock};
            copyStatus(block, context.status);
        }
        sleepOneSecond();
    }
}

int statusThreadBody(void*)
{
    runStatusThread();
}

bool hasPriv(const VideoInput* thiz, Caller caller = {})
{
    if (!thiz || !thiz->priv) {
        logError(caller, "Parameter thiz or thiz->priv is NULL!\n");
        return false;
    }
    return true;
}

/// The ISP's own answer to a status query of the object's channel. Apart, so that the copy's path stays short.
[[gnu::noinline]] int askIspStatus(const VideoInput& thiz, VideoInStatus& status, Caller caller = {})
{
    const bool oneIsp = KEL_productGetHwidInfo(HWID_SOC_TYPE) == kSingleIspSoc &&
                        KEL_productGetHwidInfo(HWID_CATEGORY) == PRODUCT_TRAFFIC_CAMERA;
    Video2AMsg msg{};
    IspSend call{oneIsp ? 0 : thiz.priv->channel, msg};
    if (call.exchangeAsIs(APP_STATUS_QUERY, caller) != 0)
        return OSA_EFAIL;
    if (msg.msgType != APP_STATUS_QUERY)
        return fail(caller, "The data type %d isn't correct!\n", msg.msgType);
    memcpy(&status, msg.fields.data(), sizeof status);
    return 0;
}

} // namespace

namespace kel::video::traffic {

int startStatusThread()
{
    ++attachRequests;
    if (threadClaimed.exchange(true))
        return 0;
    OSA_ThrAttrs attrs{kThreadName, OSA_SCHED_OTHER, 0};
    if (OSA_thrCreate(&attrs, statusThreadBody, nullptr, nullptr) != 0) {
        threadClaimed = false;
        return OSA_EFAIL;
    }
    return 0;
}

int VIDEOIN_getStatus(VideoInput* thiz, VideoInStatus* status)
{
    if (!hasPriv(thiz))
        return OSA_EFAIL;
    if (!status)
        return KEL_FAIL("status is NULL\n");
    static_assert(sizeof(VideoInStatus) == sizeof(StatusRecord));
    if (VideoInputCtl* channel0 = published.load(std::memory_order_acquire)) {
        const Lock lock{channel0->lock};
        memcpy(status, channel0->status.data(), sizeof *status);
        return 0;
    }
    return askIspStatus(*thiz, *status);
}

int VIDEOIN_getVideoInPutStatus(VideoInput* thiz, void* status)
{
    if (!hasPriv(thiz))
        return OSA_EFAIL;
    if (!status)
        return KEL_FAIL("status is NULL\n");
    FerrowMsg msg{};
    DaemonSend call{thiz->priv->channel, msg};
    if (call.askAsIs(APP_INPUT_STATUS_QUERY) != 0)
        return OSA_EFAIL;
    constexpr size_t kInputStatus = 64;
    memcpy(status, msg.fields.data(), kInputStatus);
    return 0;
}

} // namespace kel::video::traffic

void* videoin_autoHandle_thread(void* argument)
{
    if (!threadClaimed.exchange(true))
        statusThreadBody(argument);
    return nullptr;
}
