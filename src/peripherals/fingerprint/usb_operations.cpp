// The USB fingerprint module's operations, each a few commands under the module lock.
#include "peripherals/fingerprint/usb_module.h"

#include "base/bytes.h"
#include "base/descriptor.h"

#include <sys/time.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

using namespace kel;
using namespace kel::finger;

namespace {

using Unique = std::unique_lock<Mutex>;

/// A collect gives up after this many polls, or this much time, without a finger.
constexpr int kCollectPasses = 1000;
constexpr int64_t kCollectSeconds = 10;
constexpr uint32_t kPollPauseMs = 10;
constexpr uint32_t kRetryPauseMs = 50;
constexpr uint32_t kBusyPauseMs = 1000;
constexpr uint32_t kFeatureBuffer = 1;
/// 803's one payload byte.
constexpr uint8_t kDetectPayload[] = {0};

BRxAlgDevice* moduleOf(FingerUsbDevice* device)
{
    return device && device->ops ? device->ops->priv : nullptr;
}

/// The open module, held under its lock for the length of an operation; false while the module is closed. A busy
/// operation marks the module busy, and idle again at its end, whatever its result.
class Held {
public:
    enum Kind { Plain, Busy };

    explicit Held(FingerUsbDevice* device, Kind kind = Plain) : module_{moduleOf(device)}, kind_{kind}
    {
        if (!module_)
            return;
        module_->mutex.lock();
        if (kind_ == Busy)
            module_->mode = finger::Busy;
    }
    ~Held()
    {
        if (!module_)
            return;
        if (kind_ == Busy)
            module_->mode = Idle;
        module_->mutex.unlock();
    }
    Held(const Held&) = delete;

    explicit operator bool() const { return module_ != nullptr; }
    BRxAlgDevice& operator*() const { return *module_; }
    BRxAlgDevice* operator->() const { return module_; }

private:
    BRxAlgDevice* module_;
    Kind kind_;
};

int64_t secondsNow()
{
    timeval now{};
    OSA_getTimeOfDay(&now);
    return now.tv_sec;
}

int BRxAlg_open(FingerUsbDevice* device)
{
    if (!device || !device->ops)
        return -1;
    if (device->ops->priv) {
        KEL_ERROR("BRxAlg_open: device already open!\n");
        return 0;
    }
    const int fd = KEL_fingerBR6211UsbIntfOpen(kPeripheralType);
    if (fd < 0)
        return KEL_FAIL("check whether the finger device is connected\n");
    std::unique_ptr<BRxAlgDevice> module{new (std::nothrow) BRxAlgDevice};
    if (!module) {
        Descriptor{fd}.close();
        return KEL_FAIL("BRxAlg_open: device malloc failed!\n");
    }
    module->fd = fd;
    module->opened = 1;
    if (!(module->data = Buffer<uint8_t>(kImageSize)))
        return KEL_FAIL("BRxAlg_open: device malloc DATA_BUF_SZ  failed!\n");
    if (!(module->command = Buffer<uint8_t>(kCommandBufferSize)))
        return KEL_FAIL("BRxAlg_open: device malloc cmd_buf  failed!\n");
    if (!(module->sense = Buffer<uint8_t>(kSenseSize)))
        return KEL_FAIL("BRxAlg_open: device malloc sense_buffer failed\n");
    if (!(module->image = Buffer<uint8_t>(kImageSize)))
        return KEL_FAIL("BRxAlg_open: device malloc imageBuf failed\n");
    module->header.reset(sg_init_io_hdr());
    if (!module->header)
        return -1;
    module->mode = Opened;
    module->imageCaptured = 0;
    module->readMode = device->readMode;
    if (readParameterTable(*module) != 0)
        return KEL_FAIL("GetDevPTable failed\n");
    device->ops->priv = module.release();
    KEL_INFO("BRxAlg_open  sucess !\n");
    return 0;
}

int BRxAlg_Close(FingerUsbDevice* device)
{
    KEL_INFO("BRxAlg_Close\n");
    if (!device || !device->ops)
        return 0;
    std::unique_ptr<BRxAlgDevice> module{std::exchange(device->ops->priv, nullptr)};
    if (module) {
        const Lock lock{module->mutex};
        module->mode = Closed;
    }
    return 0;
}

int BRxAlg_reset(FingerUsbDevice* device)
{
    const Held module{device};
    if (!module)
        return -1;
    KEL_INFO("BRxAlg_reset \n");
    return resetByPower(*module);
}

/// Step 2 of a collect: polls until a finger lies on the sensor, and leaves the lock held when one does.
bool awaitFinger(BRxAlgDevice& module, Unique& lock, int64_t deadline)
{
    const Caller caller{"BRxAlg_collect"};
    for (int pass = 1;; ++pass) {
        lock.lock();
        if (module.mode == StopAsked) {
            logError(caller, "BRxAlg_collect: finger module had entried other mode [%d]\n", module.mode.load());
            return false;
        }
        if (const int result = sendRequest(module, kDetectFinger, kDetectPayload); result < 0) {
            logError(caller, "CMD_GET_REDRESS_IMAGE falied ret=%d\n", result);
            return false;
        }
        if (readPacket(module, kDetectFinger.answerLength) < 0)
            return false;
        const auto status = load<uint16_t>(module.data.data() + kStatusAt);
        if (status == 0)
            return true;
        if (!noFinger(status)) {
            logError(caller, "GET_REDRESS_IMAGE error rtCode=[0x%x] \n", status);
            return false;
        }
        if (pass >= kCollectPasses || secondsNow() > deadline)
            return false;
        lock.unlock();
        OSA_msleep(kPollPauseMs);
    }
}

int BRxAlg_collect(FingerUsbDevice* device, uint32_t buffer)
{
    BRxAlgDevice* module = moduleOf(device);
    if (!module)
        return -1;
    const int64_t deadline = secondsNow() + kCollectSeconds;
    Unique lock{module->mutex};
    if (module->mode == StopAsked) {
        KEL_ERROR("BRxAlg_collect: finger module had entried other mode [%d] when start collect\n",
                  module->mode.load());
        module->mode = Idle;
        return -1;
    }
    module->mode = Capturing;
    lock.unlock();

    if (!awaitFinger(*module, lock, deadline)) {
        KEL_ERROR("GET_REDRESS_IMAGE result failtd!!! \n");
        module->mode = Idle;
        return -1;
    }
    memset(module->image.data(), 0, kImageSize);
    if (uploadImage(*module, module->image.data()) != 0)
        KEL_ERROR("UPLOAD_IMAGE failed!!! \n");
    if (generateFeature(*module, buffer) == 0)
        return 0;
    KEL_ERROR("GEN_CHAR failed!!! \n");
    module->mode = Idle;
    return -1;
}

int BRxAlg_compose(FingerUsbDevice* device)
{
    const Held module{device};
    if (!module)
        return -1;
    if (exchange(*module, kMergeChar, {}, Caller{"BRxAlg_compose"}).succeeded())
        return 0;
    KEL_ERROR("BRxAlg_compose failed!!! \n");
    module->mode = Idle;
    return -1;
}

int BRxAlg_insert(FingerUsbDevice* device, FingerRecord* record)
{
    const Held module{device};
    if (!module || !record)
        return -1;
    int index = record->index;
    if (index < 0)
        index = firstFreeIndex(*module);
    if (index < 0) {
        module->mode = Idle;
        return -1;
    }
    KEL_INFO("[insert id = %d]\n", index);
    const auto stored = static_cast<uint16_t>(index);
    const Answer answer = exchange(*module, kStoreChar, bytesOf(stored));
    module->mode = Idle;
    if (answer.succeeded()) {
        record->index = index;
        return 0;
    }
    if (answer.status == kAlreadyStored || answer.result == SG_RESULT_TIMEOUT) {
        // The module holds this finger already: tell the caller where.
        uint32_t found = 0;
        if (searchFeature(*module, found) == 0) {
            record->index = static_cast<int32_t>(found);
        } else {
            KEL_ERROR("recognized finger failed  \n");
            record->index = -1;
        }
    } else {
        record->index = -1;
    }
    KEL_ERROR("BRxAlg_insert failed!!! \n");
    return -2;
}

int BRxAlg_remove(FingerUsbDevice* device, int32_t index)
{
    const Held module{device, Held::Busy};
    if (!module)
        return -1;
    if (index > module->capacity)
        return KEL_FAIL(" ID number [%d] is bigger than capacity [%d] failed !\n", index, module->capacity);
    const auto removed = static_cast<uint16_t>(index);
    if (!exchange(*module, kDeleteChar, bytesOf(removed)).succeeded())
        return KEL_FAIL("remove id %d failed !\n", index);
    return 0;
}

int BRxAlg_removeAll(FingerUsbDevice* device)
{
    const Held module{device, Held::Busy};
    if (!module)
        return -1;
    if (!exchange(*module, kDeleteAll, {}).succeeded())
        return KEL_FAIL("BRxAlg_removeAll all id failed !\n");
    return 0;
}

/// Fetches a template with `command` and copies it into the caller's buffer.
int copyTemplate(BRxAlgDevice& module, const Command& command, uint32_t argument, void* buffer, Caller caller)
{
    if (!exchange(module, command, bytesOf(argument), caller).succeeded())
        return -1;
    memcpy(buffer, answerData(module, command).data(), kTemplateSize);
    return kTemplateSize;
}

int BRxAlg_find(FingerUsbDevice* device, int32_t index, uint32_t length, void* buffer)
{
    const Held module{device, Held::Busy};
    if (!module)
        return -1;
    if (!buffer || length < kTemplateSize || index > module->capacity)
        return KEL_FAIL("len %d <%d  id=%d \n", length, kTemplateSize, index);
    const int copied = copyTemplate(*module, kReadCharDirect, static_cast<uint32_t>(index), buffer, {});
    return copied < 0 ? KEL_FAIL("BRxAlg_find failed !!\n") : copied;
}

int BRxAlg_getChar(FingerUsbDevice* device, uint32_t length, void* buffer)
{
    const Held module{device, Held::Busy};
    if (!module)
        return -1;
    if (!buffer || length < kTemplateSize) {
        KEL_ERROR("len %d <%d \n", length, kTemplateSize);
        return -2;
    }
    const int copied = copyTemplate(*module, kGetChar, kFeatureBuffer, buffer, {});
    return copied < 0 ? KEL_FAIL("BRxAlg_getChar failed !!\n") : copied;
}

int BRxAlg_insertData(FingerUsbDevice* device, FingerRecord* record)
{
    const Held module{device, Held::Busy};
    if (!module || !record)
        return -1;
    if (record->length > kTemplateSize || (!record->data && record->length > 0)) {
        KEL_ERROR("data->length[%d] >maxchar_sz[%d] err!\n", record->length, kTemplateSize);
        return KEL_FAIL("BRxAlg_insertData failed!!! \n");
    }
    int index = record->index;
    if (index < 0) {
        index = firstFreeIndex(*module);
        record->index = index;
        if (index < 0) {
            KEL_ERROR("GET_FIRSTVALID_ADD err!\n");
            return KEL_FAIL("BRxAlg_insertData failed!!! \n");
        }
    }
    // The index, then the template padded with zeros.
    uint8_t payload[4 + kTemplateSize] = {};
    const auto stored = static_cast<uint32_t>(index);
    memcpy(payload, &stored, sizeof stored);
    if (record->length > 0)
        memcpy(payload + 4, record->data, record->length);
    if (!exchange(*module, kStoreCharDirect, payload, Caller{"BRxAlg_insertData"}, kAlreadyStored).succeeded())
        return KEL_FAIL("BRxAlg_insertData failed!!! \n");
    record->index = index;
    return 0;
}

int BRxAlg_isFingerPresent(FingerUsbDevice* device)
{
    const Held module{device};
    if (!module)
        return -1;
    // Whatever comes of it, the next read builds its feature from this capture and sends no 803 of its own.
    const AtExit captured{[&module] { module->imageCaptured = 1; }};
    if (const int result = sendRequest(*module, kDetectFinger, kDetectPayload); result < 0) {
        KEL_ERROR("DETECT_FINGER falied ret=%d\n", result);
        KEL_WARN("usb trans error , will reset finger dev. \n");
        if (resetByPower(*module) != 0)
            KEL_ERROR("usb controller reset  failed!!! \n");
        return -1;
    }
    if (readPacket(*module, kDetectFinger.answerLength) < 0)
        return -1;
    const auto status = load<uint16_t>(module->data.data() + kStatusAt);
    if (noFinger(status))
        return -2;
    if (status != 0)
        return -1;
    memset(module->image.data(), 0, kImageSize);
    if (uploadImage(*module, module->image.data()) != 0)
        return KEL_FAIL("UPLOAD_IMAGE failed!!! \n");
    return 0;
}

/// What one poll of read came to: a finger, none yet, a failure to wait out, or one that a power cycle mends.
enum class Poll { Finger, NoFinger, Retry, PowerCycle };

/// A transport that timed out, is busy or failed otherwise: the module may have hung.
constexpr bool worthPowerCycle(int result)
{
    return result == SG_RESULT_TIMEOUT || result == -3 || result == SG_RESULT_BUSY || result == SG_RESULT_FAILED;
}

/// One poll of read for a finger, under the lock. With a finger on the sensor, its image goes into the caller's
/// buffer when that holds one, and into the module's.
Poll pollForRead(BRxAlgDevice& module, const FingerRecord& record)
{
    const Caller caller{"BRxAlg_read"};
    int result = sendRequest(module, kDetectFinger, kDetectPayload);
    if (result < 0)
        logError(caller, "CMD_GET_REDRESS_IMAGE falied ret=%d\n", result);
    else
        result = readPacket(module, kDetectFinger.answerLength);
    if (result < 0) {
        if (worthPowerCycle(result))
            return Poll::PowerCycle;
        logError(caller, "general error\n");
        return Poll::Retry;
    }
    const auto status = load<uint16_t>(module.data.data() + kStatusAt);
    if (noFinger(status))
        return Poll::NoFinger;
    if (status != 0) {
        logError(caller, "GET_REDRESS_IMAGE error rtCode=[0x%x] \n", status);
        return Poll::PowerCycle;
    }
    if (record.data && record.length >= kImageSize) {
        if (uploadImage(module, static_cast<uint8_t*>(record.data)) != 0) {
            logError(caller, "UPLOAD_IMAGE failed!!! \n");
            return Poll::Retry;
        }
        memcpy(module.image.data(), record.data, kImageSize);
    }
    return Poll::Finger;
}

int BRxAlg_read(FingerUsbDevice* device, FingerRecord* record)
{
    BRxAlgDevice* module = moduleOf(device);
    if (!module || !record)
        return -1;
    Unique lock{module->mutex};
    module->mode = Idle;
    lock.unlock();
    for (;;) {
        // Looked at before the lock: while another operation holds the module, read keeps out of its way a while.
        if (const int mode = module->mode; mode != Idle && mode != StopAsked) {
            KEL_INFO("finger module had entried other mode [%d]\n", mode);
            OSA_msleep(kBusyPauseMs);
            continue;
        }
        lock.lock();
        if (module->imageCaptured == 1)
            break;
        const Poll poll = pollForRead(*module, *record);
        if (poll == Poll::Finger)
            break;
        if (poll == Poll::PowerCycle && resetByPower(*module) != 0) {
            lock.unlock();
            KEL_ERROR("usb controller reset  failed!!! \n");
            return -6;
        }
        lock.unlock();
        OSA_msleep(poll == Poll::NoFinger ? kPollPauseMs : kRetryPauseMs);
    }
    module->imageCaptured = 0;
    if (const int result = generateFeature(*module, kFeatureBuffer); result != 0) {
        KEL_ERROR("generate feature failed!\n");
        return result;
    }
    if (module->readMode != 0)
        return 0;
    uint32_t found = 0;
    if (searchFeature(*module, found) != 0)
        return KEL_FAIL("recognized finger falied  \n");
    record->index = static_cast<int32_t>(found);
    return 0;
}

int BRxAlg_stopOperation(FingerUsbDevice* device)
{
    const Held module{device};
    if (!module)
        return -1;
    if (module->mode != Capturing && module->mode != Idle)
        return KEL_FAIL("current mod=%d ,can not stop it!", module->mode.load());
    module->mode = StopAsked;
    return 0;
}

int BRxAlg_getCapacity(FingerUsbDevice* device, uint32_t* capacity)
{
    const Held module{device};
    if (!module || !capacity)
        return -1;
    if (module->capacity == 0)
        return -1;
    *capacity = static_cast<uint32_t>(module->capacity);
    return 0;
}

int BRxAlg_getSize(FingerUsbDevice* /*device*/, uint32_t* /*size*/)
{
    return KEL_FAIL("BRxAlg_getsize error: finger chip does not manage the IDs!\n");
}

int BRxAlg_getDevinfo(FingerUsbDevice* device, FingerModuleInfo* info)
{
    const Held module{device};
    if (!module || !info)
        return -1;
    if (readParameterTable(*module) != 0)
        return KEL_FAIL("GetDevPTable failed\n");
    memcpy(info->name, module->name, sizeof info->name);
    memcpy(info->version, module->version, sizeof info->version);
    memcpy(info->serial, module->serial, sizeof info->serial);
    return 0;
}

int BRxAlg_getFingerImage(FingerUsbDevice* device, void* buffer, uint32_t length)
{
    const Held module{device};
    if (!module)
        return -1;
    if (!module->image) {
        KEL_WARN("BRxAlg_getFingerImage fail!\n");
        return -1;
    }
    if (!buffer || length < kImageSize) {
        KEL_WARN("BRxAlg_getFingerImage fail! please check data.\n");
        return -1;
    }
    memset(buffer, 0, length);
    memcpy(buffer, module->image.data(), kImageSize);
    return 0;
}

int BRxAlg_getImageFormat(FingerUsbDevice* /*device*/, FingerImageFormat* format)
{
    if (!format)
        return -1;
    *format = {.format = 1, .reserved = 0, .width = kImageWidth, .height = kImageHeight};
    return 0;
}

} // namespace

constinit FingerUsbOps KEL_fingerBR6211UsbAlgOps = {
    .priv = nullptr,
    .open = BRxAlg_open,
    .close = BRxAlg_Close,
    .reset = BRxAlg_reset,
    .collect = BRxAlg_collect,
    .compose = BRxAlg_compose,
    .insert = BRxAlg_insert,
    .remove = BRxAlg_remove,
    .removeAll = BRxAlg_removeAll,
    .find = BRxAlg_find,
    .getCapacity = BRxAlg_getCapacity,
    .getSize = BRxAlg_getSize,
    .read = BRxAlg_read,
    .insertData = BRxAlg_insertData,
    .isFingerPresent = BRxAlg_isFingerPresent,
    .stopOperation = BRxAlg_stopOperation,
    .getDevinfo = BRxAlg_getDevinfo,
    .getFingerImage = BRxAlg_getFingerImage,
    .getImageFormat = BRxAlg_getImageFormat,
    .getChar = BRxAlg_getChar,
};
