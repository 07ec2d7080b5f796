// What the files of the notify service need of each other.
#pragma once

#include "base/buffer.h"

#include <kel/notify.h>

namespace kel::notify {

inline constexpr uint32_t kSlotCount = 128;

constexpr NotifyKey onChip(NotifyKey key, uint32_t chip)
{
    return key | chip << 16;
}

// table.cpp

/// A copy of one key's newest record and of its subscribers, so that receivers run without a lock. Its buffers grow
/// to the largest key and are then reused.
struct Delivery {
    Buffer<> item;
    Buffer<NotifyAuthor> authors; ///< The oldest first.
    size_t authorCount = 0;
};

enum class News { None, Taken, NoMemory };

uint32_t usedSlots();
/// Fills `delivery` when the slot has had a publication since the last call.
News takeNews(uint32_t slot, Delivery& delivery);
uint32_t itemSizeOf(uint32_t slot);

// service.cpp

int KEL_notifyStart();
/// Returns once KEL_notifyInit() has run.
void awaitInit();

// chips.cpp. None waits for the slave's answer.

int subscribeOnSlave(uint32_t chip, NotifyKey key, const NotifyAuthor& author);
int startOnSlave(uint32_t chip);
int setAdcValueOnSlave(uint32_t chip, uint32_t slot, uint32_t value);

} // namespace kel::notify
