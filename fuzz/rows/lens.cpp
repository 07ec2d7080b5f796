// The lens: the replies of its peers, the driver's lens description and type, and module 10's messages on a slave.
#include "fuzz/answered.h"
#include "sim/motion/lens_boards.h"

#include <kel/lens.h>

#include <vector>

FUZZ_ROWS(kLensRows);

namespace {

namespace answers = sim::fuzzed;

LensObject* lensOf(unsigned channel)
{
    const LensDesc desc{.channel = channel};
    LensObject* lens = nullptr;
    return createLens(&desc, &lens) == 0 ? lens : nullptr;
}

/// Every operation that reads a reply, with room on the heap for what it writes.
void askEverything(LensObject* lens)
{
    if (lens == nullptr)
        return;
    uint32_t word = 0;
    int32_t signedWord = 0;
    float steps = 0;
    const auto call = [&](auto slot, auto&&... arguments) {
        if (slot != nullptr)
            slot(lens, arguments...);
    };
    call(lens->getZoomValue, &word);
    call(lens->getFocusPosition, &signedWord);
    call(lens->getMaxZoomValue, &word);
    call(lens->getZoomMapValue, &signedWord);
    call(lens->getIrisValue, &word);
    call(lens->getZoomRealValue, &word);
    call(lens->getMaxZoomRealValue, &word);
    call(lens->getMaxDigitalZoomValue, &word);
    call(lens->getZoomStepsValue, &steps);
    call(lens->getMaxZoomSteps, &word);
    call(lens->getAngleStatus, &word);
    call(lens->getCurveFileState, &word);
    call(lens->getCalibrationResult, &word);
    call(lens->convertRealZoomToZoom, int(fuzz::value()), &signedWord);
    call(lens->convertZoomToRealZoom, int(fuzz::value()), &signedWord);
    call(lens->getCurrentAngle, &signedWord, &signedWord);
    auto focusStatus = fuzz::room<uint8_t>();
    call(lens->getFocusstatus, focusStatus.get());
    std::vector<char> type(1 + fuzz::value() % 16);
    call(lens->getCameraType, type.data(), int(type.size()));
    call(lens->getOptAxisDeviation, fuzz::room<LensOptAxisPos>().get());
    call(lens->getEffectivePixel, fuzz::room<LensEffectivePixel>().get());
    call(lens->getLifeCntData, fuzz::room<LensLifeCntData>().get());
    call(lens->getDebugRegValue, fuzz::room<LensDebugRegState>().get());
    call(lens->getEflVal, int(fuzz::value()), fuzz::room<LensEflVal>().get());
    call(lens->getFovVal, int(fuzz::value()), fuzz::room<LensFovVal>().get());
    // The camera module writes its fixed sizes into these; the caller gives that much room.
    std::vector<uint8_t> large(LENS_RECORD_LARGE);
    call(lens->getBackFocusStatus, reinterpret_cast<LensBackFocusStatus*>(large.data()));
    call(lens->getFocusDebugParamCaps, reinterpret_cast<LensFocusDebugParamCaps*>(large.data()));
    call(lens->getFocusDebugDefaultParam, reinterpret_cast<LensFocusDebugParam*>(large.data()));
    call(lens->getLensAdcValue, reinterpret_cast<LensAdcValue*>(large.data()));
    call(lens->getLightValue, fuzz::room<LensLightValue>().get());
    call(lens->getLensInfo, fuzz::room<LensInfo>().get());
    call(lens->getMotorLifeCntData, fuzz::room<LensMotorLifeCntData>().get());
    call(lens->getIrisRealValue, &word);
    call(lens->getLensCaps, fuzz::room<LensCapsIpc>().get());
    call(lens->getDepthFieldStatus, fuzz::room<LensDepthFieldStatus>().get());
    auto zoomEx = fuzz::given<LensZoomValueEx>();
    call(lens->getZoomValueEx, zoomEx.get());
    call(lens->getMaxZoomValueEx, zoomEx.get());
    call(lens->getLenOperationData, &signedWord, fuzz::room<LensOperationPos>().get());
}

void domeReplies(const sim::Board& /*board*/)
{
    askEverything(lensOf(0));
    askEverything(lensOf(1));
}

void motorAndDescription(const sim::Board& /*board*/)
{
    askEverything(lensOf(0));
    uint32_t type = 0;
    const LensDesc second{.channel = 1};
    KEL_lensGetType(nullptr, &type);
    KEL_lensGetType(&second, &type);
}

/// A master's request as the slave's handler gets it: the header's length says how much of the payload came.
void lensControl(const sim::Board& /*board*/)
{
    struct {
        AdapterMsgHeader header;
        uint8_t payload[sizeof(LensCtrlRequest)];
    } message{};
    const std::vector<uint8_t> payload = fuzz::bytes(sizeof message.payload);
    std::memcpy(message.payload, payload.data(), sizeof message.payload);
    message.header.module = ADAPTER_MODULE_LENS_CONTROL;
    message.header.command = fuzz::value() % 4;
    message.header.length = fuzz::value() % (sizeof message.payload + 1);
    KEL_lensCtrlSlaveProc(&message.header);
}

} // namespace

const std::initializer_list<fuzz::Row> kLensRows = {
    {.name = "lens_replies",
     .board =
         [] {
             return sim::lensDome({{.lensProcess = false}, {}});
         },
     .answers = answers::BinderReplies,
     .calls = domeReplies},
    {.name = "lens_motor",
     .board = sim::motorLensCamera,
     .answers = answers::BinderReplies | answers::NodeRecords,
     .calls = motorAndDescription},
    {.name = "lens_control", .board = sim::twoChipLensCamera, .answers = answers::NodeRecords, .calls = lensControl},
};
