// The keys of this chip, each with its newest record and its subscribers.
#include "base/lasting.h"
#include "base/log.h"
#include "core/notify/notify.h"

#include <kel/product.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

using namespace kel;
using namespace kel::notify;

static_assert(sizeof(NotifyAuthor) == 32 && offsetof(NotifyAuthor, AuthorChannel) == 4);

struct NotifyKeyEntry {
    NotifyKey key; // Changes only under the registration lock.
    std::atomic<bool> hasNews;

    Mutex mutex;
    Buffer<> item;                // Only the newest record is ever delivered, so no older one is kept.
    Buffer<NotifyAuthor> authors; // The oldest first.
    size_t authorCount;

    std::span<NotifyAuthor> subscribers() const { return {authors.data(), authorCount}; }
};

namespace {

constinit Mutex registration; // Taken before a slot's lock.
constinit Lasting<std::array<NotifyKeyEntry, kSlotCount>> slots;
constinit std::atomic<uint32_t> used = 0; // Slots are taken from the front.

NotifyKeyEntry* find(NotifyKey key)
{
    const auto taken = std::span{*slots}.first(used);
    const auto found = std::ranges::find(taken, key, &NotifyKeyEntry::key);
    return found != taken.end() ? &*found : nullptr;
}

/// Null when the table is full.
NotifyKeyEntry* findOrCreate(NotifyKey key)
{
    if (NotifyKeyEntry* slot = find(key); slot || used == kSlotCount)
        return slot;
    KEL_notifyKeyInit(key, &(*slots)[used]);
    return &(*slots)[used++];
}

int notUpdated(Caller caller = {})
{
    logWarning(caller, "Data Not Update");
    return OSA_EFAIL;
}

bool isRepeat(const NotifyAuthor& a, const NotifyAuthor& b)
{
    return a.Author == b.Author && a.AuthorChannel == b.AuthorChannel && a.msgType == b.msgType &&
           a.AuthorChip == b.AuthorChip;
}

/// Makes room for `count` elements, and keeps those that are there.
template <class T>
bool reserve(Buffer<T>& buffer, size_t count)
{
    if (count <= buffer.size())
        return true;
    Buffer<T> larger{count};
    if (!larger)
        return false;
    std::ranges::copy(buffer, larger.begin());
    buffer = std::move(larger);
    return true;
}

} // namespace

uint32_t notify::usedSlots()
{
    return used;
}

News notify::takeNews(uint32_t index, Delivery& delivery)
{
    NotifyKeyEntry& slot = (*slots)[index];
    if (!slot.hasNews)
        return News::None;

    const Lock lock{slot.mutex};
    // A receiver reads the record that it expects, however short the published one is.
    if (!reserve(delivery.item, std::max(slot.item.size(), sizeof(NotifyPositionItem))) ||
        !reserve(delivery.authors, slot.authorCount))
        return News::NoMemory;
    std::fill(std::ranges::copy(slot.item, delivery.item.begin()).out, delivery.item.end(), 0);
    std::ranges::copy(slot.subscribers(), delivery.authors.begin());
    delivery.authorCount = slot.authorCount;
    slot.hasNews = false;
    return News::Taken;
}

uint32_t notify::itemSizeOf(uint32_t index)
{
    NotifyKeyEntry& slot = (*slots)[index];
    const Lock lock{slot.mutex};
    return slot.item.size();
}

int KEL_notifyKeyInit(NotifyKey key, NotifyKeyEntry* slot)
{
    if (!slot)
        return OSA_EFAIL;
    KEL_INFO("notify new Key create, key is %d\n", key);
    slot->key = key;
    return 0;
}

int KEL_updateSthByKey(NotifyKey key, const void* pData, uint32_t itemSize)
{
    if (!pData || itemSize == 0) {
        KEL_WARN("KEL_updateSthByKey pData is NULL or itemSize is 0!");
        return notUpdated();
    }
    ChipInfo chip{};
    if (KEL_getChipInfo(&chip) != 0)
        KEL_WARN("KEL_getChipInfo err\n");

    const Lock tableLock{registration};
    NotifyKeyEntry* slot = findOrCreate(onChip(key, chip.index));
    if (!slot)
        return 0;

    const Lock lock{slot->mutex};
    if (!slot->item && !reserve(slot->item, itemSize)) {
        KEL_ERROR("calloc itemMsg failed!\n");
        return notUpdated();
    }
    if (slot->item.size() != itemSize) {
        KEL_WARN("KEL_updateSthByKey itemSize not match! please Check");
        return notUpdated();
    }
    memcpy(slot->item.data(), pData, itemSize);
    slot->hasNews.store(true, std::memory_order_release);
    return 0;
}

int KEL_notifySlaveData(NotifyKey key, NotifyAuthor author)
{
    const Lock tableLock{registration};
    NotifyKeyEntry* slot = findOrCreate(key);
    if (!slot)
        return 0;

    const Lock lock{slot->mutex};
    if (std::ranges::any_of(slot->subscribers(), [&](const NotifyAuthor& known) { return isRepeat(known, author); })) {
        KEL_WARN("Get rePeat msg!\n");
        return 0;
    }
    if (!reserve(slot->authors, slot->authorCount + 1))
        return KEL_FAIL("calloc conFuncObj failed!\n");
    slot->authors[slot->authorCount++] = author;
    KEL_INFO("notifyData msg Info:key : %d, Author : %d, AuthorChannel : %d,AuthorChip : %d, msgType: %u\n", key,
             author.Author, author.AuthorChannel, author.AuthorChip, author.msgType);
    return 0;
}

int KEL_cancelNotifyData(NotifyKey key, NotifyAuthor author)
{
    const Lock tableLock{registration};
    NotifyKeyEntry* slot = find(key);
    if (!slot) {
        if (used == kSlotCount)
            return 0;
        KEL_WARN("can't find Key!\n");
        return OSA_EFAIL;
    }

    const Lock lock{slot->mutex};
    const auto all = slot->subscribers();
    const auto isCancelled = [&](const NotifyAuthor& known) { return memcmp(&known, &author, sizeof author) == 0; };
    slot->authorCount = std::remove_if(all.begin(), all.end(), isCancelled) - all.begin();
    return 0;
}

int KEL_notifyItemDeinit()
{
    const Lock tableLock{registration};
    for (NotifyKeyEntry& slot : std::span{*slots}.first(used.exchange(0))) {
        const Lock lock{slot.mutex};
        slot.hasNews = false;
        slot.item = {};
        slot.authors = {};
        slot.authorCount = 0;
    }
    return 0;
}

int KEL_notifyShareDataInit()
{
    return KEL_notifyItemDeinit();
}
