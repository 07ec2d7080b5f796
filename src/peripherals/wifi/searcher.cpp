// The MAC searcher: the application's object on the Wi-Fi collector. Each create starts the collector, which keeps
// running after the last release.
#include "base/counted.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "base/text.h"

#include <kel/wifi_collector.h>

#include <cstdio>
#include <cstring>

using namespace kel;

static_assert(offsetof(MacSearcher, getMacStatus) == 8 * sizeof(void*));

namespace {

constexpr char kUsbState[] = "/proc/osa_root/usb/usbData";
constexpr char kDisconnectKey[] = "usbDisconFlg";
constexpr int kNullArgument = -3;
constexpr int kNotStarted = -2;
constexpr int32_t kLinkDown = -2;

/// The private data: a lock's word, the driver's state file, and the count, a signed word.
struct SearcherRecord {
    void* mutex; ///< The count is atomic and takes no lock.
    FILE* usbState;
    uint32_t refCount;
};

struct Searcher : Counted<Searcher, MacSearcher, CountPolicy{.signedCount = true}, SearcherRecord> {
    Searcher();
    ~Searcher()
    {
        if (common.usbState)
            fclose(common.usbState);
    }
};

int refuseNull(Caller caller = {})
{
    return fail(caller, "your para is null\n");
}

int MacSearch_addRef(MacSearcher* thiz)
{
    Searcher* self = Searcher::of(thiz);
    return self ? self->addRef() : refuseNull();
}

int MacSearch_release(MacSearcher* thiz)
{
    Searcher* self = Searcher::of(thiz);
    return self ? self->release() : refuseNull();
}

int MacSearch_start(MacSearcher* thiz)
{
    return Searcher::of(thiz) ? 0 : refuseNull();
}

int MacSearch_stop(MacSearcher* thiz)
{
    return Searcher::of(thiz) ? 0 : refuseNull();
}

int MacSearch_getMacInfo(MacSearcher* thiz, WifiDevMacInfo* table, uint32_t* count)
{
    if (!Searcher::of(thiz) || !table || !count)
        return refuseNull();
    return KEL_getWifiDevMacInfo(table, count);
}

int MacSearch_getVirtualInfo(MacSearcher* thiz, WifiDevVirtualInfo* table, uint32_t* count)
{
    if (!Searcher::of(thiz) || !table || !count)
        return refuseNull();
    return KEL_getWifiDevVirtualInfo(table, count);
}

int MacSearch_setCollectionChain(MacSearcher* thiz, uint32_t chain, uint32_t value)
{
    if (!Searcher::of(thiz))
        return refuseNull();
    return KEL_setWifiCollectChain(chain, value);
}

/// The disconnect flag of the last line that carries one; 0 when none does.
int disconnectFlag(FILE* stream)
{
    rewind(stream);
    TextFile file = TextFile::borrowing(stream);
    char line[256];
    int flag = 0;
    while (file.readLine(line)) {
        const char* at = strstr(line, kDisconnectKey);
        if (!at)
            continue;
        int value = 0;
        flag = sscanf(at, "usbDisconFlg:%d\n", &value) == 1 ? value : 0;
    }
    return flag;
}

int MacSearch_getMacStatus(MacSearcher* thiz, int32_t* status)
{
    const Searcher* self = Searcher::of(thiz);
    if (!self || !status)
        return refuseNull();
    if (!self->common.usbState)
        return 0;
    if (disconnectFlag(self->common.usbState) != 0) {
        *status = kLinkDown;
        KEL_INFO("Mac disconned\n");
    } else {
        *status = 0;
    }
    return 0;
}

Searcher::Searcher()
{
    table = {.priv = &common,
             .addRef = MacSearch_addRef,
             .release = MacSearch_release,
             .start = MacSearch_start,
             .stop = MacSearch_stop,
             .getMacInfo = MacSearch_getMacInfo,
             .getVirtualInfo = MacSearch_getVirtualInfo,
             .setCollectionChain = MacSearch_setCollectionChain,
             .getMacStatus = MacSearch_getMacStatus};
}

} // namespace

int createMacSearcher(const void* desc, MacSearcher** object)
{
    if (!desc || !object) {
        KEL_ERROR("please ensure your input para\n");
        return kNullArgument;
    }
    std::unique_ptr<Searcher> searcher = Searcher::make();
    if (!searcher)
        return KEL_FAIL("OSA_memCalloc( sizeof(pMacSearcher) ) failed!");
    if (KEL_WifiCollectInit() != 0)
        return kNotStarted;
    if (!exists(kUsbState)) {
        KEL_INFO("Can't get usb devices state.\n");
    } else if (searcher->common.usbState = fopen(kUsbState, "re"); !searcher->common.usbState) {
        KEL_WARN("Get Usb state failed.\n");
    }
    *object = &searcher.release()->table;
    return 0;
}
