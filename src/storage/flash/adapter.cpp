// The flash of a slave chip, reached through the adapter, and the slave's side that runs the requests.
#include "base/counted.h"
#include "base/sync.h"
#include "core/adapter/call.h"
#include "core/adapter/held_object.h"
#include "storage/flash/module.h"

#include <cstring>

namespace kel::flash {
namespace {

using adapter::LargeMessage;
using adapter::Message;

enum Command : uint32_t { kRead = 3, kWrite = 4, kErase = 5, kGetCaps = 6, kAbort = 7, kWritePartition = 8 };
constexpr int32_t kReleaseTimeoutMs = 1000;

/// What read, write, erase and writePartition send; the data follow.
struct Transfer {
    int32_t result;
    uint32_t reserved0;
    KelUint64 address;
    uint32_t length;
    uint32_t reserved1;
    KelUint64 loadAddr;
    KelUint64 epAddr;
};
static_assert(sizeof(Transfer) == 40 && offsetof(Transfer, length) == 16 && offsetof(Transfer, epAddr) == 32);

/// What create and getCaps send: the descriptor, or room for the capabilities.
struct Area {
    int32_t result;
    uint32_t reserved;
    uint8_t area[128];
};
static_assert(sizeof(Area) == 136);

/// The private data: the count, then the chip that owns the flash.
struct AdapterRecord {
    uint32_t refCount;
    uint32_t chip;
};
static_assert(sizeof(AdapterRecord) == 8);

struct AdapterFlash : Counted<AdapterFlash, RawFlash, CountPolicy{}, AdapterRecord> {
    explicit AdapterFlash(uint32_t chip);

    uint32_t chip() const { return common.chip; }
};

adapter::Call callTo(const AdapterFlash& self, uint32_t command)
{
    return {.chip = self.chip(), .module = ADAPTER_MODULE_FLASH, .command = command};
}

/// A command with a result and nothing else.
int sendStatus(AdapterFlash* self, uint32_t command, const char* failure, Caller caller = {})
{
    return self ? adapter::sendForResult(callTo(*self, command), failure, caller) : OSA_EFAIL;
}

int Flash_adapterAddref(RawFlash* thiz)
{
    AdapterFlash* self = AdapterFlash::of(thiz);
    const int result = sendStatus(self, adapter::kAddRef, "addref err\n");
    if (self && result >= 0)
        self->addRef();
    return result;
}

/// Counts down whether or not the slave got the release, for which it does not wait.
int Flash_adapterRelease(RawFlash* thiz)
{
    AdapterFlash* self = AdapterFlash::of(thiz);
    if (!self)
        return OSA_EFAIL;
    adapter::Call call = callTo(*self, adapter::kRelease);
    call.timeout = kReleaseTimeoutMs;
    call.needReply = false;
    Message<adapter::Status> message{};
    const int status = message.send(call);
    self->release();
    return status;
}

int Flash_adapterAbort(RawFlash* thiz)
{
    return sendStatus(AdapterFlash::of(thiz), kAbort, "abort err\n");
}

int Flash_adapterGetCaps(RawFlash* thiz, FlashCaps* caps)
{
    AdapterFlash* self = AdapterFlash::of(thiz);
    if (!self || !caps)
        return OSA_EFAIL;
    Message<Area> message{};
    if (const int status = message.send(callTo(*self, kGetCaps)); status != 0)
        return status;
    if (message.payload.result < 0) {
        KEL_ERROR("getCaps err\n");
        return message.payload.result;
    }
    memcpy(caps, message.payload.area, sizeof *caps);
    return message.payload.result;
}

/// read, write, erase and writePartition: `data` is what goes out, or where a read's answer goes.
int sendTransfer(AdapterFlash* self, Command command, const Transfer& fields, const void* out, void* in,
                 const char* failure, Caller caller = {})
{
    if (!self || fields.length > INT32_MAX)
        return OSA_EFAIL;
    const bool carriesData = command != kErase;
    const LargeMessage message{sizeof(Transfer) + (carriesData ? fields.length : 0), caller};
    if (!message)
        return OSA_EFAIL;
    message.head<Transfer>() = fields;
    if (out)
        memcpy(message.payload().data() + sizeof(Transfer), out, fields.length);
    if (const int status = message.send(callTo(*self, command), caller); status != 0)
        return status;
    const int32_t result = message.head<Transfer>().result;
    if (result < 0) {
        logError(caller, "%s", failure);
        return result;
    }
    // A slave that claims more than was asked for would have the copy run past the caller's buffer.
    if (static_cast<uint32_t>(result) > fields.length)
        return fail(caller, "%s", failure);
    if (in)
        memcpy(in, message.payload().data() + sizeof(Transfer), result);
    return result;
}

int Flash_adapterRead(RawFlash* thiz, void* buffer, uint32_t address, int32_t length)
{
    if (!buffer || length < 0)
        return OSA_EFAIL;
    return sendTransfer(AdapterFlash::of(thiz), kRead, {.address = address, .length = uint32_t(length)}, nullptr,
                        buffer, "read err\n");
}

int Flash_adapterWrite(RawFlash* thiz, const void* buffer, uint32_t address, int32_t length)
{
    if (!buffer || length < 0)
        return OSA_EFAIL;
    return sendTransfer(AdapterFlash::of(thiz), kWrite, {.address = address, .length = uint32_t(length)}, buffer,
                        nullptr, "write err\n");
}

int Flash_adapterErase(RawFlash* thiz, uint32_t address, int32_t length)
{
    if (length < 0)
        return OSA_EFAIL;
    return sendTransfer(AdapterFlash::of(thiz), kErase, {.address = address, .length = uint32_t(length)}, nullptr,
                        nullptr, "earse err\n");
}

int Flash_adapterWritePartition(RawFlash* thiz, FlashPartWriteInfo* info)
{
    if (!info || !info->buffer || info->length > INT32_MAX)
        return OSA_EFAIL;
    const Transfer fields{
        .address = info->address, .length = uint32_t(info->length), .loadAddr = info->loadAddr, .epAddr = info->epAddr};
    return sendTransfer(AdapterFlash::of(thiz), kWritePartition, fields, info->buffer, nullptr, "write err\n");
}

// The slave's side.
constinit Mutex slaveMutex;
constinit adapter::HeldObject<RawFlash> slaveFlash;

constexpr adapter::SlotTexts kSlaveTexts[] = {
    {"read is null !\n", "read is err:%d \n"},   {"write is null !\n", "write is err:%d \n"},
    {"erase is null !\n", "erase is err:%d \n"}, {"getCaps is null !\n", "getCaps is err:%d \n"},
    {"abort is null !\n", "abort is err:%d \n"}, {"writePartition is null !\n", "writePartition is err:%d \n"},
};

int createFromArea(const Area& request, RawFlash** made)
{
    RawFlashDesc desc{};
    memcpy(&desc, request.area, sizeof desc);
    return createRawFlash(&desc, made);
}

/// -1 for a request whose data do not fit in what arrived.
int runSlot(RawFlash* flash, uint32_t command, AdapterMsgHeader& header)
{
    const auto slotMissing = [&](auto slot) { return !flash || !(flash->*slot); };
    Bytes payload = adapter::payloadOf(header);
    auto* fields = reinterpret_cast<Transfer*>(payload.data());
    const bool hasFields = payload.size() >= sizeof(Transfer);
    const bool dataFit =
        hasFields && fields->length <= payload.size() - sizeof(Transfer) && fields->length <= uint32_t{INT32_MAX};
    uint8_t* data = payload.data() + sizeof(Transfer);

    switch (command) {
    case kRead:
        if (slotMissing(&RawFlash::read))
            return adapter::kMissingSlot;
        return dataFit ? flash->read(flash, data, fields->address, fields->length) : OSA_EFAIL;
    case kWrite:
        if (slotMissing(&RawFlash::write))
            return adapter::kMissingSlot;
        return dataFit ? flash->write(flash, data, fields->address, fields->length) : OSA_EFAIL;
    case kErase:
        if (slotMissing(&RawFlash::erase))
            return adapter::kMissingSlot;
        return hasFields && fields->length <= uint32_t{INT32_MAX} ? flash->erase(flash, fields->address, fields->length)
                                                                  : OSA_EFAIL;
    case kGetCaps:
        if (slotMissing(&RawFlash::getCaps))
            return adapter::kMissingSlot;
        return payload.size() >= sizeof(Area)
                   ? flash->getCaps(flash, reinterpret_cast<FlashCaps*>(reinterpret_cast<Area*>(payload.data())->area))
                   : OSA_EFAIL;
    case kAbort:
        return slotMissing(&RawFlash::abort) ? adapter::kMissingSlot : flash->abort(flash);
    default: {
        if (slotMissing(&RawFlash::writePartition))
            return adapter::kMissingSlot;
        if (!dataFit)
            return OSA_EFAIL;
        FlashPartWriteInfo info{data, fields->address, fields->length, fields->loadAddr, fields->epAddr};
        return flash->writePartition(flash, &info);
    }
    }
}

AdapterFlash::AdapterFlash(uint32_t chip)
{
    common.chip = chip;
    table = {.priv = &common,
             .addRef = Flash_adapterAddref,
             .release = Flash_adapterRelease,
             .getCaps = Flash_adapterGetCaps,
             .read = Flash_adapterRead,
             .write = Flash_adapterWrite,
             .erase = Flash_adapterErase,
             .abort = Flash_adapterAbort,
             .writePartition = Flash_adapterWritePartition};
}

} // namespace
} // namespace kel::flash

using namespace kel;
using namespace kel::flash;

int createRawFlashAdapter(const RawFlashDesc* desc, RawFlash** out)
{
    if (!desc || !out)
        return OSA_EFAIL;
    *out = nullptr;
    std::unique_ptr<AdapterFlash> self = AdapterFlash::make(desc->chip);
    if (!self)
        return KEL_FAIL("OSA_memCalloc failed!");

    Message<Area> message{};
    memcpy(message.payload.area, desc, sizeof *desc);
    const int status = message.send(callTo(*self, adapter::kCreate), Caller{"Flash_adapterCreate"});
    if (status == 0 && message.payload.result < 0)
        logError(Caller{"Flash_adapterCreate"}, "create err\n");
    if (status < 0 || (status == 0 && message.payload.result < 0))
        return KEL_FAIL("Flash adapter Create failed!");
    *out = &self.release()->table;
    KEL_INFO("createRawFlashAdapter OK! \n");
    return 0;
}

int FLASH_adapterSlaveProc(AdapterMsgHeader* msg)
{
    return adapter::serveHeld(msg, adapter::HeldModule<RawFlash, Area>{.module = ADAPTER_MODULE_FLASH,
                                                                       .lastCommand = kWritePartition,
                                                                       .texts = kSlaveTexts,
                                                                       .create = createFromArea,
                                                                       .createFailure = "createRawLocalFlash err\n",
                                                                       .runSlot = runSlot,
                                                                       .mutex = slaveMutex,
                                                                       .held = slaveFlash,
                                                                       .replacesBeforeCreate = true});
}

int FLASH_adapterInit()
{
    return adapter::attachOnSlave(ADAPTER_MODULE_FLASH, FLASH_adapterSlaveProc);
}

int FLASH_adapterDeInit()
{
    return adapter::detachOnSlave(ADAPTER_MODULE_FLASH);
}
