// The traffic camera's iris through the ISP: automatic or not, a precise position with the lens's step order, and
// what the ISP reports of the iris.
#include "video/input/traffic/families.h"
#include "video/input/traffic/operation.h"
#include "video/input/traffic/send_rule.h"

#include "base/bytes.h"

#include <algorithm>
#include <cstring>

using namespace kel;
using namespace kel::video::traffic;

static_assert(sizeof(VideoInIrisPrecise) == 8 && offsetof(VideoInIrisPrecise, irisOrder) == 5);
static_assert(sizeof(VideoInIrisInfo) == 32);

namespace {

constexpr size_t kIrisCountAt = 8;
constexpr size_t kIrisEntriesAt = 12;
constexpr size_t kIrisEntrySize = 8;
/// The entries that the ISP's 140-byte answer holds.
constexpr int32_t kMostIrisEntries = int32_t((Video2AMsg::kSize - kIrisEntriesAt) / kIrisEntrySize);
static_assert(kMostIrisEntries == 16);

} // namespace

namespace kel::video::traffic {

int VIDEOIN_enableAutoIris(VideoInput* thiz, uint32_t enable)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || enable > 1)
        return OSA_EFAIL;
    const VideoInCaps* caps = context->cfg ? context->cfg->caps : nullptr;
    if (!caps || caps->autoIris == 0)
        return enable == 0 ? 0 : OSA_EFAIL;
    const std::span<uint8_t> iris = ispSliceOf(*context, APP_IRIS_PARAMS);
    const Sent sent = sendChanged(
        context->channel, iris, iris[0] == enable, [&] { iris[0] = uint8_t(enable); },
        [&] { return sendIsp(*context, APP_IRIS_PARAMS); });
    return sent == Sent::Failed ? OSA_EFAIL : 0;
}

int VIDEOIN_setIrisPrecise(VideoInput* thiz, const VideoInIrisPrecise* iris)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !iris)
        return OSA_EFAIL;
    KEL_INFO("irisOrder is %d\n", iris->irisOrder);
    ispSliceOf(*context, APP_PRODUCT_IRIS_ORDER)[0] = iris->irisOrder;
    if (sendIsp(*context, APP_PRODUCT_IRIS_ORDER) != 0)
        return KEL_FAIL("Set APP_PRODUCT_IRIS_ORDER fail\n");

    // The ISP takes the position as c, the low byte of b and a; b is compared whole, so one above 255 always sends.
    const uint8_t c = iris->autoIris;
    const uint16_t b = iris->precision;
    const uint16_t a = iris->value;
    const std::span<uint8_t> cache = ispSliceOf(*context, APP_IRIS_PARAMS);
    const bool equal = cache[0] == c && cache[1] == b && int32_t(load<int16_t>(cache.data() + 2)) == int32_t(a);
    const Sent sent = sendIfChanged(
        context->channel, Group::Iris, cache, equal,
        [&] {
            KEL_INFO("<APP_IRIS_PARAMS> irispara = [%d,%d,%d]\n", c, b, a);
            cache[0] = c;
            cache[1] = uint8_t(b);
            const int16_t position = int16_t(a);
            memcpy(cache.data() + 2, &position, sizeof position);
        },
        [&] { return sendIsp(*context, APP_IRIS_PARAMS); });
    if (sent == Sent::Failed)
        return KEL_FAIL("Set APP_IRIS_PARAMS fail\n");
    return 0;
}

int VIDEOIN_getIrisInfo(VideoInput* thiz, VideoInIrisInfo* entries, int32_t* count)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !entries || !count)
        return OSA_EFAIL;
    IspSend call{context->channel, context->ispMsg};
    if (call.exchange(APP_IRIS_INFO_QUERY) != 0)
        return OSA_EFAIL;
    if (call.message().msgType != APP_IRIS_INFO_QUERY)
        return KEL_FAIL("The data type %d isn't correct!\n", call.message().msgType);
    // The answer holds at most 16 entries, whatever count it gives.
    const int32_t reported = load<int32_t>(call.at(kIrisCountAt));
    const int32_t written = std::max(0, std::min({reported, *count, kMostIrisEntries}));
    for (int32_t i = 0; i < written; ++i) {
        const uint8_t* entry = call.at(kIrisEntriesAt + size_t(i) * kIrisEntrySize);
        VideoInIrisInfo& out = entries[i];
        memcpy(out.values, entry, sizeof out.values);
        out.value3 = entry[6];
        KEL_INFO("irisInfo[%d] = [%d,%d,%d,%d]\n", i, out.values[0], out.values[1], out.values[2], out.value3);
    }
    *count = written;
    KEL_INFO("VIDEOIN_getIrisInfo irisNum = [%d]\n", written);
    return 0;
}

} // namespace kel::video::traffic
