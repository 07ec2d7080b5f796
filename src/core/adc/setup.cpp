// The analog channels' set-up and tear-down: the nodes, the channels' records and the board's calibration.
#include "core/adc/adc.h"

#include "base/buffer.h"
#include "base/lasting.h"
#include "base/sync.h"
#include "system/category.h"

#include <kel/category.h>
#include <kel/product.h>

#include <osa.h>

#include <algorithm>
#include <string_view>

using namespace kel;
using namespace kel::adc;

static_assert(sizeof(AdcParam) == 32 && sizeof(AdcChnCfg) == 64 && sizeof(LdrCfgEntry) == 32);
static_assert(offsetof(AdcChnCfg, byNotify) == 8 && offsetof(AdcChnCfg, type) == 20 &&
              offsetof(AdcChnCfg, reportedCount) == 52);

constinit AdcModObj gAdcModObj{.adcFd = -1, .ldrFd = -1};

namespace {

constexpr Request<AdcChnCfg[]> KEM_ADC_IOCGET_CFGS{0xc0045203};
constexpr Request<uint32_t> KEM_ADC_IOCGET_CHN_NUM{0xc0045205};
constexpr Request<LdrCfgs> KEM_LDR_IOCGET_CFGS{0xc0044c02};

constexpr char kAdcPath[] = "/dev/kemAdc";
constexpr char kLdrPath[] = "/dev/kemLdr";
constexpr uint8_t kLdrKindMcu = 3;
/// The calibration's four bytes start here in the extended hardware id: factor, then offset, each whole and hundredths.
constexpr unsigned kCalibrationInfo = 2;

/// What the module owns; gAdcModObj points into it.
struct Owned {
    Buffer<AdcChnCfg> channels;
    Buffer<AdcHandle> handles;
    LdrCfgs ldrCfgs;
};

constinit Lasting<Owned> owned;

void closeDevice(int32_t& fd)
{
    Descriptor{std::exchange(fd, -1)}.close();
}

/// False only for a node that exists and cannot be opened.
bool openDevice(const char* path, int32_t& fd, Caller caller = {})
{
    if (!exists(path))
        return true;
    fd = Descriptor::open(path).release();
    if (fd < 0)
        logError(caller, "Can't open %s\n", path);
    return fd >= 0;
}

bool allocateHandles(uint32_t count, Caller caller = {})
{
    owned->handles = Buffer<AdcHandle>{count};
    gAdcModObj.handles = owned->handles.data();
    if (!owned->handles)
        logError(caller, "mem alloc dev obj failed!\n");
    return static_cast<bool>(owned->handles);
}

void openMcuChannel(uint32_t index, uint32_t channel, Caller caller = {})
{
    if (index >= ADC_MCU_CHANNELS || gAdcModObj.mcuChannels[index])
        return;
    const ViscaCommDesc desc{.createFlag = 1, .channel = channel};
    if (KEL_commViscaInit(&desc, &gAdcModObj.mcuChannels[index]) != 0)
        logError(caller, "KEL_commViscaInit failed!\n");
}

bool setUpAdc(Caller caller = {})
{
    uint32_t count = 0;
    void* records = nullptr;
    if (KEL_adcGetCfgs(&count, &records) != 0) {
        logError(caller, "adc getcfgs err!\n");
        return false;
    }
    if (!allocateHandles(count))
        return false;
    for (uint32_t index = 0; index < count; ++index) {
        const AdcChnCfg& record = gAdcModObj.channels[index];
        if (record.type != ADC_TYPE_MCU || record.byNotify)
            continue;
        const char* category = nullptr;
        System_getGateGoryByChn(record.channel, &category);
        if (std::string_view{category} != "SD") {
            logWarning(caller, "it is not a SD channel %d\n", record.channel);
            return false;
        }
        openMcuChannel(index, record.channel);
    }
    return true;
}

bool setUpLdr(Caller caller = {})
{
    LdrCfgs& cfgs = owned->ldrCfgs;
    cfgs = {};
    if (ldrDevice().request(KEM_LDR_IOCGET_CFGS, cfgs) < 0 || cfgs.count > LDR_MAX_CHANNELS) {
        logError(caller, "get ldr cfgs err.\n");
        logError(caller, "ldr getcfgs err!\n");
        return false;
    }
    gAdcModObj.ldrCfgs = &cfgs;
    gAdcModObj.channelCount = cfgs.count;
    if (!allocateHandles(cfgs.count))
        return false;
    for (uint32_t index = 0; index < cfgs.count; ++index) {
        if (cfgs.entries[index].kind != kLdrKindMcu)
            continue;
        const std::optional<unsigned> dome = findDomeChannel(caller);
        if (!dome)
            return false;
        openMcuChannel(index, *dome);
    }
    return true;
}

/// A factor from its whole part h and its hundredths l; h of 0x80 and above stands for h - 256, and subtracts l.
double calibrationFactor(uint8_t whole, uint8_t hundredths)
{
    const float fraction = static_cast<float>(hundredths) / 100.0F;
    if (whole < 0x80)
        return static_cast<float>(whole) + fraction;
    return static_cast<float>(whole == 0x80 ? 0 : whole - 256) - fraction;
}

void readCalibration()
{
    uint8_t bytes[4]{};
    for (unsigned index = 0; index < std::size(bytes); ++index)
        KEL_getHwidExInfo(kCalibrationInfo + index, &bytes[index]);
    if (bytes[0] == 0 && bytes[1] == 0) {
        gAdcModObj.aDex = 1.0;
        gAdcModObj.bDex = 0.0;
    } else {
        gAdcModObj.aDex = calibrationFactor(bytes[0], bytes[1]);
        gAdcModObj.bDex = calibrationFactor(bytes[2], bytes[3]);
    }
    KEL_INFO("aDex = %f\n", gAdcModObj.aDex);
    KEL_INFO("bDex = %f\n", gAdcModObj.bDex);
}

} // namespace

namespace kel::adc {

void tearDown()
{
    closeDevice(gAdcModObj.adcFd);
    closeDevice(gAdcModObj.ldrFd);
    for (ViscaCommHandle*& channel : gAdcModObj.mcuChannels) {
        if (channel)
            KEL_commViscaDeInit(std::exchange(channel, nullptr));
    }
    owned->channels = {};
    owned->handles = {};
    gAdcModObj.channels = nullptr;
    gAdcModObj.ldrCfgs = nullptr;
    gAdcModObj.handles = nullptr;
    gAdcModObj.channelCount = 0;
    gAdcModObj.initialised = 0;
}

int setUp(Caller caller)
{
    if (gAdcModObj.initialised)
        return 0;
    AtExit undo{tearDown};
    if (!openDevice(kAdcPath, gAdcModObj.adcFd, caller) || !openDevice(kLdrPath, gAdcModObj.ldrFd, caller))
        return OSA_EFAIL;
    if (adcDevice()) {
        if (!setUpAdc(caller))
            return OSA_EFAIL;
    } else if (ldrDevice()) {
        if (!setUpLdr(caller))
            return OSA_EFAIL;
    } else {
        return fail(caller, "no ldr dev!\n");
    }
    readCalibration();
    undo.cancel();
    gAdcModObj.initialised = 1;
    return 0;
}

} // namespace kel::adc

int KEL_adcGetCfgs(uint32_t* count, void** records)
{
    if (!count || !records || !adcDevice())
        return OSA_EFAIL;
    uint32_t reported = 0;
    if (adcDevice().request(KEM_ADC_IOCGET_CHN_NUM, reported) < 0) {
        KEL_INFO("get chn num err!\n");
        reported = 1;
    }
    if (reported > ADC_MAX_CHANNELS)
        return OSA_EFAIL;
    Buffer<AdcChnCfg> channels{reported};
    if (!channels || adcDevice().request(KEM_ADC_IOCGET_CFGS, std::span{channels.data(), channels.size()}) < 0)
        return OSA_EFAIL;
    owned->channels = std::move(channels);
    gAdcModObj.channels = owned->channels.data();
    // Once set up, the handles are those of the count then: a driver that now reports more channels gets no handle
    // for them.
    gAdcModObj.channelCount = gAdcModObj.initialised ? std::min<uint32_t>(reported, owned->handles.size()) : reported;
    *count = reported;
    *records = gAdcModObj.channels;
    return 0;
}
