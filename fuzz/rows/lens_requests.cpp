// The lens process's answers to the requests by channel number, the calibration requests and the camera-protocol
// control's commands.
#include "fuzz/answered.h"
#include "sim/motion/lens_boards.h"

#include <kel/lens_protocol.h>
#include <kel/lens_requests.h>

#include <array>
#include <vector>

FUZZ_ROWS(kLensRequestRows);

namespace {

namespace answers = sim::fuzzed;

/// One past the last logical channel, so that the refusal is reached too.
constexpr uint32_t kChannels = 7;
/// Longer than the lens message's payload, so that the cut is reached too.
constexpr uint32_t kMostNotifyItem = 300;
/// The camera-protocol commands and a few that are not.
constexpr uint32_t kMostCommand = 400;

uint32_t channel()
{
    return fuzz::value() % kChannels;
}

int32_t number()
{
    return int32_t(fuzz::value());
}

void byChannel(const sim::Board& /*board*/)
{
    std::vector<uint8_t> record = fuzz::bytes(128);
    LensSetVideoInFocus(channel(), record.data());
    LensSetVideoInZoom(channel(), record.data());
    KEL_setZoomValue(channel(), number());
    KEL_setZoomMapValue(channel(), number());
    LensSetHallIrisValue(channel(), number());
    KEL_setZoomRealValueWithPt(channel(), number(), number(), number());
    LensSetOisState(channel(), number());
    LensSetProCtlFocus(channel(), record.data());
    LensSetLenStop(channel());
    LensSetLenLimitVal(channel(), number());
    LensSetLenSpeed(channel(), number());
    KEL_lenSetToMcu(channel(), number());
    std::vector<uint8_t> item = fuzz::bytes(kMostNotifyItem);
    LensSendNotifyMsg(channel(), item.data(), fuzz::value(), fuzz::value() % (kMostNotifyItem + 1));
}

void calibration(const sim::Board& /*board*/)
{
    int32_t a = 0;
    int32_t b = 0;
    uint32_t value = 0;
    KEL_AdjCurveStart(channel());
    KEL_AdjCurveInitPI(channel(), number(), number());
    KEL_AdjCurveSetMotorPos(channel(), number(), number());
    KEL_AdjCurveGetMotorPos(channel(), &a, &b);
    KEL_AdjCurveSetAfRange(channel(), number(), number());
    KEL_AdjCurveGetAfRange(channel(), &a, &b);
    KEL_AdjCurveTriggerAf(channel(), &a);
    std::vector<uint8_t> file = fuzz::bytes(200);
    KEL_AdjCurveRecvFile(channel(), number(), number(), file.data(), fuzz::value() % (file.size() + 1));
    KEL_AdjCurveCheckFile(channel(), number());
    KEL_AdjCurveStop(channel());
    KEL_AdjCurveStopExt(channel());
    KEL_AdjCurveExtGet(channel(), &value);
    KEL_curveAdjustOnePush(channel());
    KEL_curveGetOnePush(channel(), number());
    KEL_oisAdjustParam(channel(), number());
    KEL_oisAdjustGyroStart(channel(), uint8_t(fuzz::value()), number(), number(), int8_t(fuzz::value()), number());
    KEL_oisAdjustGyroZoom(channel(), number(), number());
    KEL_oisAdjustGyroStop(channel(), number());
    KEL_oisAdjustGyroStage(channel(), number(), number(), number(), number());
    KEL_oisAdjustGyroDiff(channel(), number(), number(), number());
    KEL_oisGetTomboParam(channel(), number(), &value);
    KEL_hallSetQRCode(channel(), number(), number());
    auto param = fuzz::given<LensCalibParam>();
    LensSetTomboParam(channel(), param.get());
    LensSetCurveGetMotorPos(channel(), param.get());
}

void protocol(const sim::Board& /*board*/)
{
    if (KEL_createProtocolControl(0) != 0)
        return;
    for (uint32_t command = fuzz::value(); command != 0; command = fuzz::value()) {
        auto data = fuzz::given<std::array<uint8_t, 64>>();
        KEL_protocolControlProc(fuzz::value() % 6, command % kMostCommand, data->data());
    }
}

} // namespace

const std::initializer_list<fuzz::Row> kLensRequestRows = {
    {.name = "lens_requests",
     .board =
         [] {
             return sim::lensDome({{}, {}});
         },
     .answers = answers::BinderReplies,
     .calls =
         [](const sim::Board& board) {
             byChannel(board);
             calibration(board);
         }},
    // The optical axis's commands run the storage programs through the shell: each input goes in a child of its own.
    {.name = "lens_protocol",
     .board = [] { return sim::lensDome(); },
     .answers = answers::BinderReplies,
     .calls = protocol,
     .inChild = true},
};
