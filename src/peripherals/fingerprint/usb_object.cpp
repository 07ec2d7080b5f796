// The USB fingerprint module's object, its device record and the keep-alive thread that power-cycles modules of one
// firmware version, which hang after a while.
#include "peripherals/fingerprint/usb_module.h"

#include "base/counted.h"
#include "base/lasting.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

using namespace kel;
using namespace kel::finger;

constinit FingerUsbDevice* gFingerDev = nullptr;
constinit const char* vernum = "xAlg_V1.46.25.1";

namespace {

constexpr uint32_t kDevinfoPauseMs = 100;
constexpr uint32_t kKeepAlivePeriodMs = 30'000;
constexpr size_t kDevinfoBufferSize = 256;
constexpr size_t kVersionAt = 32;
static_assert(offsetof(FingerModuleInfo, version) == kVersionAt && sizeof(FingerModuleInfo) == 68);

/// The device record, and what stops its keep-alive thread.
struct DeviceRecord {
    FingerUsbDevice shown{};
    OSA_ThrHandle thread = nullptr;
    std::atomic<bool> stopping = false;
    Semaphore wake;

    static DeviceRecord* of(void* device)
    {
        return device && device == gFingerDev ? reinterpret_cast<DeviceRecord*>(device) : nullptr;
    }
};
static_assert(offsetof(DeviceRecord, shown) == 0);

/// Stops the keep-alive thread, and waits for it: it may be in a power cycle, which it finishes.
void stopKeepAlive(DeviceRecord& record)
{
    if (!record.thread)
        return;
    record.stopping = true;
    record.wake.post();
    OSA_thrJoin(std::exchange(record.thread, nullptr));
}

/// Waits that long, or until the record's thread is asked to stop. True while it is not.
bool pause(DeviceRecord& record, uint32_t milliseconds)
{
    if (record.stopping)
        return false;
    record.wake.wait(static_cast<int>(milliseconds));
    return !record.stopping;
}

/// The object of the USB module. A second create hands it out without counting itself.
struct UsbFinger : Counted<UsbFinger, QX_PAL_FingerPrint, CountPolicy{.createAddsReference = false}> {
    UsbFinger();
    /// Stops the thread, closes the module and frees the device record.
    void retire();
};

/// The object that creates hand out while it is held.
constinit UsbFinger* cached = nullptr;

/// The operation of the device record's table, when the object and the record are there.
template <auto Entry, class... Arguments>
int forward(QX_PAL_FingerPrint* thiz, Arguments... arguments)
{
    FingerUsbDevice* device = gFingerDev;
    if (!UsbFinger::of(thiz) || !device || !device->ops)
        return -1;
    auto entry = device->ops->*Entry;
    return entry ? entry(device, arguments...) : -1;
}

/// The record operations take a copy of the caller's record: the data, its length and the index, which comes back.
template <auto Entry>
int forwardRecord(QX_PAL_FingerPrint* thiz, FingerRecord* record, bool indexIn = true)
{
    if (!record)
        return -1;
    FingerRecord copy{
        .data = record->data, .length = record->length, .reserved = 0, .index = indexIn ? record->index : 0};
    const int result = forward<Entry>(thiz, &copy);
    record->index = copy.index;
    return result;
}

int usb_addref(QX_PAL_FingerPrint* thiz)
{
    UsbFinger* self = UsbFinger::of(thiz);
    return self ? self->addRef() : -1;
}

int usb_release(QX_PAL_FingerPrint* thiz)
{
    UsbFinger* self = UsbFinger::of(thiz);
    return self ? self->release() : -1;
}

UsbFinger::UsbFinger()
{
    table.addref = usb_addref;
    table.release = usb_release;
    table.collect = [](QX_PAL_FingerPrint* thiz, uint32_t buffer) {
        return forward<&FingerUsbOps::collect>(thiz, buffer);
    };
    table.compose = [](QX_PAL_FingerPrint* thiz) { return forward<&FingerUsbOps::compose>(thiz); };
    table.insert = [](QX_PAL_FingerPrint* thiz, FingerRecord* record) {
        return forwardRecord<&FingerUsbOps::insert>(thiz, record);
    };
    table.remove = [](QX_PAL_FingerPrint* thiz, int32_t index) { return forward<&FingerUsbOps::remove>(thiz, index); };
    table.removeAll = [](QX_PAL_FingerPrint* thiz) { return forward<&FingerUsbOps::removeAll>(thiz); };
    table.find = [](QX_PAL_FingerPrint* thiz, int32_t index, uint32_t length, void* buffer) {
        return forward<&FingerUsbOps::find>(thiz, index, length, buffer);
    };
    table.getCapacity = [](QX_PAL_FingerPrint* thiz, uint32_t* capacity) {
        return forward<&FingerUsbOps::getCapacity>(thiz, capacity);
    };
    table.getSize = [](QX_PAL_FingerPrint* thiz, uint32_t* size) {
        return forward<&FingerUsbOps::getSize>(thiz, size);
    };
    // Read takes no index: it gives one back.
    table.read = [](QX_PAL_FingerPrint* thiz, FingerRecord* record) {
        return forwardRecord<&FingerUsbOps::read>(thiz, record, false);
    };
    table.insertData = [](QX_PAL_FingerPrint* thiz, FingerRecord* record) {
        return forwardRecord<&FingerUsbOps::insertData>(thiz, record);
    };
    table.isFingerPresent = [](QX_PAL_FingerPrint* thiz) { return forward<&FingerUsbOps::isFingerPresent>(thiz); };
    table.getChar = [](QX_PAL_FingerPrint* thiz, uint32_t length, void* buffer) {
        return forward<&FingerUsbOps::getChar>(thiz, length, buffer);
    };
    table.stopOperation = [](QX_PAL_FingerPrint* thiz) { return forward<&FingerUsbOps::stopOperation>(thiz); };
    table.reset = [](QX_PAL_FingerPrint* thiz) { return forward<&FingerUsbOps::reset>(thiz); };
    table.getFingerImage = [](QX_PAL_FingerPrint* thiz, void* buffer, uint32_t length) {
        return forward<&FingerUsbOps::getFingerImage>(thiz, buffer, length);
    };
    table.getDevinfo = [](QX_PAL_FingerPrint* thiz, FingerModuleInfo* info) {
        return forward<&FingerUsbOps::getDevinfo>(thiz, info);
    };
    table.getImageFormat = [](QX_PAL_FingerPrint* thiz, FingerImageFormat* format) {
        return forward<&FingerUsbOps::getImageFormat>(thiz, format);
    };
}

void UsbFinger::retire()
{
    if (DeviceRecord* record = DeviceRecord::of(gFingerDev)) {
        stopKeepAlive(*record);
        record->shown.ops->close(&record->shown);
    }
    KEL_fingerBR6211DevDeinit();
    cached = nullptr;
    delete this;
}

} // namespace

int KEL_timerFinger(void* device)
{
    DeviceRecord* record = DeviceRecord::of(device);
    if (!record) {
        KEL_ERROR("DEV is NULL\n");
        return 0;
    }
    FingerUsbDevice& shown = record->shown;
    alignas(FingerModuleInfo) uint8_t info[kDevinfoBufferSize] = {};
    while (shown.ops->getDevinfo(&shown, reinterpret_cast<FingerModuleInfo*>(info)) != 0) {
        if (!pause(*record, kDevinfoPauseMs))
            return 0;
    }
    // The whole text, its end included: only modules of that version hang.
    if (strncmp(reinterpret_cast<const char*>(info + kVersionAt), vernum, kDevinfoBufferSize - kVersionAt) != 0)
        return 0;
    while (pause(*record, kKeepAlivePeriodMs))
        shown.ops->reset(&shown);
    return 0;
}

int KEL_fingerBR6211DevInit(const FingerDevInfo* info)
{
    if (gFingerDev) {
        KEL_INFO("finger device was already inited!!!\n");
        return 0;
    }
    std::unique_ptr<DeviceRecord> record{new (std::nothrow) DeviceRecord};
    if (!record || !record->wake.create(0))
        return KEL_FAIL("Malloc For fingerPrint Failed\n");
    if (!info || info->type != FINGER_TYPE_BR6211)
        return KEL_FAIL("not support type\n");
    record->shown = {.ops = &KEL_fingerBR6211UsbAlgOps, .readMode = info->readMode};
    gFingerDev = &record->shown;
    if (record->shown.ops->open(&record->shown) != 0) {
        gFingerDev = nullptr;
        return KEL_FAIL("open finger print device error\n");
    }
    const OSA_ThrAttrs attrs = atLowestPriority("kel_fingerTimer_thr");
    if (OSA_thrCreate(&attrs, KEL_timerFinger, &record->shown, &record->thread) != 0) {
        // The module is open by now; without its thread it is given back as well.
        record->shown.ops->close(&record->shown);
        gFingerDev = nullptr;
        return KEL_FAIL("OSA_thrCreate failed\n");
    }
    // gFingerDev holds the record from here on.
    gFingerDev = &record.release()->shown;
    return 0;
}

int KEL_fingerBR6211DevDeinit()
{
    DeviceRecord* record = DeviceRecord::of(gFingerDev);
    if (!record)
        return 0;
    stopKeepAlive(*record);
    gFingerDev = nullptr;
    delete record;
    return 0;
}

int createFingerPrintBR6211(const void* desc, QX_PAL_FingerPrint** fingerPrint, const FingerDevInfo* info)
{
    // Checked before the object is handed out, which goes through it.
    if (!fingerPrint)
        return KEL_FAIL("input var (desc ,fingerPrint) is NULL");
    if (cached) {
        *fingerPrint = &cached->table;
        return 0;
    }
    if (!desc)
        return KEL_FAIL("input var (desc ,fingerPrint) is NULL");
    *fingerPrint = nullptr;
    std::unique_ptr<UsbFinger> object = UsbFinger::make();
    if (!object)
        return KEL_FAIL("Malloc For fingerPrint Failed\n");
    if (KEL_fingerBR6211DevInit(info) != 0)
        return KEL_FAIL("init pFingerModule failed\n");
    cached = object.release();
    *fingerPrint = &cached->table;
    return 0;
}
