// The lens object of each logical channel: its factory, its slot table and its release.
//
// A channel's object is handed to every caller that asks and has no count, so a release cannot know whether others
// still hold it. Each channel therefore keeps one block for the life of the process: a release empties the channel's
// entry, and the next create fills the same block again, so that no holder ever reaches freed memory.
#include "motion/lens/operations.h"

#include "base/sync.h"

#include <kel/channel_map.h>
#include <kel/notify.h>
#include <kel/product.h>
#include <kel/video_config.h>

#include <cstring>
#include <type_traits>

using namespace kel;
using namespace kel::lens;

namespace {

// These short names keep the rows of the slot table readable; they serve as the peer and wait
// arguments of the request templates.
constexpr auto camera = Peer::cameraModule;
constexpr auto process = Peer::lensProcess;
constexpr auto no = Wait::no;
constexpr auto reply = Wait::reply;

/// What the maxima are when the peer does not answer.
constexpr uint32_t kDefaultMaxZoom = 200;
constexpr uint32_t kDefaultMaxZoomSteps = 2000;
// Both columns log this same line, with the default as its argument, when the maximum falls back
// to 200.
constexpr Name kMaxZoomText = "LensGetMaxZoomValue failed, use default max ZoomValue %d\n";

/// The slots of each kind of lens.
struct Columns {
    // Copied for a channel of the speed-dome family whose configuration has a bndLen of zero.
    LensObject camera;
    // Copied for the same family when bndLen is not zero.
    LensObject process;
    // Copied for each accepted channel outside that family.
    LensObject motor;
};

// The slot's type is deduced from the member pointer alone. type_identity_t keeps the operations
// out of the deduction, so nullptr is accepted and an operation with the wrong signature does not
// compile.
template <class Slot>
constexpr void row(Columns& columns, Slot LensObject::*slot, std::type_identity_t<Slot> onCamera,
                   std::type_identity_t<Slot> onProcess, std::type_identity_t<Slot> onMotor)
{
    columns.camera.*slot = onCamera;
    columns.process.*slot = onProcess;
    columns.motor.*slot = onMotor;
}

/// Every slot's operation for the camera module, the lens process and the motors; null where the kind has none. The
/// lens process keeps some of the camera module's operations, which still go to the camera module.
consteval Columns slotTable()
{
    using O = LensObject;
    // The columns start with empty slots, so a member of LensObject that gets no row below stays
    // null for each kind. A new slot therefore needs its row here.
    Columns c{};
    row(c, &O::release, LensRelease, LensRelease, LensRelease);
    // The lens process's column sends this to the camera module too. chooseSlots overwrites it in
    // either column when bnd is not zero.
    row(c, &O::adjustIrisContinuously, setValue<camera, 100, no, "LensAdjustIrisContinuously">,
        setValue<camera, 100, no, "LensAdjustIrisContinuously">, nullptr);
    row(c, &O::focusContinuously, setValue<camera, 101, no, "LensFocusContinuously">,
        setValue<process, 101, no, "LensFocusContinuouslyV2", "focusContinuously">, nullptr);
    // One function serves both columns, and it addresses the camera module; so does the relative
    // zoom below.
    row(c, &O::zoomAbsolutely, LensZoomAbsolutely, LensZoomAbsolutely, nullptr);
    row(c, &O::zoomRelatively, LensZoomRelatively, LensZoomRelatively, nullptr);
    row(c, &O::zoomContinuously, setValue<camera, 104, no, "LensZoomContinuously">,
        setValue<process, 104, no, "LensZoomContinuouslyV2", "zoomContinuously">, nullptr);
    row(c, &O::focusRegion, focusRegionOfCamera, LensFocusRegionV2, nullptr);
    // The three kinds have different sources here: the camera module, the lens process, and for
    // the motors the driver's description with the motor process behind it.
    row(c, &O::getZoomValue, getValue<camera, 108, "LensGetZoomValue">, LensGetZoomValueV2, LensGetZoomIPC);
    row(c, &O::init, command<camera, 106, no, "LensInit">, command<process, 106, no, "LensInitV2", "init">, nullptr);
    row(c, &O::getCameraType, LensGetCameraType, LensGetCameraTypeV2, nullptr);
    row(c, &O::setZoomValue, setValue<camera, 109, no, "LensSetZoomValue">,
        setValue<process, 109, no, "LensSetZoomValueV2", "setZoomValue">, nullptr);
    row(c, &O::getFocusPosition, getValue<camera, 110, "LensGetFocusPosition", "", int32_t>,
        getValue<process, 110, "LensGetFocusPositionV2", "getFocusPosition", int32_t>, nullptr);
    row(c, &O::setFocusPosition, setValue<camera, 111, no, "LensSetFocusPosition">,
        setValue<process, 111, no, "LensSetFocusPositionV2", "setFocusPosition">, nullptr);
    row(c, &O::getOptAxisDeviation, getRecord<camera, 113, "LensGetOptAxisDeviation", LensOptAxisPos>,
        LensGetOptAxisDeviationV2, nullptr);
    row(c, &O::noticeAbsPos, putRecord<camera, 117, no, "LensNoticeAbsPos", LensPosition, LENS_RECORD_SMALL>,
        LensNoticeAbsPosV2, nullptr);
    row(c, &O::getZoomMapValue, getValue<camera, 114, "LensGetZoomMapValue", "", int32_t>,
        getValue<process, 114, "LensGetZoomMapValueV2", "getZoomMapValue", int32_t>, nullptr);
    // This waits for the peer's reply, unlike most setters here, so the caller is held until the
    // peer has answered or the wait has failed.
    row(c, &O::moveZoomMapValue, setValue<camera, 115, reply, "LensMoveZoomMapValue">,
        setValue<process, 115, reply, "LensMoveZoomMapValueV2", "moveZoomMapValue">, nullptr);
    // The first two kinds fall back to 200 when the peer does not answer. The motors' operation
    // has no such default and returns -1, so callers must still check the result.
    row(c, &O::getMaxZoomValue, getWithDefault<camera, 112, kDefaultMaxZoom, "LensGetMaxZoomValue", kMaxZoomText>,
        getWithDefault<process, 112, kDefaultMaxZoom, "LensGetMaxZoomValueV2", kMaxZoomText, "getMaxZoomValue">,
        LensGetMaxZoomValueIPC);
    // The lens process has no operation for this, so callers must test the slot before they use
    // it.
    row(c, &O::getEffectivePixel, getRecord<camera, 116, "LensGetEffectivePixel", LensEffectivePixel>, nullptr,
        nullptr);
    row(c, &O::setIrisValue, setValue<camera, 144, no, "LensSetIrisValue">, LensSetIrisValueV2, nullptr);
    row(c, &O::getIrisValue, getValue<camera, 143, "LensGetIrisValue">, LensGetIrisValueV2, nullptr);
    row(c, &O::moveZoomFocusMapValue, setPair<camera, 118, "LensMoveZoomFocusMapValue">,
        setPair<process, 118, "LensMoveZoomFocusMapValueV2", "moveZoomFocusMapValue">, nullptr);
    // The motors' entry is the same function as for getZoomValue: for them the plain and the real
    // zoom value do not differ.
    row(c, &O::getZoomRealValue, getValue<camera, 119, "LensGetZoomRealValue">,
        getValue<process, 119, "LensGetZoomRealValueV2", "getZoomRealValue">, LensGetZoomIPC);
    row(c, &O::setZoomRealValue, setValue<camera, 120, no, "LensSetZoomRealValue">,
        setValue<process, 120, no, "LensSetZoomRealValueV2", "setZoomRealValue">, nullptr);
    row(c, &O::getMaxZoomRealValue, getValue<camera, 121, "LensGetMaxZoomRealValue">,
        getValue<process, 121, "LensGetMaxZoomRealValueV2", "getMaxZoomRealValue">, nullptr);
    row(c, &O::getMaxDigitalZoomValue, getValue<camera, 122, "LensGetMaxDigitalZoomValue">,
        getValue<process, 122, "LensGetMaxDigitalZoomValueV2", "getMaxDigitalZoomValue">, nullptr);
    row(c, &O::curveAdjust, nullptr, nullptr, LensCurveAdjust);
    row(c, &O::setPIPowerEnable, setValue<camera, 123, reply, "LensSetPIPowerEnable">,
        setValue<process, 123, reply, "LensSetPIPowerEnableV2", "setPIPowerEnable">, nullptr);
    row(c, &O::getOsdPrintInfo, LensGetOsdPrintInfo, LensGetOsdPrintInfo, nullptr);
    // Clearing and reading these counters goes to the camera module even for a lens process. The
    // lens process's own counters are read through getMotorLifeCntData.
    row(c, &O::clearLifeCntData, command<camera, 125, reply, "LensClearLifeCntData">,
        command<camera, 125, reply, "LensClearLifeCntData">, nullptr);
    row(c, &O::getLifeCntData, getRecord<camera, 124, "LensGetLifeCntData", LensLifeCntData>,
        getRecord<camera, 124, "LensGetLifeCntData", LensLifeCntData>, nullptr);
    row(c, &O::setCheckLimitVal, putRecord<camera, 126, no, "LensSetCheckLimitVal", LensCheckLimitVal>,
        LensSetCheckLimitValV2, nullptr);
    row(c, &O::getDebugRegValue, LensGetDebugRegValue, LensGetDebugRegValueV2, nullptr);
    row(c, &O::getEflVal, query<camera, 128, "LensGetEflVal", LensEflVal>,
        query<process, 128, "LensGetEflValV2", LensEflVal, "getEflVal">, nullptr);
    row(c, &O::getFovVal, query<camera, 129, "LensGetFovVal", LensFovVal>,
        query<process, 129, "LensGetFovValV2", LensFovVal, "getFovVal">, LensGetFovValIPC);
    row(c, &O::setAfTrace, setValue<camera, 130, reply, "LensSetAfTrace">,
        setValue<process, 130, reply, "LensSetAfTraceV2", "setAfTrace">, nullptr);
    row(c, &O::getFocusstatus, getValue<camera, 131, "LensGetFocusstatus", "", uint8_t>,
        getValue<process, 131, "LensGetFocusstatusV2", "getFocusstatus", uint8_t>, nullptr);
    row(c, &O::setAfOnePush, command<camera, 132, no, "LensSetAfOnePush">,
        command<process, 132, no, "LensSetAfOnePushV2", "setAfOnePush">, nullptr);
    row(c, &O::setAbfOnePush, command<camera, 133, no, "LensSetAbfOnePush">,
        command<process, 133, no, "LensSetAbfOnePushV2", "setAbfOnePush">, nullptr);
    row(c, &O::setBackFocusPosition, setValue<camera, 134, no, "LensSetBackFocusPosition">,
        setValue<process, 134, no, "LensSetBackFocusPositionV2", "setBackFocusPosition">, nullptr);
    row(c, &O::resetBackFocusPos, command<camera, 135, no, "LensResetBackFocusPos">,
        command<process, 135, no, "LensResetBackFocusPosV2", "resetBackFocusPos">, nullptr);
    row(c, &O::setBackFocusContinuous, setValue<camera, 136, no, "LensSetBackFocusContinuous">,
        setValue<process, 136, no, "LensSetBackFocusContinuousV2", "setBackFocusContinuous">, nullptr);
    // The camera module's answer is taken as the record itself, while the lens process sends wider
    // words that LensGetBackFocusStatusV2 has to unpack.
    row(c, &O::getBackFocusStatus,
        getRecord<camera, 137, "LensGetBackFocusStatus", LensBackFocusStatus, LENS_RECORD_SMALL>,
        LensGetBackFocusStatusV2, nullptr);
    row(c, &O::getFocusDebugParamCaps,
        getRecord<camera, 138, "LensGetFocusDebugParamCaps", LensFocusDebugParamCaps, LENS_RECORD_LARGE>,
        getRecord<process, 138, "LensGetFocusDebugParamCapsV2", LensFocusDebugParamCaps,
                  sizeof(LensFocusDebugParamCaps), "getFocusDebugParamCaps">,
        nullptr);
    row(c, &O::getFocusDebugDefaultParam,
        getRecord<camera, 139, "LensGetFocusDebugDefaultParam", LensFocusDebugParam, LENS_RECORD_LARGE>,
        getRecord<process, 139, "LensGetFocusDebugDefaultParamV2", LensFocusDebugParam, sizeof(LensFocusDebugParam),
                  "getFocusDebugDefaultParam">,
        nullptr);
    row(c, &O::setFocusDebugParam,
        putRecord<camera, 140, no, "LensSetFocusDebugParam", LensFocusDebugParam, LENS_RECORD_LARGE>,
        putRecord<process, 140, no, "LensSetFocusDebugParamV2", LensFocusDebugParam, sizeof(LensFocusDebugParam),
                  "setFocusDebugParam">,
        nullptr);
    row(c, &O::getLensAdcValue, getRecord<camera, 141, "LensGetLensAdcValue", LensAdcValue, LENS_RECORD_SMALL>,
        LensGetLensAdcValueV2, nullptr);
    row(c, &O::getLightValue, LensGetLightValue, LensGetLightValue, nullptr);
    row(c, &O::getLensInfo, LensGetLensInfo, LensGetLensInfo, LensGetLensInfo);
    row(c, &O::setExtendMode, setValue<camera, 147, no, "LensSetExtendMode">,
        setValue<process, 147, no, "LensSetExtendModeV2", "setExtendMode">, nullptr);
    // The zoom steps travel as float. The getter and the setter must name the same type, or the
    // bits of one would be read as another kind of number.
    row(c, &O::getZoomStepsValue, getValue<camera, 148, "LensGetZoomStepsValue", "", float>,
        getValue<process, 148, "LensGetZoomStepsValueV2", "getZoomStepsValue", float>, nullptr);
    row(c, &O::setZoomStepsValue, setValue<camera, 149, reply, "LensSetZoomStepsValue", "", float>,
        setValue<process, 149, reply, "LensSetZoomStepsValueV2", "setZoomStepsValue", float>, nullptr);
    // Without an answer the maximum is 2000 steps. Each column has its own text here, so the log
    // tells which kind of lens fell back.
    row(c, &O::getMaxZoomSteps,
        getWithDefault<camera, 150, kDefaultMaxZoomSteps, "LensGetMaxZoomSteps",
                       "LensGetMaxZoomSteps failed, use default max Zoom Steps %d\n">,
        getWithDefault<process, 150, kDefaultMaxZoomSteps, "LensGetMaxZoomStepsV2",
                       "LensGetMaxZoomStepsV2 failed, use default max Zoom Steps %d\n", "getMaxZoomSteps">,
        nullptr);
    row(c, &O::setLensPowerMode, setValue<camera, 151, no, "LensSetLensPowerMode">,
        setValue<process, 151, no, "LensSetLensPowerModeV2", "setLensPowerMode">, nullptr);
    // The motors accept this and do nothing, so a caller gets success and not an empty slot.
    row(c, &O::setLensWisdomState, setValue<camera, 152, no, "LensSetLensWisdomState">,
        setValue<process, 152, no, "LensSetLensWisdomStateV2", "setLensWisdomState">, acceptState);
    row(c, &O::setTrackFocus, putRecord<camera, 153, no, "LensSetTrackFocus", LensTrackFocus>,
        putRecord<process, 153, no, "LensSetTrackFocusV2", LensTrackFocus, sizeof(LensTrackFocus), "setTrackFocus">,
        acceptTrackFocus);
    row(c, &O::adjustFocusRel, nullptr, nullptr, LensAdjustFocusRel);
    row(c, &O::getMotorLifeCntData, nullptr, LensGetLifeCntDataV2, nullptr);
    row(c, &O::getIrisRealValue, nullptr, LensGetIrisRealValue, nullptr);
    row(c, &O::getLensCaps, nullptr, nullptr, LensGetLensCaps);
    row(c, &O::adjustDepthField, nullptr, nullptr, LensAdjustDepthField);
    row(c, &O::adjustDepthFieldContinuously, nullptr, nullptr, LensAdjustDepthFieldContinuously);
    row(c, &O::autoDepthField, nullptr, nullptr, LensAutoDepthField);
    row(c, &O::getDepthFieldStatus, nullptr, nullptr, LensGetDepthFieldStatus);
    row(c, &O::stopAngle, nullptr, nullptr, LensStopAngle);
    row(c, &O::adjustAngleContinuously, nullptr, nullptr, LensAdjustAngleContinuously);
    // The slots that take a speed with the zoom value exist for the lens process alone.
    row(c, &O::setZoomValueWithSpeed, nullptr,
        setPair<process, 183, "LensSetZoomValueWithSpeed", "setZoomValueWithSpeed">, nullptr);
    row(c, &O::setRealZoomValueWithSpeed, nullptr,
        setPair<process, 184, "LensSetRealZoomValueWithSpeed", "setRealZoomValueWithSpeed">, nullptr);
    row(c, &O::setSmartAFMode, nullptr, setValue<process, 185, no, "LensSetSmartAFMode", "setSmartAFMode">, nullptr);
    row(c, &O::getCurrentAngle, nullptr, nullptr, LensGetCurrentAngle);
    row(c, &O::getAngleStatus, nullptr, nullptr, LensGetAngleStatus);
    row(c, &O::adjustAngleAbs, nullptr, nullptr, LensAdjustAngleAbs);
    // Both columns name the camera module: the request is not passed to the lens process even
    // where there is one.
    row(c, &O::setLenIgnore, setValue<camera, 187, no, "LensSetLenIgnore">,
        setValue<camera, 187, no, "LensSetLenIgnore">, nullptr);
    // The two conversions name the same pair of offsets in opposite order, so a change of layout
    // must be made in both rows.
    row(c, &O::convertRealZoomToZoom, nullptr,
        convert<188, 12, 8, "LensConvertRealZoomToZoom", "convertRealZoomToZoom">, nullptr);
    row(c, &O::convertZoomToRealZoom, nullptr,
        convert<189, 8, 12, "LensConvertZoomToRealZoom", "convertZoomToRealZoom">, nullptr);
    row(c, &O::setZoomValueEx, nullptr,
        putRecord<process, 192, no, "LensSetZoomValueEx", LensZoomValueEx, sizeof(LensZoomValueEx), "setZoomValueEx">,
        nullptr);
    // These are the entries for a lens without dual zoom; chooseSlots exchanges both together, so
    // that value and maximum come from the same kind of request.
    row(c, &O::getZoomValueEx, nullptr, LensGetZoomValueExTemp, nullptr);
    row(c, &O::getMaxZoomValueEx, nullptr, LensGetMaxZoomValueExTemp, nullptr);
    row(c, &O::setOnePushType, nullptr,
        putRecord<process, 195, no, "LensSetOnePushType", LensTypedRecord, sizeof(LensTypedRecord), "setOnePushType">,
        nullptr);
    row(c, &O::setWisdomStateEx, nullptr,
        putRecord<process, 196, no, "LensSetWisdomStateEx", LensWisdomStateEx, sizeof(LensWisdomStateEx),
                  "setWisdomStateEx">,
        nullptr);
    row(c, &O::setFocusCalibration, nullptr,
        putRecord<process, 198, no, "LensSetFocusCalibration", LensTypedRecord, sizeof(LensTypedRecord),
                  "setFocusCalibration">,
        nullptr);
    row(c, &O::deleteCalibrationData, nullptr,
        setValue<process, 199, no, "LensDeleteCalibrationData", "deleteCalibrationData">, nullptr);
    // The answer is a single 32-bit word, and the 4 is its length.
    row(c, &O::getCalibrationResult, nullptr,
        getRecord<process, 200, "LensGetCalibrationResult", uint32_t, 4, "getCalibrationResult">, nullptr);
    row(c, &O::enableFocusExpert, nullptr, setValue<process, 201, no, "LensEnableFocusExpert", "enableFocusExpert">,
        nullptr);
    row(c, &O::setABFCalibrationState, nullptr, nullptr, LensSetABFCalibrationState);
    row(c, &O::getCurveFileState, nullptr, nullptr, LensGetCurveFileState);
    // Both entries ask question 204 and read the same reply layout; they differ in the peer.
    row(c, &O::getLenOperationData, LensGetLenOperationData, LensGetLenOperationDataV2, nullptr);
    row(c, &O::startLenCheck, putRecord<camera, 203, no, "LensStartLenCheck", LensTypedRecord>,
        putRecord<process, 203, no, "LensStartLenCheckV2", LensTypedRecord, sizeof(LensTypedRecord), "startLenCheck">,
        nullptr);
    row(c, &O::resetAngle, nullptr, nullptr, LensResetAngle);
    return c;
}

// The table is built at compile time and never changes. chooseSlots works on a copy of a column,
// so what it exchanges for one channel does not reach another.
constexpr Columns kSlots = slotTable();

/// The operations that the channel's configuration chooses in place of the table's.
constexpr auto kIrisThroughIsp = LensAdjustIrisContinuouslyV2;
// For dual zoom the lens process is asked by ids 190 and 191 and fills the record itself, in place
// of the scaled answers to 119 and 121.
constexpr auto kDualZoomValue =
    getRecord<process, 190, "LensGetZoomValueEx", LensZoomValueEx, sizeof(LensZoomValueEx), "getZoomValueEx", true>;
constexpr auto kDualZoomMaximum = getRecord<process, 191, "LensGetMaxZoomValueEx", LensZoomValueEx,
                                            sizeof(LensZoomValueEx), "getMaxZoomValueEx", true>;

constexpr int kCategoryItem = HWID_CATEGORY;
constexpr int kSubCategoryItem = HWID_SUB_CATEGORY;
// The one sub-category with which a speed dome is given a lens; acceptedProduct turns other domes
// away.
constexpr int kDomeWithLens = 4;
/// Both bits of a channel's second capability mask that say it has a dual-zoom lens.
constexpr uint32_t kDualZoomBits = 0x08 | 0x10;

// The lock guards the table and the filling of the blocks. An entry is either null or points to
// the block with the same index.
struct State {
    Mutex lock;
    // Static storage, one block for each channel, so creating a lens allocates nothing and
    // releasing it frees nothing.
    LensPriv blocks[LENS_CHANNELS];
    LensPriv* table[LENS_CHANNELS];
};
// constinit makes the compiler prove that this needs no start-up code, so a lens created during
// another file's static initialisation already finds an empty table and a usable lock.
constinit State state{};

// Undoes the step from a block to its object by subtracting the member's offset. The result is
// meaningful only for an object that createLens handed out; LensRelease compares it with the table
// before relying on it.
LensPriv* blockOf(LensObject* lens)
{
    return reinterpret_cast<LensPriv*>(reinterpret_cast<char*>(lens) - offsetof(LensPriv, object));
}

bool acceptedProduct(unsigned channel)
{
    const int category = KEL_productGetHwidInfoByChn(channel, kCategoryItem);
    // For a speed dome the sub-category decides alone; the other two products are accepted
    // whatever theirs is.
    if (category == PRODUCT_SPEED_DOME)
        return KEL_productGetHwidInfoByChn(channel, kSubCategoryItem) == kDomeWithLens;
    return category == PRODUCT_IP_CAMERA || category == PRODUCT_TRAFFIC_CAMERA;
}

/// The slots of the channel's lens, from its product and configuration.
LensObject chooseSlots(unsigned channel, uint32_t bnd, uint32_t bndLen, uint32_t dualZoom)
{
    // A camera whose chip, numbered as the channel is, carries a camera module and no other channel has one.
    const bool cameraFamily =
        KEL_productGetHwidInfoByChn(channel, kCategoryItem) == PRODUCT_SPEED_DOME ||
        (KEL_productGetHwidInfoByChip(channel, kCategoryItem) == PRODUCT_SPEED_DOME && KEL_chnMapGetLocalNum() == 1);
    // An accepted channel outside the dome family, such as an ordinary IP camera, gets the motor
    // column as it stands; bnd, bndLen and dualZoom have no effect on it.
    if (!cameraFamily)
        return kSlots.motor;

    // The column is copied first and then adjusted. With bnd 1, bndLen 1 and dualZoom 1 the result
    // is the process column with the ISP iris and requests 190 and 191; with all three 0 it is the
    // plain camera column.
    LensObject slots = bndLen != 0 ? kSlots.process : kSlots.camera;
    if (bnd != 0)
        slots.adjustIrisContinuously = kIrisThroughIsp;
    // Both conditions are needed because the dual-zoom requests go to the lens process; in the
    // camera column these two slots stay null.
    if (bndLen != 0 && dualZoom != 0) {
        KEL_INFO("create Lens get dualFalg!!\n");
        slots.getZoomValueEx = kDualZoomValue;
        slots.getMaxZoomValueEx = kDualZoomMaximum;
    }
    return slots;
}

} // namespace

// Gives out the channel's one object and makes it on the first call. A later call returns the same
// pointer until LensRelease empties the entry.
int createLens(const LensDesc* desc, LensObject** lens)
{
    if (desc == nullptr || lens == nullptr)
        return KEL_FAIL("Parameter desc or Lens is NULL!\n");
    const unsigned channel = desc->channel;
    // The channel is an index into both arrays of the state, so it must be checked before either
    // is touched.
    if (channel >= LENS_CHANNELS)
        return KEL_FAIL("Parameter desc channel err!\n");

    // A configuration that cannot be read is not a failure: both values stay 0, which leads a dome
    // to the camera column with the table's own iris operation.
    uint32_t bnd = 0;
    uint32_t bndLen = 0;
    if (VinCfg* config = nullptr; KEL_videoGetConfigByChn(channel, &config) == 0 && config != nullptr) {
        bnd = config->bnd;
        bndLen = config->bndLen;
        KEL_INFO("chId:%d createLens bnd: 0x%x, Lenbnd: 0x%x\n", int(channel), bnd, bndLen);
    }
    // A product without a lens is turned away before the lock is taken and without a log line.
    if (!acceptedProduct(channel))
        return -1;

    // One lock over the table, so that two first creates of a channel make one object.
    const Lock hold{state.lock};
    // An existing object is returned with the slots it has. A configuration that has changed since
    // takes effect only after a release and a new create.
    if (LensPriv* block = state.table[channel]) {
        *lens = &block->object;
        return 0;
    }
    // This comes after the table lookup, so it runs when an object is made and not each time one
    // is handed out. A create after a release runs it again.
    if (bndLen != 0)
        KEL_AdaptNotifyThrStart(channel);
    uint32_t dualZoom = 0;
    // Called with the lock held, which works because LensGetCaps does not take the lock itself;
    // adding that there would block this call.
    LensGetCaps(&dualZoom);

    LensPriv& block = state.blocks[channel];
    const LensObject slots = chooseSlots(channel, bnd, bndLen, dualZoom);
    block.channel = channel;
    // The slots are chosen in a local first, so the block receives a finished set. A holder left
    // over from before a release shares this block and sees the new slots.
    memcpy(&block.object, &slots, sizeof slots);
    // The entry is set last, once channel and slots are in place, so it never points to a
    // half-filled block.
    state.table[channel] = &block;
    *lens = &block.object;
    return 0;
}

// Reports one answer for the whole device, not for a channel: whether more than one local channel
// is a speed dome with both dual-zoom bits. It returns 0 even when a configuration cannot be read.
int LensGetCaps(uint32_t* dualZoom)
{
    unsigned count = 0;
    const unsigned channels = KEL_chnMapGetLocalNum();
    for (unsigned channel = 0; channel < channels; ++channel) {
        VinCfg* config = nullptr;
        if (KEL_videoGetConfigByChn(channel, &config) != 0 || config == nullptr) {
            KEL_ERROR("KEL_videoGetConfigByChn err!\n");
            // The search ends at the first unreadable configuration, and the channels counted up
            // to then decide the answer.
            break;
        }
        // Both bits must be set: a mask of 0x08 alone leaves 0x08 after the and, which is not
        // 0x18, so that channel is not counted.
        if (KEL_productGetHwidInfoByChn(channel, kCategoryItem) == PRODUCT_SPEED_DOME &&
            (config->functions[1] & kDualZoomBits) == kDualZoomBits) {
            KEL_INFO("get dualZoomFlag chid %d\n", int(channel));
            ++count;
        }
    }
    // One matching channel is not enough: a count of 1 gives 0, a count of 2 gives 1. A null
    // pointer is allowed and just drops the answer.
    if (dualZoom != nullptr)
        *dualZoom = count > 1 ? 1 : 0;
    return 0;
}

// Empties the channel's entry and leaves the block's contents alone, so slots called by another
// holder still work. One release is enough, however many callers were given the object.
int LensRelease(LensObject* thiz)
{
    if (thiz == nullptr)
        return KEL_FAIL("LensRelease is NULL\n");
    // The same lock as in createLens, so a create sees the entry either before or after the
    // release and not in between.
    const Lock hold{state.lock};
    LensPriv* block = blockOf(thiz);
    // The loop variable is a reference to the table's pointer, so setting it to null changes the
    // table and not a copy.
    for (LensPriv*& entry : state.table) {
        // The addresses are compared without reading the block, so a pointer that is not in the
        // table is not followed. A second release finds no entry and fails, unless the channel has
        // been created again meanwhile.
        if (entry == block) {
            entry = nullptr;
            return 0;
        }
    }
    return KEL_FAIL("LensRelease is NULL\n");
}
