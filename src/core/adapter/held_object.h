// The one object that a slave chip keeps for the master's requests to a module, and the references the master holds.
#pragma once

#include "base/log.h"

#include <climits>
#include <cstdint>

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

    /// A create made it: the master holds its first reference.
    void take(Object* made)
    {
        object_ = made;
        references_ = 1;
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
            ++references_;
        if (dropsReference && references_ > 0 && --references_ == 0)
            object_ = nullptr;
    }

private:
    Object* object_ = nullptr;
    uint32_t references_ = 0;
};

} // namespace kel::adapter
