// The delivery task, and the way of a subscription to the chip that publishes.
#include "base/bytes.h"
#include "base/lasting.h"
#include "base/log.h"
#include "core/notify/notify.h"

#include <kel/adc.h>
#include <kel/lens_requests.h>
#include <kel/product.h>
#include <kel/ptz_control.h>
#include <kel/video_input.h>

using namespace kel;
using namespace kel::notify;

static_assert(sizeof(NotifyPositionItem) == 72 && offsetof(NotifyPositionItem, channel) == 24);
static_assert(sizeof(NotifyPatternItem) == 32 && sizeof(NotifyAdcItem) == 32 && sizeof(PtzAbsPos) == 32);

namespace {

constexpr uint32_t kPassMs = 10;
constexpr uint32_t kOutOfMemoryMs = 200;
constexpr uint32_t kLastPtzChannel = 6;
/// The bits of a key that hold its logical channel.
constexpr NotifyKey kChannelBits = 0xff;

constinit Mutex taskMutex;
constinit OSA_TskHandle task = nullptr;
constinit std::atomic<bool> initialised = false;
constinit std::atomic<bool> started = false;
constinit Lasting<Delivery> delivery; // The task's own.

int KEL_notifyThr(void* /*argument*/)
{
    for (uint32_t slot = 0; slot < usedSlots(); ++slot) {
        const News news = takeNews(slot, *delivery);
        if (news == News::NoMemory) {
            KEL_ERROR("calloc pSendData failed!\n");
            KEL_WARN("KEL_notifyThr is ERROR! sleep...\n");
            OSA_msleep(kOutOfMemoryMs);
        }
        if (news != News::Taken)
            continue;

        const NotifyItem item{.data = delivery->item.data()};
        for (size_t left = delivery->authorCount; left > 0; --left) {
            const NotifySubscriber subscriber{.author = delivery->authors[left - 1]};
            if (KEL_sendSth(slot, &subscriber, &item) != 0)
                KEL_WARN("KEL_sendSth Failed!!\n");
        }
    }
    OSA_msleep(kPassMs);
    return 0;
}

bool isPtzReport(uint32_t channel, const void* record, Caller caller = {})
{
    if (channel <= kLastPtzChannel && record)
        return true;
    logError(caller, "channel or ptzAbsPos is illeagl! channelId is %d\n", channel);
    return false;
}

} // namespace

int KEL_sendSth(uint32_t index, const NotifySubscriber* subscriber, const NotifyItem* item)
{
    if (index >= kSlotCount || !subscriber || !item)
        return failAssertion();
    const NotifyAuthor& to = subscriber->author;
    switch (to.Author) {
    case NOTIFY_AUTHOR_VIDEO_INPUT:
        return VIDEOINPUT_sendNotifyMsg(to.AuthorChannel, item->data, to.msgType, itemSizeOf(index));
    case NOTIFY_AUTHOR_LENS:
        return LensSendNotifyMsg(to.AuthorChannel, item->data, to.msgType, itemSizeOf(index));
    case NOTIFY_AUTHOR_VISCA:
        KEL_INFO("msg send to visca! not Support!\n");
        return 0;
    case NOTIFY_AUTHOR_PTZ:
        return KEL_notifyUpdateSth(to.AuthorChannel, item->data, to.msgType, to.AuthorChip);
    case NOTIFY_AUTHOR_ADC:
        return KEL_notifySendAdc(to.AuthorChannel, item->data, to.msgType, to.AuthorChip);
    default:
        KEL_WARN("Author Type not Match!\n");
        return 0;
    }
}

int KEL_notifySendAdc(uint32_t channel, const void* pData, uint8_t /*msgType*/, uint8_t chip)
{
    if (!pData) {
        KEL_WARN("pData is NULL!\n");
        return OSA_EFAIL;
    }
    const auto value = load<uint32_t>(pData);
    if (chip == 0)
        KEL_adcSetValue(channel, value);
    else if (setAdcValueOnSlave(chip, channel, value) != 0)
        KEL_WARN("KEL_NotifyAdapterMasterProc NOTIFY_ADAPTER_ADC_VALUE err\n");
    return 0;
}

int KEL_notifyData(NotifyKey key, NotifyAuthor author)
{
    ChipInfo chip{};
    if (KEL_getChipInfo(&chip) != 0)
        KEL_WARN("KEL_getChipInfo err\n");
    author.AuthorChip = chip.index;
    if (chip.count <= 1)
        return KEL_notifySlaveData(key, author);

    KEL_INFO("Key chn %d,dataEunm %d,dspGrade %d\n", key & kChannelBits, key >> 8, chip.index);
    if (chip.index != 0) {
        return author.forwardToMaster ? KEL_notifyUpdataByXcc(key, &author, sizeof author, KEL_S2MCMD_NOTIFY_MSG)
                                      : KEL_notifySlaveData(onChip(key, chip.index), author);
    }

    ChnMapInfo place{};
    if (KEL_chnMapGetInfo(key & kChannelBits, &place) != 0)
        KEL_WARN("KEL_chnMapGetInfo err\n");
    KEL_INFO("MapInfo chip %d\n", place.chip);
    const NotifyKey publishersKey = onChip((key & ~kChannelBits) | place.channel, place.chip);
    if (place.chip == 0)
        return KEL_notifySlaveData(publishersKey, author);
    if (subscribeOnSlave(place.chip, publishersKey, author) != 0)
        KEL_WARN("KEL_NotifyAdapterMasterProc err\n");
    return 0;
}

int KEL_notifyGetPT(uint32_t channel, const PtzAbsPos* pos)
{
    if (!isPtzReport(channel, pos))
        return OSA_EFAIL;
    if (!started)
        return KEL_PtzCtrlUpdatePTZ(channel, pos);
    const NotifyPositionItem item{.jiffies = OSA_getTimeOfJiffies(),
                                  .pan = pos->pan,
                                  .tilt = pos->tilt,
                                  .channel = static_cast<uint8_t>(channel)};
    return KEL_updateSthByKey(NOTIFY_KEY_POSITION + channel, &item, sizeof item);
}

int KEL_notifyGetPattern(uint32_t channel, const uint8_t* pattern)
{
    if (!isPtzReport(channel, pattern))
        return OSA_EFAIL;
    if (!started)
        return KEL_PtzCtrlUpdatePattern(channel, pattern);
    NotifyPatternItem item{};
    memcpy(item.progress, pattern, sizeof item.progress);
    return KEL_updateSthByKey(NOTIFY_KEY_PATTERN + channel, &item, sizeof item);
}

int KEL_notifyGetBndCaps(NotifyBndCaps* caps)
{
    if (!caps)
        return OSA_EFAIL;
    caps->started = started;
    return 0;
}

int notify::KEL_notifyStart()
{
    const Lock lock{taskMutex};
    if (started) {
        KEL_INFO("Notify thr has been start !!\n");
        return 0;
    }
    if (!task || OSA_tskStart(task) != 0)
        return KEL_FAIL("notify tsk Start Failed!\n");
    started = true;

    ChipInfo chip{};
    if (KEL_getChipInfo(&chip) != 0)
        return KEL_FAIL("KEL_getChipInfo err\n");
    if (chip.count <= 1)
        return 0;
    KEL_INFO("KEL_adapterNotify%sInit !!\n", chip.index != 0 ? "Slave" : "Master");
    const int status = chip.index != 0 ? KEL_adapterNotifySlaveInit() : KEL_adapterNotifyMasterInit();
    KEL_INFO("KEL Adapter Init %s !\n", status == 0 ? "OK" : "err");
    return status;
}

int KEL_AdaptNotifyThrStart(uint32_t channel)
{
    ChnMapInfo place{};
    if (KEL_chnMapGetInfo(channel, &place) != 0)
        return KEL_FAIL("KEL_chnMapGetInfo err\n");
    if (place.chip != 0 && startOnSlave(place.chip) != 0)
        return KEL_FAIL("KEL_notifyAdapterMasterProc err\n");
    KEL_notifyStart();
    return 0;
}

void notify::awaitInit()
{
    while (!initialised)
        OSA_msleep(kPassMs);
}

int KEL_notifyInit()
{
    const Lock lock{taskMutex};
    const AtExit announce{[] { initialised = true; }};
    KEL_notifyShareDataInit();
    if (KEL_adapterGetProcessID() != PROCESS_MAIN_APPLICATION) {
        KEL_INFO("KEL_notifyInit Wrapper OK!!!\n");
        return 0;
    }

    const OSA_TskAttrs attrs{.thread = belowHighestPriority("kel_notify_thr", 9), .step = KEL_notifyThr, .stopped = 1};
    const int status = task ? 0 : OSA_tskCreate(&attrs, &task);
    KEL_INFO("KEL_notifyInit Tsk suce!\n");
    return status;
}

int KEL_notifyDeinit()
{
    KEL_INFO("KEL_notifyDeinit");
    const Lock lock{taskMutex};
    started = false;
    if (task)
        OSA_tskDelete(std::exchange(task, nullptr));
    *delivery = {};
    KEL_notifyItemDeinit();
    KEL_INFO("KEL_notifyDeinit");
    return 0;
}
