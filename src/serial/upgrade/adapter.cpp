// The upgrade of a peripheral on a slave chip: the master's part forwards each call to the copy of the library on that
// chip, whose handler runs it on an upgrade object of its own.
#include "base/counted.h"
#include "base/sync.h"
#include "core/adapter/call.h"
#include "core/adapter/held_object.h"

#include <kel/category.h>
#include <kel/channel_map.h>
#include <kel/peripheral_upgrade.h>

#include <cstring>
#include <string_view>

namespace kel::upgrade {
namespace {

using adapter::LargeMessage;
using adapter::Message;

enum Command : uint32_t { kRead = 3, kWrite = 4, kBegin = 5, kEnd = 6, kGetCaps = 7, kGetVer = 8 };

/// The room for a version: 32 characters and their terminating zero.
constexpr uint32_t kVersionRoom = 33;
constexpr size_t kCapsSize = 128;

struct Create {
    int32_t result;
    uint32_t reserved;
    PeripheralUpgradeDesc desc;
};
static_assert(sizeof(Create) == 136);

/// begin and end.
struct Record {
    int32_t result;
    uint32_t reserved;
    PeripheralUpgradeInfo info;
};
static_assert(sizeof(Record) == 264);

/// read, write and getVer; the data follow.
struct Transfer {
    int32_t result;
    uint32_t reserved0;
    PeripheralUpgradeInfo info;
    uint32_t length;
    uint32_t reserved1;
};
static_assert(sizeof(Transfer) == 272 && offsetof(Transfer, length) == 264);

struct Caps {
    int32_t result;
    uint32_t reserved;
    uint32_t deviceType;
    uint8_t caps[kCapsSize];
};
static_assert(sizeof(Caps) == 140 && offsetof(Caps, caps) == 12);

/// The private data that word 0 shows.
struct ProxyRecord {
    uint32_t refCount;
    /// A logical channel on the proxy's chip; requests go to the chip that serves it.
    uint32_t channel = 1;
    /// A type whose upgrade this chip leaves to another: its calls are not forwarded.
    uint32_t skippedType = 0;
    /// Bit 0 while no type is skipped; a skipped type's bit is never set.
    uint32_t activeMask = 1;
};
static_assert(sizeof(ProxyRecord) == 16);

/// Its count moves only with an addRef or release that the slave accepted.
struct Proxy : Counted<Proxy, PeripheralUpgrade, CountPolicy{}, ProxyRecord> {
    Proxy();

    bool hasChannel = false;
    /// The chip of the description, for a chip that serves no channel.
    uint32_t chip = 0;
};

constexpr uint32_t kCameraModule = UPGRADE_DEVICE_CAMERA_MODULE;
constexpr uint32_t kStm32 = UPGRADE_DEVICE_STM32;

uint32_t chipOf(const Proxy& self)
{
    ChnMapInfo info{};
    if (self.hasChannel && KEL_chnMapGetInfo(self.common.channel, &info) == 0)
        return info.chip;
    return self.chip;
}

adapter::Call callTo(const Proxy& self, uint32_t command)
{
    return {.chip = chipOf(self), .module = ADAPTER_MODULE_PERIPHERAL_UPGRADE, .command = command};
}

/// The camera modules and the STM32 of a speed dome sit on the master's line; on another product's slave chip their
/// upgrade is not this chip's.
bool isSkipped(const Proxy& self, uint32_t deviceType)
{
    const uint32_t type = deviceType & 0xFF;
    return self.common.skippedType != 0 && type == self.common.skippedType;
}

bool servesDome(const Proxy& self)
{
    const char* category = nullptr;
    return System_getGateGoryByChn(self.common.channel, &category) == 0 && category &&
           std::string_view{category} == "SD";
}

int logged(int result, Caller caller)
{
    logWarning(caller, "ret:%d\r\n", result);
    return result;
}

/// A command with a result and nothing else.
int sendStatus(Proxy& self, uint32_t command, const char* failure, Caller caller = {})
{
    return logged(adapter::sendForResult(callTo(self, command), failure, caller), caller);
}

int sendRecord(Proxy& self, Command command, const PeripheralUpgradeInfo& info, const char* failure, Caller caller = {})
{
    Message<Record> message{};
    message.payload.info = info;
    return logged(adapter::sendForResult(message, callTo(self, command), failure, caller), caller);
}

int PerUpgrade_adapterAddref(PeripheralUpgrade* thiz)
{
    Proxy* self = Proxy::of(thiz);
    if (!self)
        return OSA_EFAIL;
    const int result = sendStatus(*self, adapter::kAddRef, "addref err\n");
    if (result == 0)
        self->addRef();
    return result;
}

int PerUpgrade_adapterRelease(PeripheralUpgrade* thiz)
{
    Proxy* self = Proxy::of(thiz);
    if (!self)
        return OSA_EFAIL;
    const int result = sendStatus(*self, adapter::kRelease, "release err\n");
    if (result == 0)
        self->release();
    return result;
}

int PerUpgrade_adapterGetcaps(PeripheralUpgrade* thiz, int deviceType, void* caps)
{
    Proxy* self = Proxy::of(thiz);
    if (!self || !caps)
        return OSA_EFAIL;
    if (isSkipped(*self, static_cast<uint32_t>(deviceType)))
        return 0;
    Message<Caps> message{};
    message.payload.deviceType = static_cast<uint32_t>(deviceType);
    if (const int status = message.send(callTo(*self, kGetCaps)); status != 0)
        return logged(status, Caller{});
    const int result = message.payload.result;
    if (result < 0)
        KEL_ERROR("getCaps err\n");
    else
        memcpy(caps, message.payload.caps, kCapsSize);
    return logged(result, Caller{});
}

int PerUpgrade_adapterBegin(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info)
{
    Proxy* self = Proxy::of(thiz);
    if (!self || !info)
        return OSA_EFAIL;
    const uint32_t type = info->deviceType & 0xFF;
    if (isSkipped(*self, type))
        return 0;
    if ((type == kCameraModule || type == kStm32) && !servesDome(*self)) {
        self->common.skippedType = type;
        return 0;
    }
    return sendRecord(*self, kBegin, *info, "begin err\n");
}

int PerUpgrade_adapterEnd(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info)
{
    Proxy* self = Proxy::of(thiz);
    if (!self || !info)
        return OSA_EFAIL;
    if (isSkipped(*self, info->deviceType))
        return 0;
    return sendRecord(*self, kEnd, *info, "end err\n");
}

/// The bytes behind the fixed fields of a reply.
uint32_t dataLength(const LargeMessage& message)
{
    const uint32_t length = message.header().length;
    return length > sizeof(Transfer) ? length - sizeof(Transfer) : 0;
}

/// read and write: `out` is what goes to the slave, `in` where a read's data come back.
int sendTransfer(Proxy& self, Command command, const PeripheralUpgradeInfo& info, const void* out, void* in,
                 uint32_t length, const char* failure, Caller caller = {})
{
    if (length > INT32_MAX - sizeof(Transfer) || (length > 0 && !out && !in))
        return OSA_EFAIL;
    const LargeMessage message{sizeof(Transfer) + length, caller};
    if (!message)
        return OSA_EFAIL;
    auto& fields = message.head<Transfer>();
    fields.info = info;
    fields.length = length;
    if (out)
        memcpy(message.payload().data() + sizeof(Transfer), out, length);
    if (const int status = message.send(callTo(self, command), caller); status != 0)
        return logged(status, caller);
    const int32_t result = fields.result;
    if (result < 0) {
        logError(caller, "%s", failure);
        return logged(result, caller);
    }
    if (in) {
        // The slave's count is bounded by the caller's buffer and by the data that came back.
        const uint32_t came = dataLength(message);
        if (static_cast<uint32_t>(result) > length || static_cast<uint32_t>(result) > came)
            return logged(fail(caller, "%s", failure), caller);
        memcpy(in, message.payload().data() + sizeof(Transfer), static_cast<size_t>(result));
    }
    return logged(result, caller);
}

int PerUpgrade_adapterRead(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info, void* buffer, uint32_t length)
{
    Proxy* self = Proxy::of(thiz);
    if (!self || !info || !buffer)
        return OSA_EFAIL;
    if (isSkipped(*self, info->deviceType))
        return 0;
    return sendTransfer(*self, kRead, *info, nullptr, buffer, length, "read err\n");
}

int PerUpgrade_adapterWrite(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info, const void* data, uint32_t length)
{
    Proxy* self = Proxy::of(thiz);
    if (!self || !info || !data)
        return OSA_EFAIL;
    if (isSkipped(*self, info->deviceType))
        return 0;
    KEL_WARN("len:%d\r\n", static_cast<int>(length));
    return sendTransfer(*self, kWrite, *info, data, nullptr, length, "write err\n");
}

int PerUpgrade_adapterGetVer(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info, char* version, uint32_t* length)
{
    Proxy* self = Proxy::of(thiz);
    if (!self || !info || !version || !length)
        return OSA_EFAIL;
    // The caller's length is no size: the slave gets the room of the longest version.
    const LargeMessage message{sizeof(Transfer) + kVersionRoom};
    if (!message)
        return OSA_EFAIL;
    auto& fields = message.head<Transfer>();
    fields.info = *info;
    fields.length = kVersionRoom;
    if (const int status = message.send(callTo(*self, kGetVer)); status != 0)
        return logged(status, Caller{});
    const int32_t result = fields.result;
    if (result < 0) {
        KEL_ERROR("getVer err\n");
        return logged(result, Caller{});
    }
    const uint32_t came = dataLength(message);
    if (fields.length >= kVersionRoom || fields.length > came)
        return logged(KEL_FAIL("getVer err\n"), Caller{});
    memcpy(version, message.payload().data() + sizeof(Transfer), fields.length);
    version[fields.length] = '\0';
    *length = fields.length;
    return logged(result, Caller{});
}

// The slave's side.
constinit Mutex slaveMutex;
constinit adapter::HeldObject<PeripheralUpgrade> slaveObject;

constexpr adapter::SlotTexts kSlaveTexts[] = {
    {"read is null !\n", "read is err:%d \n"},       {"write is null !\n", "write is err:%d \n"},
    {"begin is null !\n", "begin is err:%d \n"},     {"end is null !\n", "end is err:%d \n"},
    {"getCaps is null !\n", "getCaps is err:%d \n"}, {"getVer is null !\n", "getVer is err:%d \n"},
};

int createFromRequest(const Create& request, PeripheralUpgrade** made)
{
    const PeripheralUpgradeDesc desc = request.desc;
    return createPeripheralUpgrade(&desc, made);
}

/// -1 for a request whose records or data do not fit in what arrived.
int runSlot(PeripheralUpgrade* object, uint32_t command, AdapterMsgHeader& header)
{
    const auto missing = [&](auto slot) { return !object || !(object->*slot); };
    const Bytes payload = adapter::payloadOf(header);
    auto* record = reinterpret_cast<Record*>(payload.data());
    auto* fields = reinterpret_cast<Transfer*>(payload.data());
    const bool hasRecord = payload.size() >= sizeof(Record);
    const bool dataFit = payload.size() >= sizeof(Transfer) && fields->length <= payload.size() - sizeof(Transfer);
    uint8_t* data = payload.data() + sizeof(Transfer);

    switch (command) {
    case kRead:
        if (missing(&PeripheralUpgrade::read))
            return adapter::kMissingSlot;
        return dataFit ? object->read(object, &fields->info, data, fields->length) : OSA_EFAIL;
    case kWrite:
        if (missing(&PeripheralUpgrade::write))
            return adapter::kMissingSlot;
        return dataFit ? object->write(object, &fields->info, data, fields->length) : OSA_EFAIL;
    case kBegin:
        if (missing(&PeripheralUpgrade::begin))
            return adapter::kMissingSlot;
        return hasRecord ? object->begin(object, &record->info) : OSA_EFAIL;
    case kEnd:
        if (missing(&PeripheralUpgrade::end))
            return adapter::kMissingSlot;
        return hasRecord ? object->end(object, &record->info) : OSA_EFAIL;
    case kGetCaps: {
        if (missing(&PeripheralUpgrade::getCaps))
            return adapter::kMissingSlot;
        if (payload.size() < sizeof(Caps))
            return OSA_EFAIL;
        auto* caps = reinterpret_cast<Caps*>(payload.data());
        return object->getCaps(object, static_cast<int>(caps->deviceType), caps->caps);
    }
    default:
        if (missing(&PeripheralUpgrade::getVer))
            return adapter::kMissingSlot;
        // The version and its terminating zero need the whole room.
        if (!dataFit || fields->length < kVersionRoom)
            return OSA_EFAIL;
        return object->getVer(object, &fields->info, reinterpret_cast<char*>(data), &fields->length);
    }
}

Proxy::Proxy()
{
    table = {.priv = &common,
             .addRef = PerUpgrade_adapterAddref,
             .release = PerUpgrade_adapterRelease,
             .getCaps = PerUpgrade_adapterGetcaps,
             .begin = PerUpgrade_adapterBegin,
             .end = PerUpgrade_adapterEnd,
             .read = PerUpgrade_adapterRead,
             .write = PerUpgrade_adapterWrite,
             .getVer = PerUpgrade_adapterGetVer,
             .updateWirelessMcu = nullptr};
}

} // namespace
} // namespace kel::upgrade

using namespace kel;
using namespace kel::upgrade;

int createPeripheralUpgradeAdapter(const PeripheralUpgradeDesc* desc, PeripheralUpgrade** out)
{
    if (!desc || !out)
        return OSA_EFAIL;
    *out = nullptr;
    std::unique_ptr<Proxy> self = Proxy::make();
    if (!self)
        return KEL_FAIL("OSA_memCalloc failed!");
    self->chip = desc->chip;
    const uint32_t wanted = desc->chip & 0xFF;
    const unsigned channels = KEL_chnMapGetTotalNum();
    ChnMapInfo info{};
    for (unsigned channel = 0; channel < channels && KEL_chnMapGetInfo(channel, &info) == 0; ++channel) {
        if (info.chip == wanted) {
            self->common.channel = channel;
            self->hasChannel = true;
            break;
        }
    }
    const Caller caller{"PerUpgrade_adapterCreate"};
    Message<Create> message{};
    message.payload.desc = *desc;
    const int status = message.send(
        {.chip = desc->chip, .module = ADAPTER_MODULE_PERIPHERAL_UPGRADE, .command = adapter::kCreate}, caller);
    const int result = status != 0 ? status : message.payload.result;
    if (status == 0 && result < 0)
        logError(caller, "create err\n");
    logWarning(caller, "ret:%d\r\n", result);
    if (result < 0)
        return KEL_FAIL("PerUpgrade adapter Create failed!");
    *out = &self.release()->table;
    KEL_INFO("createPeripheralUpgradeAdapter OK! \n");
    return 0;
}

int PERUPGRADE_adapterSlaveProc(AdapterMsgHeader* msg)
{
    return adapter::serveHeld(
        msg, adapter::HeldModule<PeripheralUpgrade, Create>{.module = ADAPTER_MODULE_PERIPHERAL_UPGRADE,
                                                            .lastCommand = kGetVer,
                                                            .texts = kSlaveTexts,
                                                            .create = createFromRequest,
                                                            .createFailure = "createPeripheralUpgrade err\n",
                                                            .runSlot = runSlot,
                                                            .mutex = slaveMutex,
                                                            .held = slaveObject});
}

int PERUPGRADE_adapterInit()
{
    return adapter::attachOnSlave(ADAPTER_MODULE_PERIPHERAL_UPGRADE, PERUPGRADE_adapterSlaveProc);
}

int PERUPGRADE_adapterDeInit()
{
    return adapter::detachOnSlave(ADAPTER_MODULE_PERIPHERAL_UPGRADE);
}
