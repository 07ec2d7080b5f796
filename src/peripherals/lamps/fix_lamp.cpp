// The lamp board that calibrates the illuminator (auto-fix): its handshake and commands over serial port 0, the
// thread that tells the ISP when the reset key starts an auto-fix, and the lock of the auto-fix result files.
#include "peripherals/lamps/comfix.h"

#include "base/counted.h"
#include "base/log.h"
#include "base/sync.h"

#include <kel/alarm.h>
#include <kel/lamps.h>
#include <kel/misc.h>
#include <kel/serial_port.h>
#include <kel/system.h>

#include <bnd.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <unistd.h>
#include <utility>

using namespace kel;
using namespace kel::lamps;

static_assert(sizeof(FixLampMsg) == 16 && offsetof(FixLampMsg, answerSize) == 12 &&
              offsetof(FixLampMsg, readFlag) == 14);

struct FixLampObj {
    uint32_t refCount = 0;
    ComObj* port = nullptr;
    std::atomic<uint32_t> keyDown = 0; ///< 1 from a press until the next poll of the key.
    BND_Handle binder = nullptr;
    bool binderStarted = false;
    OSA_ThrHandle thread = nullptr;
    std::atomic<bool> running = false;
};

namespace {

constinit FixLampObj gFixLampObj{};
/// The process's one lamp board: a second create shares it, a delete beyond the holders fails.
constexpr CountPolicy kPolicy{};
constinit Mutex mutex;

constexpr char kIspChannel[] = "videoInputBnd";
constexpr ComAttribute kLine{
    .baudRate = 115200, .dataBits = 8, .parity = COM_PARITY_NONE, .stopBits = 0, .reserved = 0};
constexpr int32_t kReadTimeoutMs = 5000;
constexpr uint32_t kPauseMs = 10;
constexpr int kHandshakeReads = 1000;
constexpr int kStartByteAttempts = 300;
constexpr int kAnswerAttempts = 500;
/// What follows the start byte of an answer is read as one block of at most this.
constexpr size_t kAnswerBlock = 60;

constexpr uint32_t kKeyPollMs = 200;
constexpr uint32_t kAutoFixRequest = 0x3001;
constexpr uint32_t kAutoFixMode = 1;
/// The mode while alarm input 0 is active.
constexpr uint32_t kAutoFixAlarmMode = 3;
constexpr int kBinderTimeoutMs = 10000;

constexpr char kChattr[] = "/bin/chattr";
constexpr const char* kLockLines[] = {"/bin/chattr +i /mnt/afix/autoFix", "/bin/chattr +i /mnt/afix/autoFixBackup"};
constexpr const char* kUnlockLines[] = {"/bin/chattr -i /mnt/afix/autoFix", "/bin/chattr -i /mnt/afix/autoFixBackup"};

/// Writes a frame; false after logging.
bool writeFrame(ComObj* port, bool wantsAnswer, std::span<const uint8_t> payload, Caller caller)
{
    comfix::Frame frame{};
    const size_t size = comfix::build(frame, wantsAnswer, payload);
    if (size == 0)
        return false;
    ComIoParam io{.buffer = frame.data(), .length = static_cast<int32_t>(size), .timeoutMs = COM_WAIT_FOREVER};
    if (KEL_comWrite(port, &io) != 0) {
        logError(caller, "Fail to write com!\n");
        return false;
    }
    return true;
}

/// Reads up to @p size bytes; their count, or -1 for a failed read (a time-out too).
int readSome(ComObj* port, uint8_t* into, size_t size)
{
    ComIoParam io{.buffer = into, .length = static_cast<int32_t>(size), .timeoutMs = kReadTimeoutMs};
    if (KEL_comRead(port, &io) != 0 || io.length < 0)
        return -1;
    return std::min(io.length, static_cast<int32_t>(size));
}

/// Waits for the board's "SYCOK", one character at a time.
bool awaitHandshake(ComObj* port)
{
    const Caller caller{"FIXLAMP_getSycAck"};
    constexpr char kAck[] = "SYCOK";
    size_t matched = 0;
    for (int i = 0; i < kHandshakeReads; ++i) {
        uint8_t byte = 0;
        if (readSome(port, &byte, 1) != 1) {
            logError(caller, "Fail to read com!\n");
        } else if (byte == static_cast<uint8_t>(kAck[matched])) {
            if (++matched == sizeof kAck - 1)
                return true;
        } else {
            // A character out of order starts again, an 'S' too.
            matched = 0;
        }
        OSA_msleep(kPauseMs);
    }
    return false;
}

int sendCommand(FixLampObj* handle, std::span<const uint8_t> payload, Caller caller)
{
    if (!handle || !writeFrame(handle->port, false, payload, Caller{"FIXLAMP_sendCmd"}))
        return fail(caller, "Fail to FIXLAMP_sendCmd!\n");
    OSA_msleep(kPauseMs);
    return 0;
}

bool pressed()
{
    uint32_t state = 0;
    return KEL_resetGetState(&state) == 0 && state != 0;
}

bool openBinder(FixLampObj& self)
{
    const Caller caller{"FIXLAMP_openBinder"};
    if (BND_init(0) != 0) {
        logError(caller, "Binder init fail !\n");
        return false;
    }
    self.binderStarted = true;
    if (BND_open(kIspChannel, &self.binder) != 0) {
        self.binder = nullptr;
        logWarning(caller, "Open %s failed !\n", kIspChannel);
        return false;
    }
    return true;
}

/// Tells the ISP that the key starts an auto-fix. The descriptor is kept from one press to the next: an answer's length
/// is the next message's.
bool sendAutoFix(FixLampObj& self, uint32_t (&payload)[3], BndXfer& xfer)
{
    const Caller caller{"FIXLAMP_sendMsg"};
    if (BND_put(self.binder, &xfer, kBinderTimeoutMs) != 0) {
        logWarning(caller, "Fail to put buffer!\n");
        return false;
    }
    if ((xfer.flags & BND_FLAG_REPLY) != 0) {
        if (BND_get(self.binder, &xfer, kBinderTimeoutMs) != 0) {
            logWarning(caller, "Fail to get buffer!\n");
            return false;
        }
        // The reply lands in the payload, which has room for its own size only.
        xfer.buffer = payload;
        xfer.length = std::min<uint32_t>(xfer.length, sizeof payload);
    }
    return true;
}

int keyThread(void* argument)
{
    return FIXLAMP_keyHandle(static_cast<FixLampObj*>(argument));
}

void stopThread(FixLampObj& self)
{
    self.running = false;
    if (self.thread) {
        OSA_thrJoin(std::exchange(self.thread, nullptr));
    }
}

} // namespace

int FIXLAMP_create(void*, FixLampObj** out)
{
    if (!out)
        return -1;
    const Caller caller{};
    const Lock lock{mutex};
    FixLampObj& self = gFixLampObj;
    const int result = References<kPolicy>{self.refCount}.take([&] {
        const ComCreateDesc desc{};
        if (KEL_comCreate(&self.port, &desc) != 0) {
            self.port = nullptr;
            return fail(caller, "Fail to create com!\n");
        }
        self.running = true;
        const OSA_ThrAttrs attrs = atLowestPriority("kel_fixLampKey_thr");
        if (const int made = OSA_thrCreate(&attrs, keyThread, &self, &self.thread); made != 0) {
            self.running = false;
            self.thread = nullptr;
            logError(caller, "Fail to create keyHandleThread!\n");
            KEL_comDelete(std::exchange(self.port, nullptr));
            return made;
        }
        return 0;
    });
    if (result != 0)
        return result;
    *out = &self;
    return 0;
}

int FIXLAMP_delete(FixLampObj* handle)
{
    if (!handle)
        return -1;
    const Lock lock{mutex};
    FixLampObj& self = gFixLampObj;
    switch (References<kPolicy>{self.refCount}.drop()) {
    case Dropped::TooMany:
        return KEL_FAIL("The iris interface has been deleted\n");
    case Dropped::Held:
        return 0;
    case Dropped::Last:
        break;
    }
    if (KEL_comDelete(std::exchange(self.port, nullptr)) != 0)
        return KEL_FAIL("Fail to delete com!\n");
    stopThread(self);
    const Caller caller{"FIXLAMP_closeBinder"};
    if (self.binder && BND_close(std::exchange(self.binder, nullptr)) != 0)
        logWarning(caller, "Close %s failed !\n", kIspChannel);
    if (std::exchange(self.binderStarted, false) && BND_deinit() != 0)
        logError(caller, "Binder init fail !\n");
    return 0;
}

int FIXLAMP_start(FixLampObj* handle)
{
    if (!handle)
        return -1;
    if (KEL_comOpen(handle->port) != 0)
        return KEL_FAIL("Fail to open com!\n");
    AtExit closing{[handle] { KEL_comClose(handle->port); }};
    if (KEL_comSetAttribute(handle->port, &kLine, 0) != 0)
        return KEL_FAIL("Fail to set com!\n");
    constexpr uint8_t kSync[] = {'S', 'Y', 'C'};
    if (!writeFrame(handle->port, false, kSync, Caller{"FIXLAMP_sendCmd"}))
        return KEL_FAIL("Fail to FIXLAMP_sendCmd!\n");
    if (!awaitHandshake(handle->port))
        return KEL_FAIL("Fail to FIXLAMP_getSycAck!\n");
    closing.cancel();
    return 0;
}

int FIXLAMP_end(FixLampObj* handle)
{
    if (!handle || KEL_comClose(handle->port) != 0)
        return KEL_FAIL("Fail to close com!\n");
    return 0;
}

int FIXLAMP_GetMsgBack(FixLampObj* handle, FixLampMsg* msg)
{
    if (!msg)
        return KEL_FAIL("pCmdMsg is NULL !\n");
    if (!handle || (msg->payloadLength > 0 && !msg->payload) || msg->payloadLength > comfix::kMaxPayload ||
        !writeFrame(handle->port, msg->readFlag == 1, {msg->payload, msg->payloadLength}, Caller{"FIXLAMP_sendCmd"}))
        return KEL_FAIL("Fail to FIXLAMP_sendCmd!\n");
    OSA_msleep(kPauseMs);

    int attempts = 0;
    for (;;) {
        uint8_t byte = 0;
        if (attempts >= kStartByteAttempts || readSome(handle->port, &byte, 1) != 1)
            return KEL_FAIL("Fail to read com!\n");
        if (byte == comfix::kStart)
            break;
        ++attempts;
        OSA_msleep(kPauseMs);
    }
    while (attempts < kAnswerAttempts) {
        uint8_t block[kAnswerBlock]{};
        const int received = readSome(handle->port, block, sizeof block);
        if (received < 0)
            return KEL_FAIL("Fail to read com!\n");
        const size_t size = static_cast<size_t>(received);
        constexpr std::string_view kTag = "COMFIX";
        if (size < comfix::kAnswerHeader + 1 || std::string_view{reinterpret_cast<char*>(block), kTag.size()} != kTag ||
            block[comfix::kAnswerHeader - 1] > size - comfix::kAnswerHeader)
            return KEL_FAIL("recv buf error !\n");
        std::array<uint8_t, comfix::kMaxContent> payload{};
        const std::optional<size_t> content =
            comfix::unpack({block + comfix::kAnswerHeader, block[comfix::kAnswerHeader - 1]}, payload);
        if (content) {
            if (msg->answer)
                std::copy_n(payload.begin(), std::min<size_t>(*content, msg->answerSize), msg->answer);
            return 0;
        }
        ++attempts;
        OSA_msleep(kPauseMs);
    }
    return -1;
}

int FIXLAMP_GettLampType(FixLampObj* handle, uint8_t* type)
{
    constexpr uint8_t kAsk[] = {'T', 'M', 'P'};
    FixLampMsg msg{
        .payload = kAsk, .payloadLength = sizeof kAsk, .answer = type, .answerSize = 1, .readFlag = 1, .reserved = 0};
    if (!type || FIXLAMP_GetMsgBack(handle, &msg) != 0)
        return KEL_FAIL("FIXLAMP_GetMsgBack error !\n");
    return 0;
}

int FIXLAMP_sendCmd(FixLampObj* handle, uint8_t cmd[4])
{
    if (!handle || !cmd || !writeFrame(handle->port, false, {cmd, 4}, Caller{}))
        return -1;
    return 0;
}

int FIXLAMP_setFixProgress(FixLampObj* handle, uint32_t progress)
{
    const uint8_t command[] = {'P', 'E', 'R', static_cast<uint8_t>(progress & 127)};
    return sendCommand(handle, command, Caller{});
}

int FIXLAMP_setLampLum(FixLampObj* handle, uint32_t lum)
{
    const uint8_t command[] = {'L', 'U', 'M', static_cast<uint8_t>(lum & 127)};
    return sendCommand(handle, command, Caller{});
}

int FIXLAMP_ctrlLed(FixLampObj* handle, uint32_t led[3])
{
    if (!led)
        return KEL_FAIL("Fail to FIXLAMP_sendCmd!\n");
    const uint8_t command[] = {'C',
                               'L',
                               'R',
                               static_cast<uint8_t>(led[0]),
                               static_cast<uint8_t>(led[1]),
                               static_cast<uint8_t>(led[2] >> 8),
                               static_cast<uint8_t>(led[2])};
    return sendCommand(handle, command, Caller{});
}

int FIXLAMP_Lock(uint32_t lock)
{
    if (access(kChattr, X_OK) != 0)
        return 0;
    for (const char* line : lock != 0 ? kLockLines : kUnlockLines)
        run_sys(line);
    return 0;
}

int FIXLAMP_keyHandle(FixLampObj* handle)
{
    if (!handle)
        return -1;
    FixLampObj& self = *handle;
    if (!openBinder(self))
        return KEL_FAIL("Fail to open channel!\n");
    uint32_t payload[3] = {};
    BndXfer xfer{};
    xfer.size = sizeof payload;
    xfer.length = sizeof payload;
    xfer.buffer = payload;
    // A press is the key down at a poll after one that found it up; holding it sends nothing more.
    bool wasReleased = false;
    while (self.running) {
        const bool down = pressed();
        if (down && wasReleased) {
            self.keyDown = 1;
            uint32_t alarms = 0;
            const bool alarm = KEL_alarmGet(&alarms) == 0 && (alarms & 1) != 0;
            payload[0] = 0;
            payload[1] = kAutoFixRequest;
            payload[2] = alarm ? kAutoFixAlarmMode : kAutoFixMode;
            KEL_INFO("resetKey down,start autofix!\n");
            if (!sendAutoFix(self, payload, xfer))
                KEL_ERROR("Fail to send msg!\n");
            wasReleased = false;
        } else {
            self.keyDown = 0;
            wasReleased = !down;
        }
        OSA_msleep(kKeyPollMs);
    }
    return 0;
}
