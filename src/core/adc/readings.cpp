// The analog channels' readings: from the SoC's ADC device, the light-sensor device and a dome's micro-controller.
#include "core/adc/adc.h"

#include "base/bytes.h"

#include <kel/notify.h>
#include <kel/product.h>

#include <osa.h>

#include <atomic>

using namespace kel;
using namespace kel::adc;

namespace {

// Turns a read on a channel handle into a driver request, a command to the micro-controller or a
// load from a value slot. KEL_adcGetState and KEL_adcGetChValue go through the function pointers
// stored in the handle, which lead to the functions further down; these take the channel in
// AdcParam and leave the answer in its result. The devices, records and command channels come from
// gAdcModObj, so the module must be set up before a read. Only states of the calibrated type are
// corrected afterwards, with the factors kept in the same object.
struct LdrRequest {
    uint32_t channel;
    uint32_t state;
    uint32_t value;
    uint32_t reserved[29];
};
// The driver reads and writes this record in place, so its size must stay as the driver expects.
static_assert(sizeof(LdrRequest) == 128);

constexpr Request<AdcParam> KEM_ADC_IOCGET_STATE{0xc0045200};
constexpr Request<AdcParam> KEM_ADC_IOCGET_KEY_STATE{0xc0045201};
constexpr Request<AdcParam> KEM_ADC_IOCGET_VALUE{0xc0045204};
constexpr Request<LdrRequest> KEM_LDR_IOCGET_STATE{0xc0044c00};
constexpr Request<LdrRequest> KEM_LDR_IOCGET_VALUE{0xc0044c01};

constexpr uint32_t kLastKeyChannel = 0xff; // A notify key holds its channel in its low byte.
constexpr uint32_t CMD_GET_ADC_PARAMS = 1;
constexpr int kMcuTimeoutMs = 5000;
constexpr double kFullScale = 4294967295.0; // The raw reading of 3.3 V.
constexpr double kFullScaleVolts = 3.3;
constexpr double kDomeFullScale = 1023.0;

// The caller checks the slot against ADC_VALUE_SLOTS first, as the index is used unchecked here.
std::atomic_ref<uint32_t> valueSlot(uint32_t slot)
{
    return std::atomic_ref{gAdcModObj.values[slot]};
}

// Applies gain, then offset, with bDex turned from volts into raw units: 3.3 V would be the whole
// 32-bit range, so 1.65 V adds half of it.
uint32_t calibrated(uint32_t raw)
{
    const double corrected = raw * gAdcModObj.aDex + gAdcModObj.bDex * kFullScale / kFullScaleVolts;
    uint32_t state = saturate<uint32_t>(corrected);
    // Scaling starts from the state already limited to 32 bits, so a dome's result cannot exceed
    // 1023.
    if (KEL_productGetHwidInfo(HWID_CATEGORY) == PRODUCT_SPEED_DOME)
        state = saturate<uint32_t>(state * kDomeFullScale / kFullScale);
    return state;
}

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
    // The request works on a fresh record, so the caller's param changes only on success, and then
    // only in its result.
    AdcParam record{.chId = param.chId};
    if (adcDevice().request(request, record) < 0)
        return fail(caller, "get adc %s err.\n", what);
    param.result = record.result;
    return 0;
}

/// Other chips hear the micro-controller's answer under the key of the channel that the answer names.
void publishMcuState(const AdcParam& answer)
{
    // The answer's chId comes from the micro-controller and is used as a row index, hence the
    // check against channelCount. The key is built from that row's channel number, not from the
    // row itself.
    if (!gAdcModObj.channels || answer.chId >= gAdcModObj.channelCount)
        return;
    const uint32_t channel = gAdcModObj.channels[answer.chId].channel;
    if (channel > kLastKeyChannel)
        return;
    const NotifyAdcItem item{.value = answer.result};
    KEL_updateSthByKey(NOTIFY_KEY_ADC + channel, &item, sizeof item);
}

} // namespace

int KEL_adcGetState(AdcHandle* handle, uint32_t* state)
{
    if (!handle)
        return KEL_FAIL("hAdc is NULL!\n");
    if (!state)
        return KEL_FAIL("pAdcPara is null!\n");
    if (!handle->getState)
        return KEL_FAIL("getState is null!\n");
    AdcParam param{.chId = handle->chId};
    // param goes in with just the channel set; the function behind the pointer depends on the type
    // that the channel had when its handle was created.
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
    // A handle of the any-channel type has no fixed channel to read, so the caller names one in
    // record[1] at each call.
    AdcParam param{.chId = handle->type == ADC_TYPE_ANY_CHANNEL ? record[1] : handle->chId};
    if (!handle->getChValue || handle->getChValue(&param) != 0)
        return KEL_FAIL("getChValue failed!\n");
    record[0] = param.result;
    return 0;
}

int KEL_adcGetBtnState(AdcHandle* handle, uint32_t* state)
{
    if (!handle)
        return KEL_FAIL("hAdc is NULL!\n");
    if (!state)
        return KEL_FAIL("pState is NULL!\n");
    // Key states exist only on the ADC device. This request bypasses the handle's function
    // pointers, so a handle on a light-sensor product fails here.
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
    // Relaxed order is enough, since the slot's value stands alone and no other data is published
    // with it.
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
    // Set-up fills this array by row, the same index that a handle carries as chId. It stays null
    // for channels that report by notification.
    ViscaCommHandle* channel = gAdcModObj.mcuChannels[param->chId];
    if (!channel)
        return KEL_FAIL("the handle is inVaidle!\n");

    // Waits for an answer with a limit of 5000 ms, so a read through this path can hold up its
    // caller.
    PtzCmdRecord command{.command = CMD_GET_ADC_PARAMS, .answerWanted = 1, .timeoutMs = kMcuTimeoutMs};
    if (const int error = KEL_commViscaSend(channel, &command); error != 0)
        return KEL_FAIL("CMD_GET_ADC_PARAMS error = %d\n", error);
    *param = load<AdcParam>(command.answer.data);
    // The answer has replaced the whole param, chId included, so publishing goes by the channel
    // that the micro-controller named and not by the one asked for.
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
    // Three numbers are in play: chId picks the row and its subscription flag, record.channel
    // forms the notify key, and record.valueSlot says where the value is kept. For row 1 with
    // channel 5 and slot 2, the key is NOTIFY_KEY_ADC + 5 and the result comes from values[2].
    const AdcChnCfg& record = gAdcModObj.channels[param->chId];
    if (record.valueSlot >= ADC_VALUE_SLOTS)
        return KEL_FAIL("value slot %d is illegal!\n", record.valueSlot);
    if (record.channel > kLastKeyChannel)
        return KEL_FAIL("channel %d is illegal!\n", record.channel);

    uint8_t& subscribed = gAdcModObj.subscribed[param->chId];
    if (!subscribed) {
        ChipInfo chip{};
        KEL_getChipInfo(&chip);
        // The slot number travels as AuthorChannel, and a chip with an index above 0 also asks for
        // forwarding to the master.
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
    param->result = valueSlot(record.valueSlot).load(std::memory_order_relaxed);
    return 0;
}
