// The upgrade object that programs use: a part for each chip, this chip's first, and the record's chip mask chooses
// the part that a call goes to.
#include "serial/upgrade/object.h"

#include "base/buffer.h"
#include "base/counted.h"
#include "base/log.h"

#include <kel/adapter.h>

namespace kel::upgrade {
namespace {

/// The private data of a dispatching object: its count, then its parts, one for each chip.
struct DispatcherRecord {
    uint32_t refCount;
    uint32_t chipCount;
    PeripheralUpgrade** parts;
};

struct Dispatcher : Counted<Dispatcher, PeripheralUpgrade, CountPolicy{}, DispatcherRecord> {
    explicit Dispatcher(uint32_t chips);
    void retire(Caller caller)
    {
        logWarning(caller, "free all ptr !\n");
        delete this;
    }

    Buffer<PeripheralUpgrade*> parts;
};

/// The texts of an operation: its name in "%s[%d] is null!" and "%s[%d] err!".
template <class Call>
int runOn(PeripheralUpgrade* part, bool hasSlot, uint32_t chip, const char* name, Call call, Caller caller)
{
    if (!part || !hasSlot) {
        logWarning(caller, "%s[%d] is null!\n", name, static_cast<int>(chip));
        return INT32_MIN;
    }
    const int result = call(part);
    if (result < 0)
        logError(caller, "%s[%d] err!\n", name, static_cast<int>(chip));
    return result;
}

/// Every chip in turn: the last result that is not negative, or -1 when there is none.
template <auto slot, class Call>
int fanOut(Dispatcher& self, const char* name, Call call, Caller caller)
{
    int result = OSA_EFAIL;
    for (uint32_t chip = 0; chip < self.common.chipCount; ++chip) {
        PeripheralUpgrade* part = self.parts[chip];
        const int each = runOn(part, part && part->*slot, chip, name, call, caller);
        if (each >= 0)
            result = each;
    }
    return result;
}

/// The chip of the record's mask, or every chip for a mask of 0.
template <auto slot, class Call>
int dispatch(PeripheralUpgrade* thiz, const PeripheralUpgradeInfo* info, const char* name, Call call,
             Caller caller = {})
{
    Dispatcher* self = Dispatcher::of(thiz);
    if (!self)
        return OSA_EFAIL;
    const uint32_t mask = info ? info->chipMask : 0;
    if (mask == 0)
        return fanOut<slot>(*self, name, call, caller);
    logLine(Level::Info, "chip = %d\n", static_cast<int>(mask));
    const uint32_t chip = self->common.chipCount == 1 ? 0 : static_cast<uint32_t>(__builtin_ctz(mask));
    if (chip >= self->common.chipCount)
        return OSA_EFAIL;
    PeripheralUpgrade* part = self->parts[chip];
    const int result = runOn(part, part && part->*slot, chip, name, call, caller);
    return result < 0 ? OSA_EFAIL : result;
}

/// addRef and release: every chip, stopping at the first that fails.
template <auto slot>
int countOnAll(Dispatcher& self, const char* name, Caller caller = {})
{
    int result = 0;
    for (uint32_t chip = 0; chip < self.common.chipCount; ++chip) {
        PeripheralUpgrade* part = self.parts[chip];
        const int each = runOn(
            part, part && part->*slot, chip, name, [](PeripheralUpgrade* on) { return (on->*slot)(on); }, caller);
        if (each == INT32_MIN)
            continue;
        if (each < 0)
            return OSA_EFAIL;
        result = each;
    }
    return result;
}

int PerUpgrade_addref(PeripheralUpgrade* thiz)
{
    Dispatcher* self = Dispatcher::of(thiz);
    if (!self)
        return OSA_EFAIL;
    const int result = countOnAll<&PeripheralUpgrade::addRef>(*self, "addRef");
    if (result >= 0)
        self->addRef();
    return result;
}

int PerUpgrade_release(PeripheralUpgrade* thiz)
{
    Dispatcher* self = Dispatcher::of(thiz);
    if (!self)
        return OSA_EFAIL;
    const int result = countOnAll<&PeripheralUpgrade::release>(*self, "release");
    if (result < 0)
        return result;
    return self->release() < 0 ? OSA_EFAIL : result;
}

int PerUpgrade_getcaps(PeripheralUpgrade* thiz, int deviceType, void* caps)
{
    Dispatcher* self = Dispatcher::of(thiz);
    if (!self)
        return OSA_EFAIL;
    return fanOut<&PeripheralUpgrade::getCaps>(
        *self, "getCaps", [&](PeripheralUpgrade* part) { return part->getCaps(part, deviceType, caps); }, Caller{});
}

int PerUpgrade_begin(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info)
{
    return dispatch<&PeripheralUpgrade::begin>(thiz, info, "begin",
                                               [&](PeripheralUpgrade* part) { return part->begin(part, info); });
}

int PerUpgrade_end(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info)
{
    return dispatch<&PeripheralUpgrade::end>(thiz, info, "end",
                                             [&](PeripheralUpgrade* part) { return part->end(part, info); });
}

int PerUpgrade_read(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info, void* buffer, uint32_t length)
{
    return dispatch<&PeripheralUpgrade::read>(
        thiz, info, "read", [&](PeripheralUpgrade* part) { return part->read(part, info, buffer, length); });
}

int PerUpgrade_write(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info, const void* data, uint32_t length)
{
    return dispatch<&PeripheralUpgrade::write>(
        thiz, info, "write", [&](PeripheralUpgrade* part) { return part->write(part, info, data, length); });
}

int PerUpgrade_getVer(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info, char* version, uint32_t* length)
{
    return dispatch<&PeripheralUpgrade::getVer>(
        thiz, info, "getVerison", [&](PeripheralUpgrade* part) { return part->getVer(part, info, version, length); });
}

int PerUpgrade_updateWirelessMcu(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info)
{
    Dispatcher* self = Dispatcher::of(thiz);
    if (!self)
        return OSA_EFAIL;
    return fanOut<&PeripheralUpgrade::updateWirelessMcu>(
        *self, "updateWirelessMcu", [&](PeripheralUpgrade* part) { return part->updateWirelessMcu(part, info); },
        Caller{});
}

Dispatcher::Dispatcher(uint32_t chips) : parts{chips}
{
    common.chipCount = static_cast<uint32_t>(parts.size());
    common.parts = parts.data();
    table.addRef = PerUpgrade_addref;
    table.release = PerUpgrade_release;
    table.getCaps = PerUpgrade_getcaps;
    table.begin = PerUpgrade_begin;
    table.end = PerUpgrade_end;
    table.read = PerUpgrade_read;
    table.write = PerUpgrade_write;
    table.getVer = PerUpgrade_getVer;
    table.updateWirelessMcu = PerUpgrade_updateWirelessMcu;
}

} // namespace

std::span<PeripheralUpgrade*> partsOf(PeripheralUpgrade* object)
{
    Dispatcher* self = object && object->addRef == PerUpgrade_addref ? Dispatcher::of(object) : nullptr;
    return self ? std::span{self->common.parts, self->common.chipCount} : std::span<PeripheralUpgrade*>{};
}

} // namespace kel::upgrade

using namespace kel;
using namespace kel::upgrade;

int createPeripheralUpgrade(const PeripheralUpgradeDesc* desc, PeripheralUpgrade** out)
{
    if (!desc || !out)
        return OSA_EFAIL;
    *out = nullptr;
    PeripheralUpgradeDesc copy = *desc;
    auto self = Dispatcher::make(KEL_adapterGetChipNum());
    if (!self || !self->parts)
        return KEL_FAIL("OSA_memCalloc failed!\n");
    for (uint32_t chip = 0; chip < self->common.chipCount; ++chip) {
        copy.chip = chip;
        const int made = chip == 0 ? createPeripheralUpgradeLocal(&copy, &self->parts[chip])
                                   : createPeripheralUpgradeAdapter(&copy, &self->parts[chip]);
        if (made != 0) {
            KEL_ERROR("createPeripheralUpgrade[%d] err!\n", static_cast<int>(chip));
            // The parts made so far hold references: this chip's object is shared, and a slave's lives on that chip.
            for (uint32_t before = 0; before < chip; ++before) {
                PeripheralUpgrade* part = self->parts[before];
                if (part && part->release)
                    part->release(part);
            }
            return OSA_EFAIL;
        }
    }
    *out = &self.release()->table;
    KEL_INFO("createPeripheralUpgrade OK! \n");
    return 0;
}
