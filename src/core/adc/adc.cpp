// The analog channels: the module's set-up and tear-down, the shared handles and their reading functions.
#include "base/buffer.h"
#include "base/descriptor.h"
#include "base/lasting.h"
#include "base/log.h"
#include "base/sync.h"
#include "system/category.h"

#include <kel/adc.h>
#include <kel/category.h>
#include <kel/notify.h>
#include <kel/product.h>

#include <atomic>
#include <string_view>

using namespace kel;

// Reads analog channels from an ADC device, from a light-sensor device or from a micro-controller
// asked over a VISCA command channel, behind one kind of counted handle. The first create, init or
// channel count opens the devices and loads the channel records into gAdcModObj; releasing the
// last held handle undoes this. Creating a handle picks its reading functions from the channel's
// record, and a later read goes through those pointers. The micro-controller's state is either
// asked for by command or taken from a value slot that KEL_adcSetValue fills. One mutex guards
// set-up, tear-down and the reference counts.
static_assert(sizeof(AdcParam) == 32 && sizeof(AdcChnCfg) == 64 && sizeof(LdrCfgEntry) == 32);
// These records are filled by the driver through ioctl, so a shifted field would be read from the
// wrong bytes without any error.
static_assert(offsetof(AdcChnCfg, byNotify) == 8 && offsetof(AdcChnCfg, type) == 20 &&
              offsetof(AdcChnCfg, reportedCount) == 52);

// Both descriptors start at -1, since 0 is a valid descriptor and a zeroed object would seem to
// have its devices open.
constinit AdcModObj gAdcModObj{.adcFd = -1, .ldrFd = -1};

namespace {

// The caller fills in channel, and the driver answers in state or value according to the command.
// Three words and 29 reserved ones make the 128 bytes checked below.
struct LdrRequest {
    uint32_t channel;
    uint32_t state;
    uint32_t value;
    uint32_t reserved[29];
};
static_assert(sizeof(LdrRequest) == 128);

constexpr Request<AdcParam> KEM_ADC_IOCGET_STATE{0xc0045200};
constexpr Request<AdcParam> KEM_ADC_IOCGET_KEY_STATE{0xc0045201};
constexpr Request<AdcChnCfg[]> KEM_ADC_IOCGET_CFGS{0xc0045203};
constexpr Request<AdcParam> KEM_ADC_IOCGET_VALUE{0xc0045204};
constexpr Request<uint32_t> KEM_ADC_IOCGET_CHN_NUM{0xc0045205};
constexpr Request<LdrRequest> KEM_LDR_IOCGET_STATE{0xc0044c00};
constexpr Request<LdrRequest> KEM_LDR_IOCGET_VALUE{0xc0044c01};
constexpr Request<LdrCfgs> KEM_LDR_IOCGET_CFGS{0xc0044c02};

constexpr char kAdcPath[] = "/dev/kemAdc";
constexpr char kLdrPath[] = "/dev/kemLdr";
constexpr uint32_t CMD_GET_ADC_PARAMS = 1;
constexpr int kMcuTimeoutMs = 5000;
constexpr double kFullScale = 4294967295.0; // The raw reading of 3.3 V.
constexpr double kFullScaleVolts = 3.3;
constexpr double kDomeFullScale = 1023.0;
constexpr uint32_t kLastKeyChannel = 0xff; // A notify key holds its channel in its low byte.

/// What the module owns; gAdcModObj points into it.
struct Owned {
    Buffer<AdcChnCfg> channels;
    Buffer<AdcHandle> handles;
    // Held by value, unlike the two buffers, so tear-down only clears the pointer to it and
    // setUpLdr wipes the old contents before the next read.
    LdrCfgs ldrCfgs;
};

constinit Lasting<Owned> owned;
// Taken by KEL_adcInit, KEL_adcCreate, KEL_adcDelete and KEL_adcGetChnlInfo; setUp and tearDown
// expect it to be held already.
constinit Mutex mutex;

FileRef adcDevice()
{
    return FileRef{gAdcModObj.adcFd};
}

FileRef ldrDevice()
{
    return FileRef{gAdcModObj.ldrFd};
}

// The slots are plain words in a public table, so every access here goes through atomic_ref:
// KEL_adcSetValue may store while another thread loads in KEL_adcGetStateMcuByNotify.
std::atomic_ref<uint32_t> valueSlot(uint32_t slot)
{
    return std::atomic_ref{gAdcModObj.values[slot]};
}

// The stored number becomes -1 as it is handed over, so a second tear-down cannot close a
// descriptor that the system has since given to someone else.
void closeDevice(int32_t& fd)
{
    Descriptor{std::exchange(fd, -1)}.close();
}

/// Leaves the module as before its set-up. The value slots and the subscriptions stay.
void tearDown()
{
    closeDevice(gAdcModObj.adcFd);
    closeDevice(gAdcModObj.ldrFd);
    // Goes through the whole array and not just channelCount entries, because a set-up that failed
    // halfway may have opened some of them.
    for (ViscaCommHandle*& channel : gAdcModObj.mcuChannels) {
        if (channel)
            KEL_commViscaDeInit(std::exchange(channel, nullptr));
    }
    // Pointers that callers got from KEL_adcCreate lead into this storage, so outside a failed
    // set-up this runs only once every count is zero.
    owned->channels = {};
    owned->handles = {};
    gAdcModObj.channels = nullptr;
    gAdcModObj.ldrCfgs = nullptr;
    gAdcModObj.handles = nullptr;
    gAdcModObj.channelCount = 0;
    gAdcModObj.initialised = 0;
}

/// False only for a node that exists and cannot be opened.
bool openDevice(const char* path, int32_t& fd, Caller caller = {})
{
    // A missing node is normal, as a product may have just one of the two devices. The descriptor
    // then stays -1, and setUp decides whether what was found is enough.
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

// The index is the channel's row in the records, while channel is the number that the VISCA layer
// gets; the two may differ. A row past the array or already open is skipped, and a failed open is
// logged without stopping the set-up.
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
        // A channel that reports by notification needs no command channel, since its state is read
        // from a value slot.
        if (record.type != ADC_TYPE_MCU || record.byNotify)
            continue;
        const char* category = nullptr;
        System_getGateGoryByChn(record.channel, &category);
        // One micro-controller channel outside this category fails the whole set-up, and the undo
        // in setUp then releases what earlier rows opened.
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
    // The count comes from the driver and bounds the loops over entries, so one above
    // LDR_MAX_CHANNELS is refused before anything uses it.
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
        // Kind 3 is the one that functionsOf turns into ADC_TYPE_MCU, so it is the only one here
        // that needs a command channel. The entry holds no channel number for it, hence the search
        // for the dome's.
        if (cfgs.entries[index].kind != 3)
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
    // Whole 1 with hundredths 5 gives 1.05, and whole 0xff with hundredths 50 gives -1 - 0.5 =
    // -1.5. 0x80 is the exception to the subtraction of 256: it counts as a negative zero, so 0x80
    // with 25 gives -0.25, a value that no other whole part could express.
    if (whole < 0x80)
        return static_cast<float>(whole) + fraction;
    return static_cast<float>(whole == 0x80 ? 0 : whole - 256) - fraction;
}

void readCalibration()
{
    uint8_t bytes[4]{};
    // Items 2 and 3 make up aDex, 4 and 5 make up bDex. The bytes start at zero, so an item that
    // is not filled in counts as zero.
    for (unsigned index = 0; index < std::size(bytes); ++index)
        KEL_getHwidExInfo(2 + index, &bytes[index]);
    // A zero gain would reduce every calibrated reading to the bare offset, so it is taken as no
    // calibration, and the identity is used. The offset bytes are then ignored as well.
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

/// With the module's lock held.
int setUp(Caller caller = {})
{
    if (gAdcModObj.initialised)
        return 0;
    // Each early return below runs tearDown through this guard, so a failed set-up leaves no
    // device or channel open and the next call starts afresh. The guard is cancelled only after
    // the last step that can fail.
    AtExit undo{tearDown};
    if (!openDevice(kAdcPath, gAdcModObj.adcFd, caller) || !openDevice(kLdrPath, gAdcModObj.ldrFd, caller))
        return OSA_EFAIL;
    // The ADC device wins when both nodes are open: the light-sensor records are then not read,
    // and gAdcModObj.ldrCfgs stays null.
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

struct Functions {
    uint32_t type;
    AdcReadFunc getState;
    AdcReadFunc getChValue;
};

// Needs a finished set-up and an id below channelCount, as it indexes the records unchecked. A
// null channels pointer tells that the light-sensor device supplied the records.
Functions functionsOf(uint32_t id)
{
    if (gAdcModObj.channels) {
        const AdcChnCfg& record = gAdcModObj.channels[id];
        if (record.type != ADC_TYPE_MCU)
            return {record.type, KEL_adcGetStateSoc, KEL_adcGetValueSoc};
        return {ADC_TYPE_MCU, record.byNotify ? KEL_adcGetStateMcuByNotify : KEL_adcGetStateMcu, KEL_adcGetValueSoc};
    }
    // Without the ADC device's records a micro-controller's channel can only be asked by command.
    const LdrCfgEntry& entry = gAdcModObj.ldrCfgs->entries[id];
    constexpr uint32_t kTypeByKind[] = {0, 3, ADC_TYPE_ANY_CHANNEL, ADC_TYPE_MCU};
    uint32_t type = entry.kind < std::size(kTypeByKind) ? kTypeByKind[entry.kind] : 0;
    // The table's first entry is never the final answer for kind 0, because the sub-kind decides:
    // 1 or 2 gives type 2, and anything else gives a calibrated channel. Kinds above 3 end as type
    // 0.
    if (entry.kind == 0)
        type = entry.subKind == 1 || entry.subKind == 2 ? 2 : ADC_TYPE_CALIBRATED;
    return {type, type == ADC_TYPE_MCU ? KEL_adcGetStateMcu : KEL_ldrGetState, KEL_ldrGetValue};
}

uint32_t calibrated(uint32_t raw)
{
    // bDex is in volts and is scaled to raw units before it is added: with aDex 1 and bDex 0.33, a
    // raw 0 becomes a tenth of full scale, about 429496729. The sum can be negative or pass 32
    // bits, where a plain cast to uint32_t would be undefined.
    const double corrected = raw * gAdcModObj.aDex + gAdcModObj.bDex * kFullScale / kFullScaleVolts;
    uint32_t state = saturate<uint32_t>(corrected);
    // A speed dome gets the same reading on a scale of 0 to 1023, so a tenth of full scale ends
    // near 102.
    if (KEL_productGetHwidInfo(HWID_CATEGORY) == PRODUCT_SPEED_DOME)
        state = saturate<uint32_t>(state * kDomeFullScale / kFullScale);
    return state;
}

// The member pointer picks which word of the driver's record is the answer, so state and value
// share this one path. On failure param keeps its old result.
int askLdr(Request<LdrRequest> request, AdcParam& param, uint32_t LdrRequest::*answer, const char* what,
           Caller caller = {})
{
    LdrRequest record{.channel = param.chId};
    if (ldrDevice().request(request, record) < 0)
        return fail(caller, "get ldr %s err.\n", what);
    param.result = record.*answer;
    return 0;
}

int askAdc(Request<AdcParam> request, AdcParam& param, const char* what, Caller caller = {})
{
    AdcParam record{.chId = param.chId};
    if (adcDevice().request(request, record) < 0)
        return fail(caller, "get adc %s err.\n", what);
    param.result = record.result;
    return 0;
}

/// Other chips hear the micro-controller's answer under the key of the channel that the answer names.
void publishMcuState(const AdcParam& answer)
{
    // Under the light-sensor device there are no channel records to give a key, so nothing is
    // published. A channel above 0xff would run over into the other bytes of the key.
    if (!gAdcModObj.channels || answer.chId >= gAdcModObj.channelCount)
        return;
    const uint32_t channel = gAdcModObj.channels[answer.chId].channel;
    if (channel > kLastKeyChannel)
        return;
    const NotifyAdcItem item{.value = answer.result};
    KEL_updateSthByKey(NOTIFY_KEY_ADC + channel, &item, sizeof item);
}

} // namespace

int KEL_adcGetCfgs(uint32_t* count, void** records)
{
    if (!count || !records || !adcDevice())
        return OSA_EFAIL;
    uint32_t reported = 0;
    // A driver that cannot tell its channel count is treated as having one channel; this is not an
    // error.
    if (adcDevice().request(KEM_ADC_IOCGET_CHN_NUM, reported) < 0) {
        KEL_INFO("get chn num err!\n");
        reported = 1;
    }
    if (reported > ADC_MAX_CHANNELS)
        return OSA_EFAIL;
    Buffer<AdcChnCfg> channels{reported};
    if (!channels || adcDevice().request(KEM_ADC_IOCGET_CFGS, std::span{channels.data(), channels.size()}) < 0)
        return OSA_EFAIL;
    // The records replace the module's only after the read succeeded, so a failure leaves the
    // earlier ones in place. The pointer handed out belongs to the module and lasts until
    // tear-down or the next successful call.
    owned->channels = std::move(channels);
    gAdcModObj.channels = owned->channels.data();
    gAdcModObj.channelCount = reported;
    *count = reported;
    *records = gAdcModObj.channels;
    return 0;
}

// Takes no reference: after this call, one create and its matching delete still tear the module
// down.
int KEL_adcInit()
{
    const Lock lock{mutex};
    return setUp();
}

int KEL_adcCreate(const uint32_t* id, AdcHandle** out)
{
    // A null id means channel 0.
    const uint32_t chId = id ? *id : 0;
    const Lock lock{mutex};
    if (!out)
        return KEL_FAIL("phAdc is NULL!\n");
    if (setUp() != 0)
        return KEL_FAIL("adc init err!\n");
    if (chId >= gAdcModObj.channelCount)
        return KEL_FAIL("chid %d >= %d\n", chId, gAdcModObj.channelCount);

    AdcHandle& handle = gAdcModObj.handles[chId];
    // Only the first holder fills the row; later ones share it. The count is raised after the
    // assignment, which overwrites the whole row, count included.
    if (handle.refCount == 0) {
        const Functions functions = functionsOf(chId);
        handle = {
            .chId = chId, .type = functions.type, .getState = functions.getState, .getChValue = functions.getChValue};
    }
    ++handle.refCount;
    *out = &handle;
    return 0;
}

int KEL_adcDelete(AdcHandle* handle)
{
    const Lock lock{mutex};
    if (!handle)
        return KEL_FAIL("hAdc is null!\n");
    if (!gAdcModObj.initialised)
        return KEL_FAIL("adc has not been inited!\n");
    if (handle->refCount == 0)
        return KEL_FAIL("adc detele err!\n");
    --handle->refCount;
    // Counts are kept for each channel but the module is shared, so one held handle anywhere keeps
    // it up. Two creates on channel 0 and one on channel 2 take three deletes to reach tearDown.
    for (uint32_t index = 0; index < gAdcModObj.channelCount; ++index) {
        if (gAdcModObj.handles[index].refCount != 0)
            return 0;
    }
    tearDown();
    return 0;
}

int KEL_adcGetState(AdcHandle* handle, uint32_t* state)
{
    if (!handle)
        return KEL_FAIL("hAdc is NULL!\n");
    if (!state)
        return KEL_FAIL("pAdcPara is null!\n");
    if (!handle->getState)
        return KEL_FAIL("getState is null!\n");
    AdcParam param{.chId = handle->chId};
    if (handle->getState(&param) != 0)
        return KEL_FAIL("getState failed!\n");
    *state = handle->type == ADC_TYPE_CALIBRATED ? calibrated(param.result) : param.result;
    return 0;
}

int KEL_adcGetChValue(AdcHandle* handle, uint32_t record[2])
{
    if (!handle)
        return KEL_FAIL("hAdc is NULL!\n");
    if (!record)
        return KEL_FAIL("pAdcPara is NULL!\n");
    // For the any-channel type, record[1] is an input that names the channel to read; other types
    // ignore it. The answer goes to record[0] in both cases.
    AdcParam param{.chId = handle->type == ADC_TYPE_ANY_CHANNEL ? record[1] : handle->chId};
    if (!handle->getChValue || handle->getChValue(&param) != 0)
        return KEL_FAIL("getChValue failed!\n");
    record[0] = param.result;
    return 0;
}

int KEL_adcGetType(AdcHandle* handle, uint32_t* type)
{
    if (!handle)
        return KEL_FAIL("hAdc is NULL!\n");
    if (!type)
        return KEL_FAIL("pType is NULL!\n");
    *type = handle->type;
    return 0;
}

int KEL_adcGetChnlInfo(uint32_t* count)
{
    if (!count)
        return KEL_FAIL("pChnlInfo is NULL!\n");
    const Lock lock{mutex};
    if (setUp() != 0)
        return KEL_FAIL("adc init err!\n");
    // The first record may carry its own count, which then wins over the number of rows: 4 there
    // with 2 rows loaded gives 4.
    const bool reported =
        gAdcModObj.channels && gAdcModObj.channelCount > 0 && gAdcModObj.channels[0].reportedCount != 0;
    *count = reported ? gAdcModObj.channels[0].reportedCount : gAdcModObj.channelCount;
    return 0;
}

int KEL_adcGetBtnState(AdcHandle* handle, uint32_t* state)
{
    if (!handle)
        return KEL_FAIL("hAdc is NULL!\n");
    if (!state)
        return KEL_FAIL("pState is NULL!\n");
    if (!adcDevice())
        return KEL_FAIL("adc fd not open!\n");
    AdcParam record{.chId = handle->chId};
    if (adcDevice().request(KEM_ADC_IOCGET_KEY_STATE, record) < 0)
        return KEL_FAIL("get key state failed!\n");
    *state = record.result;
    return 0;
}

int KEL_adcSetValue(uint32_t slot, uint32_t value)
{
    if (slot >= ADC_VALUE_SLOTS)
        return KEL_FAIL("channelId %d is illegal!\n", slot);
    valueSlot(slot).store(value, std::memory_order_relaxed);
    return 0;
}

int KEL_adcGetStateSoc(AdcParam* param)
{
    return param ? askAdc(KEM_ADC_IOCGET_STATE, *param, "state") : OSA_EFAIL;
}

int KEL_adcGetValueSoc(AdcParam* param)
{
    return param ? askAdc(KEM_ADC_IOCGET_VALUE, *param, "value") : OSA_EFAIL;
}

int KEL_ldrGetState(AdcParam* param)
{
    return param ? askLdr(KEM_LDR_IOCGET_STATE, *param, &LdrRequest::state, "state") : OSA_EFAIL;
}

int KEL_ldrGetValue(AdcParam* param)
{
    return param ? askLdr(KEM_LDR_IOCGET_VALUE, *param, &LdrRequest::value, "value") : OSA_EFAIL;
}

int KEL_adcGetStateMcu(AdcParam* param)
{
    if (!param)
        return KEL_FAIL("pParam is null!\n");
    if (param->chId >= ADC_VALUE_SLOTS)
        return KEL_FAIL("pParam->chId %d is so big!\n", param->chId);
    ViscaCommHandle* channel = gAdcModObj.mcuChannels[param->chId];
    if (!channel)
        return KEL_FAIL("the handle is inVaidle!\n");

    PtzCmdRecord command{.command = CMD_GET_ADC_PARAMS, .answerWanted = 1, .timeoutMs = kMcuTimeoutMs};
    if (const int error = KEL_commViscaSend(channel, &command); error != 0)
        return KEL_FAIL("CMD_GET_ADC_PARAMS error = %d\n", error);
    *param = load<AdcParam>(command.answer.data);
    publishMcuState(*param);
    return 0;
}

int KEL_adcGetStateMcuByNotify(AdcParam* param)
{
    if (!param)
        return KEL_FAIL("pParam is null!\n");
    if (param->chId >= ADC_VALUE_SLOTS)
        return KEL_FAIL("pParam->chId %d is so big!\n", param->chId);
    if (!gAdcModObj.channels || param->chId >= gAdcModObj.channelCount)
        return KEL_FAIL("the handle is inVaidle!\n");
    const AdcChnCfg& record = gAdcModObj.channels[param->chId];
    if (record.valueSlot >= ADC_VALUE_SLOTS)
        return KEL_FAIL("value slot %d is illegal!\n", record.valueSlot);
    if (record.channel > kLastKeyChannel)
        return KEL_FAIL("channel %d is illegal!\n", record.channel);

    // The flag is set only after the subscription succeeded, so a failed one is tried again at the
    // next read. Tear-down leaves the flag alone, so a new set-up does not subscribe twice.
    uint8_t& subscribed = gAdcModObj.subscribed[param->chId];
    if (!subscribed) {
        ChipInfo chip{};
        KEL_getChipInfo(&chip);
        const NotifyAuthor author{.msgType = 0,
                                  .Author = NOTIFY_AUTHOR_ADC,
                                  .AuthorChip = chip.index,
                                  .forwardToMaster = static_cast<uint8_t>(chip.index > 0),
                                  .AuthorChannel = record.valueSlot};
        if (KEL_notifyData(NOTIFY_KEY_ADC + record.channel, author) != 0) {
            KEL_WARN("wait notify start!\n");
            return OSA_EFAIL;
        }
        subscribed = 1;
    }
    // Does not wait for a notification, so right after subscribing this is whatever the slot
    // already held.
    param->result = valueSlot(record.valueSlot).load(std::memory_order_relaxed);
    return 0;
}
