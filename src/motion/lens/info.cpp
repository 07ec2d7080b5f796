// What the driver says about a lens: its description, for a channel of this chip or of a slave chip, and its type.
#include "motion/lens/operations.h"

#include <kel/channel_map.h>
#include <kel/misc.h>
#include <kel/product.h>
#include <kel/video_config.h>
#include <kel/video_transport.h>

namespace kel::lens {
namespace {

constexpr unsigned kLensTypeRequest = 0xC0044D1E;
constexpr uint32_t kLensKindQuery = 258;
constexpr uint32_t kMotorLength = 84;
/// The driver's types are told apart from the identity's by this offset.
constexpr uint32_t kDriverTypeBase = 256;
constexpr uint8_t kHighestKnownType = 22;

/// The motor process knows whether the lens is a manual one or an electric one on a CS mount.
void applyMotorKind(uint32_t channel, LensInfo& info)
{
    Message message{channel, kLensKindQuery};
    if (send(Peer::motor, message, Wait::reply) != 0) {
        KEL_WARN_BARE("Fail to send message!\n");
        return;
    }
    if (message.length != kMotorLength) {
        KEL_WARN_BARE("Fail to get data!\n");
        return;
    }
    if (message.id() != kLensKindQuery) {
        KEL_WARN_BARE("The data type %d isn't correct!\n", int(message.id()));
        return;
    }
    const auto kind = message.get<uint32_t>(76);
    if (kind == 1) {
        info.lensType = LENS_TYPE_MANUAL;
        KEL_INFO("lens type = [Manual]\n");
    } else if (kind == 2 && message.get<uint8_t>(61) == 0) {
        info.lensType = LENS_TYPE_ELECTRIC_ON_CS;
        KEL_INFO("lens type = [ElectricOnCS]\n");
    }
}

} // namespace

int LensGetLensInfo(LensObject* lens, LensInfo* info)
{
    VinCfg* config = nullptr;
    if (KEL_videoGetConfig(&config) != 0 || config == nullptr)
        return KEL_FAIL("Fail to get video config!\n");
    if (lens == nullptr || info == nullptr)
        return KEL_FAIL("GetLensInfo err: %p \n", static_cast<void*>(info));
    *info = {};
    const uint32_t channel = channelOf(lens);
    ChnMapInfo map{};
    if (KEL_chnMapGetInfo(channel, &map) != 0)
        return KEL_FAIL("get chnMap info failed\n");

    LensDrvInfo description{};
    const int read =
        map.chip == 0 ? KEL_miscIoctl(kLensInfoRequest, &description) : KEL_lensCtrlMasterIoctl(map.chip, &description);
    if (read != 0)
        return KEL_FAIL("miscIoctl: KEM_MISC_IOCGET_LENSINFO is fail!\n");

    info->model = description.model;
    info->lensType = description.lensType;
    info->byte3 = description.byte3;
    for (size_t index = 0; index < 6; ++index)
        info->scaled5[index] = float(description.scaled5[index]) / 100000.0F;
    for (size_t index = 0; index < 2; ++index)
        info->scaled1[index] = float(description.scaled1[index]) / 10.0F;

    if ((config->bndFlag & VIDEO_BINDER_MOTOR) != 0)
        applyMotorKind(channel, *info);
    return 0;
}

} // namespace kel::lens

int KEL_lensGetType(const LensDesc* desc, uint32_t* lensType)
{
    using namespace kel;
    using namespace kel::lens;
    if (lensType == nullptr)
        return KEL_FAIL("The paramenter pLensType is NULL!\n");
    if (uint32_t driverType = 0; KEL_miscIoctl(kLensTypeRequest, &driverType) == 0) {
        *lensType = driverType + kDriverTypeBase;
        return 0;
    }
    const unsigned byte = desc == nullptr || desc->channel == 0 ? 0 : 8;
    uint8_t type = 0;
    if (KEL_getHwidExInfo(byte, &type) != 0) {
        *lensType = 0;
        return -1;
    }
    // Newer lenses than this library knows are handed out all the same: the application may know them.
    if (type > kHighestKnownType)
        KEL_WARN("Invalid type %d\n", type);
    *lensType = type;
    KEL_INFO("pLensType = %d\n", int(*lensType));
    return 0;
}
