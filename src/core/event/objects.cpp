// The two ends of an event: Notifier and Waiter.
#include "base/counted.h"
#include "base/sync.h"
#include "base/text.h"
#include "core/event/server.h"

#include <kel/event.h>

using namespace kel;

static_assert(sizeof(Notifier) == 4 * 4 && sizeof(Waiter) == 5 * 4 && offsetof(WaiterDesc, callback) == 12);

namespace {

struct NotifierObject : Counted<NotifierObject, Notifier> {
    explicit NotifierObject(uint32_t eventType) : type{eventType}
    {
        table.addRef = NotifierAddRef;
        table.release = NotifierRelease;
        table.notify = NotifierNotify;
    }

    const uint32_t type;
};

struct WaiterObject : Counted<WaiterObject, Waiter> {
    explicit WaiterObject(const WaiterDesc& description) : desc{description}
    {
        table.addRef = WaiterAddRef;
        table.release = WaiterRelease;
        table.start = WaiterStart;
        table.stop = WaiterStop;
    }
    // The server takes the table's lock before the waiter's, so the waiter's must not be held here.
    ~WaiterObject() { event::unregisterReceiver(this); }

    const WaiterDesc desc;
    Mutex mutex;
    bool active = false;
    uint32_t curEvent = 0;
    uint32_t done = 0;
};

void WaiterOnEvent(uint32_t events, uint32_t done, void* context)
{
    auto& self = *static_cast<WaiterObject*>(context);
    const Lock lock{self.mutex};
    if (!self.active)
        return;
    const uint32_t needEvent = self.desc.needEvent;
    KEL_DEBUG("needEvent:%x\n", needEvent);
    KEL_DEBUG("curEvent:%x\n", self.curEvent);
    KEL_DEBUG("newEvent:%x\n", events);
    KEL_DEBUG("newAction:%x\n", done);

    self.done |= done & needEvent;
    self.curEvent |= events & needEvent;
    if (self.done != 0 && self.curEvent != needEvent)
        return;
    if (self.desc.callback)
        self.desc.callback(self.done, self.desc.context);
    self.curEvent = self.done = 0;
}

int setActive(Waiter* thiz, bool active)
{
    WaiterObject* self = WaiterObject::of(thiz);
    if (!self)
        return OSA_EFAIL;
    const Lock lock{self->mutex};
    self->active = active;
    self->curEvent = self->done = 0;
    return 0;
}

} // namespace

int createNotifier(const NotifierDesc* desc, Notifier** notifier)
{
    if (!desc || !notifier)
        return OSA_EFAIL;
    if (desc->type >= EVENT_TYPE_COUNT)
        return KEL_FAIL("event bitmap invaild!\n");
    *notifier = nullptr;
    auto object = NotifierObject::make(desc->type);
    if (!object)
        return KEL_FAIL("OSA_memCalloc failed!\n");
    KEL_INFO("createNotifier OK! \n");
    *notifier = &object.release()->table;
    return 0;
}

int NotifierAddRef(Notifier* thiz)
{
    NotifierObject* self = NotifierObject::of(thiz);
    return self ? self->addRef() : OSA_EFAIL;
}

int NotifierRelease(Notifier* thiz)
{
    NotifierObject* self = NotifierObject::of(thiz);
    return self ? self->release() : OSA_EFAIL;
}

int NotifierNotify(Notifier* thiz, uint32_t action)
{
    const NotifierObject* self = NotifierObject::of(thiz);
    if (!self)
        return OSA_EFAIL;
    if (action >= EVENT_ACTION_COUNT)
        return KEL_FAIL("event bitmap invaild!\n");
    const FixedText<32> text{"%s:%s", s_eventType[self->type], s_eventAction[action]};
    KEL_DEBUG("send:%s\n", text.c_str());
    return event::sendText(text.view()) ? 0 : OSA_EFAIL;
}

int createWaiter(const WaiterDesc* desc, Waiter** waiter)
{
    if (!desc || !waiter)
        return OSA_EFAIL;
    *waiter = nullptr;
    auto object = WaiterObject::make(*desc);
    if (!object)
        return KEL_FAIL("OSA_memCalloc failed!\n");
    if (!event::KEL_eventRegReceiver(WaiterOnEvent, object.get()))
        return KEL_FAIL("KEL_eventRegReceiver failed!\n");
    KEL_INFO("createWaiter OK! \n");
    *waiter = &object.release()->table;
    return 0;
}

int WaiterAddRef(Waiter* thiz)
{
    WaiterObject* self = WaiterObject::of(thiz);
    return self ? self->addRef() : OSA_EFAIL;
}

int WaiterRelease(Waiter* thiz)
{
    WaiterObject* self = WaiterObject::of(thiz);
    return self ? self->release() : OSA_EFAIL;
}

int WaiterStart(Waiter* thiz)
{
    return setActive(thiz, true);
}

int WaiterStop(Waiter* thiz)
{
    return setActive(thiz, false);
}
