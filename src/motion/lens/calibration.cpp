// The calibration of the zoom and focus curve, the optical stabiliser's gyro and the hall sensor, which factory and
// service tools run through the lens process: the requests, and the wrappers that make their records from values.
#include "motion/lens/channel_request.h"

#include <kel/lens_requests.h>

static_assert(sizeof(LensCalibParam) == 64 && sizeof(LensOnePushParam) == 60 && sizeof(LensGyroParam) == 56 &&
              sizeof(LensGyroStageParam) == 52);
static_assert(sizeof(LensCurveFileBlock) == 192 && offsetof(LensCurveFileBlock, data) == 12);

namespace kel::lens {
namespace {

/// A calibration step may take the lens process this long.
constexpr int kCurveTimeout = 80000;
constexpr int kMoveTimeout = 40000;
constexpr int kGyroTimeout = 120000;
constexpr int kParamTimeout = 20000;

constexpr ChannelRequest kCurveStart{160, Wait::reply, defaultTimeout, Gives::answer, "[libkel] Start CurveAdj!!\n"};
constexpr ChannelRequest kCurveStop{161, Wait::reply, defaultTimeout, Gives::answer,
                                    "[libkel] Stop LensSetCurveStop!!\n"};
constexpr ChannelRequest kCurveStopExt{162, Wait::reply, defaultTimeout, Gives::answer,
                                       "[libkel] Stop LensSetCurveStopExt!!\n"};
constexpr ChannelRequest kCurveInitPI{163, Wait::reply, kCurveTimeout, Gives::answer,
                                      "[libkel] Start LensSetCurveInitPI!!\n"};
constexpr ChannelRequest kCurveSetMotorPos{164, Wait::reply, kMoveTimeout, Gives::answer,
                                           "[libkel] LensSetCurveSetMotorPos!!\n"};
constexpr ChannelRequest kCurveGetMotorPos{165, Wait::reply, defaultTimeout, Gives::fetched,
                                           "[libkel] LensSetCurveGetMotorPos!!\n"};
constexpr ChannelRequest kCurveSetAfRange{166, Wait::reply, defaultTimeout, Gives::answer,
                                          "[libkel] LensSetCurveSetAfRange!!\n"};
constexpr ChannelRequest kCurveGetAfRange{167, Wait::reply, defaultTimeout, Gives::fetched,
                                          "[libkel] LensSetCurveGetAfRange!!\n"};
constexpr ChannelRequest kCurveTriggerAf{168, Wait::reply, kMoveTimeout, Gives::recordBack};
constexpr ChannelRequest kCurveRecvFile{169, Wait::reply, defaultTimeout, Gives::answer,
                                        "[libkel] LensSetCurveRecvFile!!\n"};
constexpr ChannelRequest kCurveCheckFile{170, Wait::reply, kCurveTimeout, Gives::answer,
                                         "[libkel] LensSetCurveCheckFile!!\n"};
constexpr ChannelRequest kCurveExtGet{171, Wait::reply, defaultTimeout, Gives::fetched,
                                      "[libkel] LensSetCurveExtGet!!\n"};
constexpr ChannelRequest kCurveAdjustOnePush{132, Wait::no, defaultTimeout, Gives::status,
                                             "[libkel] LensCurveAdjustOnePush!!\n"};
constexpr ChannelRequest kCurveGetOnePush{175, Wait::reply, defaultTimeout, Gives::recordBack,
                                          "[libkel] LensCurveGetOnePush!!\n"};
constexpr ChannelRequest kOisAdjustParam{176, Wait::reply, kGyroTimeout, Gives::recordBack,
                                         "[libkel] LensOisAdjustParam!!\n"};
constexpr ChannelRequest kOisGyroStart{177, Wait::reply, defaultTimeout, Gives::recordBack,
                                       "[libkel] LensOisAdjustGyroStart!!\n"};
constexpr ChannelRequest kOisGyroStop{178, Wait::reply, defaultTimeout, Gives::recordBack,
                                      "[libkel] LensOisAdjustGyroStop!!\n"};
constexpr ChannelRequest kOisGyroZoom{179, Wait::reply, kGyroTimeout, Gives::recordBack,
                                      "[libkel] LensOisAdjustGyroZoom!!\n"};
constexpr ChannelRequest kOisGyroStage{180, Wait::reply, defaultTimeout, Gives::recordBack,
                                       "[libkel] LensOisAdjustGyroStage!!\n"};
constexpr ChannelRequest kOisGyroDiff{181, Wait::reply, kMoveTimeout, Gives::recordBack,
                                      "[libkel] LensOisAdjustGyroDiff!!\n"};
constexpr ChannelRequest kSetTomboParam{182, Wait::reply, kParamTimeout, Gives::recordBack,
                                        "[libkel] LensSetTomboParam!!\n"};
constexpr ChannelRequest kGetTomboParam{
    186,           Wait::reply, kParamTimeout, Gives::recordBack, "[libkel] LensGetTomboParam!! param is %d\n",
    payloadAt + 4, true};
constexpr ChannelRequest kSetHallQRParam{
    194,           Wait::reply, kParamTimeout, Gives::recordBack, "[libkel] LensSetHallQRParam!! status is %d\n",
    payloadAt + 8, true};

/// A wrapper's result: the lens process's answer in one word of the record that came back.
template <class Record>
int answerWord(int status, const Record& record, size_t word, const char* request, Caller caller = {})
{
    if (status != 0)
        return fail(caller, "%s Failed!\n", request);
    return record.words[word];
}

} // namespace
} // namespace kel::lens

using namespace kel;
using namespace kel::lens;

int LensSetCurveStart(uint32_t channel)
{
    return requestBare(kCurveStart, channel);
}

int LensSetCurveStop(uint32_t channel)
{
    return requestBare(kCurveStop, channel);
}

int LensSetCurveStopExt(uint32_t channel)
{
    return requestBare(kCurveStopExt, channel);
}

int LensSetCurveInitPI(uint32_t channel, LensCalibParam param)
{
    return requestWith(kCurveInitPI, channel, &param);
}

int LensSetCurveSetMotorPos(uint32_t channel, LensCalibParam param)
{
    return requestWith(kCurveSetMotorPos, channel, &param);
}

int LensSetCurveGetMotorPos(uint32_t channel, LensCalibParam* param)
{
    return requestWith(kCurveGetMotorPos, channel, param);
}

int LensSetCurveSetAfRange(uint32_t channel, LensCalibParam param)
{
    return requestWith(kCurveSetAfRange, channel, &param);
}

int LensSetCurveGetAfRange(uint32_t channel, LensCalibParam* param)
{
    return requestWith(kCurveGetAfRange, channel, param);
}

int LensSetCurveTriggerAf(uint32_t channel, LensCalibParam* param)
{
    return requestWith(kCurveTriggerAf, channel, param);
}

int LensSetCurveRecvFile(uint32_t channel, LensCurveFileBlock block)
{
    return requestWith(kCurveRecvFile, channel, &block);
}

int LensSetCurveCheckFile(uint32_t channel, int32_t value)
{
    return requestValue(kCurveCheckFile, channel, value);
}

int LensSetCurveExtGet(uint32_t channel, uint32_t* value)
{
    return requestWith(kCurveExtGet, channel, value);
}

int LensCurveAdjustOnePush(uint32_t channel)
{
    return requestBare(kCurveAdjustOnePush, channel);
}

int LensCurveGetOnePush(uint32_t channel, LensOnePushParam* param)
{
    return requestWith(kCurveGetOnePush, channel, param);
}

int LensOisAdjustParam(uint32_t channel, LensCalibParam* param)
{
    return requestWith(kOisAdjustParam, channel, param);
}

int LensOisAdjustGyroStart(uint32_t channel, LensGyroParam* param)
{
    return requestWith(kOisGyroStart, channel, param);
}

int LensOisAdjustGyroStop(uint32_t channel, LensCalibParam* param)
{
    return requestWith(kOisGyroStop, channel, param);
}

int LensOisAdjustGyroZoom(uint32_t channel, LensGyroParam* param)
{
    return requestWith(kOisGyroZoom, channel, param);
}

int LensOisAdjustGyroStage(uint32_t channel, LensGyroStageParam* param)
{
    return requestWith(kOisGyroStage, channel, param);
}

int LensOisAdjustGyroDiff(uint32_t channel, LensGyroParam* param)
{
    return requestWith(kOisGyroDiff, channel, param);
}

int LensSetTomboParam(uint32_t channel, LensCalibParam* param)
{
    return requestWith(kSetTomboParam, channel, param);
}

int LensGetTomboParam(uint32_t channel, LensCalibParam* param)
{
    return requestWith(kGetTomboParam, channel, param);
}

int LensSetHallQRParam(uint32_t channel, LensCalibParam* param)
{
    return requestWith(kSetHallQRParam, channel, param);
}

int KEL_AdjCurveStart(uint32_t channel)
{
    return LensSetCurveStart(channel);
}

int KEL_AdjCurveInitPI(uint32_t channel, int32_t a, int32_t b)
{
    return LensSetCurveInitPI(channel, LensCalibParam{.words = {a, b}});
}

int KEL_AdjCurveSetMotorPos(uint32_t channel, int32_t a, int32_t b)
{
    return LensSetCurveSetMotorPos(channel, LensCalibParam{.words = {a, b}});
}

int KEL_AdjCurveGetMotorPos(uint32_t channel, int32_t* a, int32_t* b)
{
    if (a == nullptr || b == nullptr)
        return KEL_FAIL("param is NULL!\n");
    LensCalibParam record{};
    // A failed request hands out the zeroed record's words, and its failure.
    const int status = LensSetCurveGetMotorPos(channel, &record);
    *a = record.words[0];
    *b = record.words[1];
    return answerWord(status, record, 2, "LensSetCurveGetMotorPos");
}

int KEL_AdjCurveSetAfRange(uint32_t channel, int32_t nearPos, int32_t farPos)
{
    return LensSetCurveSetAfRange(channel, LensCalibParam{.words = {nearPos, farPos}});
}

int KEL_AdjCurveGetAfRange(uint32_t channel, int32_t* nearPos, int32_t* farPos)
{
    if (nearPos == nullptr || farPos == nullptr)
        return KEL_FAIL("param is NULL!\n");
    LensCalibParam record{};
    const int status = LensSetCurveGetAfRange(channel, &record);
    *nearPos = record.words[0];
    *farPos = record.words[1];
    KEL_INFO("nearPos %d, far Pos %d\n", *nearPos, *farPos);
    return answerWord(status, record, 2, "LensSetCurveGetAfRange");
}

int KEL_AdjCurveTriggerAf(uint32_t channel, const int32_t* a)
{
    if (a == nullptr)
        return KEL_FAIL("param is NULL!\n");
    LensCalibParam record{.words = {*a}};
    return answerWord(LensSetCurveTriggerAf(channel, &record), record, 2, "LensSetCurveTriggerAf");
}

int KEL_AdjCurveRecvFile(uint32_t channel, int32_t a, int32_t b, const void* data, uint32_t length)
{
    LensCurveFileBlock block{.first = a, .second = b, .length = length};
    if (length > sizeof block.data)
        return KEL_FAIL("length %u is above %u!\n", length, uint32_t(sizeof block.data));
    if (data == nullptr && length != 0)
        return KEL_FAIL("param is NULL!\n");
    if (length != 0)
        memcpy(block.data, data, length);
    return LensSetCurveRecvFile(channel, block);
}

int KEL_AdjCurveCheckFile(uint32_t channel, int32_t value)
{
    return LensSetCurveCheckFile(channel, value);
}

int KEL_AdjCurveStop(uint32_t channel)
{
    return LensSetCurveStop(channel);
}

int KEL_AdjCurveStopExt(uint32_t channel)
{
    return LensSetCurveStopExt(channel);
}

int KEL_AdjCurveExtGet(uint32_t channel, uint32_t* value)
{
    return LensSetCurveExtGet(channel, value);
}

int KEL_curveAdjustOnePush(uint32_t channel)
{
    return LensCurveAdjustOnePush(channel);
}

int KEL_curveGetOnePush(uint32_t channel, int32_t a)
{
    LensOnePushParam record{.words = {a}};
    return answerWord(LensCurveGetOnePush(channel, &record), record, 1, "LensCurveGetOnePush");
}

int KEL_oisAdjustParam(uint32_t channel, int32_t a)
{
    LensCalibParam record{.words = {a}};
    return answerWord(LensOisAdjustParam(channel, &record), record, 1, "LensOisAdjustParam");
}

int KEL_oisAdjustGyroStart(uint32_t channel, uint8_t a1, int32_t a2, int32_t a3, int8_t a4, int32_t a5)
{
    // Bytes 8 and 9 of the record share word 2, little-endian as the lens process reads it.
    const auto bytes8and9 = int32_t(uint32_t(a1) | uint32_t(uint8_t(a4)) << 8);
    LensGyroParam record{.words = {a2, a3, bytes8and9, a5}};
    return answerWord(LensOisAdjustGyroStart(channel, &record), record, 4, "LensOisAdjustGyroStart");
}

int KEL_oisAdjustGyroZoom(uint32_t channel, int32_t a, int32_t b)
{
    LensGyroParam record{.words = {a, b}};
    return answerWord(LensOisAdjustGyroZoom(channel, &record), record, 2, "LensOisAdjustGyroZoom");
}

int KEL_oisAdjustGyroStop(uint32_t channel, int32_t a)
{
    LensCalibParam record{.words = {a}};
    return answerWord(LensOisAdjustGyroStop(channel, &record), record, 1, "LensOisAdjustGyroStop");
}

int KEL_oisAdjustGyroStage(uint32_t channel, int32_t a1, int32_t a2, int32_t a3, int32_t a4)
{
    LensGyroStageParam record{.words = {a3, a4, a2, a1}};
    return answerWord(LensOisAdjustGyroStage(channel, &record), record, 4, "LensOisAdjustGyroStage");
}

int KEL_oisAdjustGyroDiff(uint32_t channel, int32_t a1, int32_t a2, int32_t a3)
{
    LensGyroParam record{.words = {a2, a3, a1}};
    return answerWord(LensOisAdjustGyroDiff(channel, &record), record, 3, "LensOisAdjustGyroDiff");
}

int KEL_oisGetTomboParam(uint32_t channel, int32_t a, uint32_t* value)
{
    if (value == nullptr)
        return KEL_FAIL("param is NULL!\n");
    LensCalibParam record{.words = {a}};
    if (LensGetTomboParam(channel, &record) != 0)
        return KEL_FAIL("LensGetTomboParam Failed!\n");
    *value = uint32_t(record.words[1]);
    return record.words[2];
}

int KEL_hallSetQRCode(uint32_t channel, int32_t a, int32_t b)
{
    LensCalibParam record{.words = {a, b}};
    return answerWord(LensSetHallQRParam(channel, &record), record, 2, "LensSetHallQRParam");
}

int KEL_lenSetToMcu(uint32_t channel, int32_t value)
{
    if (LensSetToMcu(channel, value) != 0)
        return KEL_FAIL("LensSetToMcu Failed!\n");
    return 0;
}
