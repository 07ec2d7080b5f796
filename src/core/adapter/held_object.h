// The one object that a slave chip keeps for the master's requests to a module, and the references the master holds.
#pragma once

#include "base/counted.h"
#include "base/log.h"
#include "base/sync.h"
#include "core/adapter/call.h"

#include <climits>
#include <cstdint>
#include <span>

namespace kel::adapter {

/// What a module's slot runner gives for a missing object or slot; no slot gives it.
constexpr int kMissingSlot = INT_MIN;

/// What a slave logs for a command: its slot is missing, or it failed (with its result).
struct SlotTexts {
    const char* warning;
    const char* error;
};

/// One object serves every master thread. Its references are counted here as well, so that a request after the last
/// release finds no object rather than a freed one. The module's slave mutex guards it.
template <typename Object>
class HeldObject {
public:
    Object* get() const { return object_; }

    /// A create made it: the master holds its first reference. The object held until then is given back, since
    /// nothing reaches it any more: the master that created it has created again, as one does after it restarts.
    void take(Object* made)
    {
        giveBack();
        object_ = made;
        held().start();
    }

    /// Releases the object as often as the master holds it, and forgets it.
    void giveBack()
    {
        while (object_ && held().drop() != Dropped::TooMany)
            object_->release(object_);
        object_ = nullptr;
    }

    /// Puts what a slot gave into the master's answer, and counts the references that addRef and release move. A
    /// release that failed has kept its reference.
    void answer(int result, const SlotTexts& texts, int32_t& status, bool addsReference, bool dropsReference,
                Caller caller = {})
    {
        if (result == kMissingSlot) {
            logWarning(caller, "%s", texts.warning);
            status = -1;
            return;
        }
        status = result;
        if (result < 0) {
            logError(caller, texts.error, result);
            return;
        }
        if (addsReference)
            held().addRef();
        if (dropsReference && held().drop() == Dropped::Last)
            object_ = nullptr;
    }

private:
    References<CountPolicy{}> held() { return References<CountPolicy{}>{references_}; }

    Object* object_ = nullptr;
    uint32_t references_ = 0;
};

/// The head of every request and answer of such a module: the slave's result.
struct Status {
    int32_t result;
    uint32_t reserved;
};

/// The commands with which every such module begins, and the first of its own.
enum HeldCommand : uint32_t { kCreate = 0, kAddRef = 1, kRelease = 2, kFirstOwnCommand = 3 };

/// Sends a request whose answer begins with the slave's result: the channel's status when it is not 0, else that
/// result, which logs `failure` when it is negative.
template <class Payload>
int sendForResult(Message<Payload>& message, const Call& call, const char* failure, Caller caller = {})
{
    if (const int status = message.send(call, caller); status != 0)
        return status;
    if (message.payload.result < 0)
        logError(caller, "%s", failure);
    return message.payload.result;
}

/// The same for a request whose payload is the result alone.
inline int sendForResult(const Call& call, const char* failure, Caller caller = {})
{
    Message<Status> message{};
    return sendForResult(message, call, failure, caller);
}

/// What a slave logs for addRef and release, by command.
constexpr SlotTexts kReferenceTexts[] = {
    {nullptr, nullptr},
    {"addRef is null !\n", "addRef is err:%d \n"},
    {"release is null !\n", "release is err:%d \n"},
};

/// Runs addRef or release on the held object.
template <class Object>
int runReferenceSlot(Object* object, uint32_t command)
{
    const auto slot = command == kAddRef ? &Object::addRef : &Object::release;
    return object && object->*slot ? (object->*slot)(object) : kMissingSlot;
}

/// What a slave's handler knows of a module whose one object the master creates and then holds.
template <class Object, class CreateRequest>
struct HeldModule {
    AdapterModuleId module;
    uint32_t lastCommand;
    /// By command, from kFirstOwnCommand on.
    std::span<const SlotTexts> texts;
    /// Makes the object from the descriptor that the request carries.
    int (*create)(const CreateRequest& request, Object** made);
    const char* createFailure;
    /// Runs the slot of one of the module's own commands: its result, or kMissingSlot.
    int (*runSlot)(Object* object, uint32_t command, AdapterMsgHeader& request);
    Mutex& mutex;
    HeldObject<Object>& held;
    /// The object that a new create replaces is given back before the create, not after it: it holds what the new
    /// one would wait for without end, such as the flash.
    bool replacesBeforeCreate = false;
};

/// The body of such a module's slave handler. The answer's status is set unless the request itself is refused.
template <class Object, class CreateRequest>
int serveHeld(AdapterMsgHeader* message, const HeldModule<Object, CreateRequest>& module, Caller caller = {})
{
    if (!message || message->module != module.module)
        return failAssertion(caller);
    if (message->command > module.lastCommand)
        return fail(caller, "Can't find cmd[%d]\n", message->command);
    auto* status = payloadAs<Status>(*message, caller);
    if (!status)
        return OSA_EFAIL;

    const Lock lock{module.mutex};
    if (message->command == kCreate) {
        const auto* request = payloadAs<CreateRequest>(*message, caller);
        if (!request)
            return OSA_EFAIL;
        if (module.replacesBeforeCreate)
            module.held.giveBack();
        Object* made = nullptr;
        status->result = module.create(*request, &made);
        if (status->result < 0)
            logError(caller, "%s", module.createFailure);
        else
            module.held.take(made);
        return 0;
    }
    const uint32_t command = message->command;
    const bool own = command >= kFirstOwnCommand;
    const int result =
        own ? module.runSlot(module.held.get(), command, *message) : runReferenceSlot(module.held.get(), command);
    const SlotTexts& texts = own ? module.texts[command - kFirstOwnCommand] : kReferenceTexts[command];
    module.held.answer(result, texts, status->result, command == kAddRef, command == kRelease, caller);
    return 0;
}

} // namespace kel::adapter
