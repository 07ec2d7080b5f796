// The face board's configuration, which the misc node keeps, adjusted to what the product has.
#include "base/log.h"
#include "core/board/misc.h"
#include "core/product_settings.h"
#include "unbuilt.h"

#include <kel/peripheral_desc.h>
#include <kel/product.h>
#include <kel/video_config.h>

#include <osa.h>

#include <algorithm>

using namespace kel;

namespace {

struct CapsRequest {
    uint32_t zero;
    FaceboardCaps caps;
};

struct Extension {
    uint8_t bytes[sizeof(FaceboardCfg::extension)];
};

static_assert(sizeof(CapsRequest) == 36 && sizeof(Extension) == 96);

constexpr Request<CapsRequest> KEM_MISC_IOCGET_FACEBOARD_CAPS{0xc0044d06};
constexpr Request<Extension> KEM_MISC_IOCGET_FACEBOARD_EXT{0xc0044d46};

/// Every call rewrites it, and every caller gets its address.
constinit FaceboardCfg faceboard{};

bool readCaps(FaceboardCaps& caps, Caller caller = {})
{
    CapsRequest request{};
    if (miscNode().request(KEM_MISC_IOCGET_FACEBOARD_CAPS, request) != 0) {
        logError(caller, "Fail to get  FaceBoardCaps \n");
        return false;
    }
    caps = request.caps;
    return true;
}

bool readExtension(Caller caller = {})
{
    Extension extension{};
    if (miscNode().request(KEM_MISC_IOCGET_FACEBOARD_EXT, extension) != 0) {
        logError(caller, "Fail to get  FaceBoardCfgExt \n");
        return false;
    }
    std::ranges::copy(extension.bytes, faceboard.extension);
    return true;
}

bool clampsAlarmCounts()
{
    if (const char* name = nullptr; KEL_productGetName(&name) != 0) {
        KEL_INFO("failed to get product name\n");
        return false;
    }
    return settings::productIs(settings::kClampedAlarmModels);
}

void adjustToProduct(FaceboardCaps& caps)
{
    if (KEL_productGetHwidInfo(HWID_CATEGORY) == PRODUCT_TRAFFIC_CAMERA) {
        caps.iBeacon = unbuilt::IBEACON_isIbeaconExist() == 0 ? 1 : 0;
        return;
    }
    uint32_t inputs = caps.alarmInputs;
    uint32_t outputs = caps.alarmOutputs;
    (void)KEL_getPeripheralAlarm(&inputs, &outputs);
    const auto productInputs = static_cast<uint8_t>(inputs);
    const auto productOutputs = static_cast<uint8_t>(outputs);
    if (clampsAlarmCounts()) {
        caps.alarmInputs = std::min(caps.alarmInputs, productInputs);
        caps.alarmOutputs = std::min(caps.alarmOutputs, productOutputs);
    } else {
        caps.alarmInputs = productInputs;
        caps.alarmOutputs = productOutputs;
    }
}

} // namespace

int KEL_getFaceboardCfg(FaceboardCfg** cfg)
{
    if (!cfg)
        return KEL_FAIL("para: cfg is NULL\n");
    FaceboardCaps caps{};
    if (!readCaps(caps))
        return OSA_EFAIL;
    adjustToProduct(caps);
    faceboard.caps = caps;
    (void)readExtension();
    *cfg = &faceboard;
    return 0;
}

int KEL_getKEMFacebdCfg(FaceboardCfg** cfg)
{
    if (!cfg)
        return KEL_FAIL("para: cfg is NULL\n");
    if (!readCaps(faceboard.caps) || !readExtension())
        return OSA_EFAIL;
    *cfg = &faceboard;
    return 0;
}
