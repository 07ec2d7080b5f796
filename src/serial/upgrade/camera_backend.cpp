// The upgrade object's steps for a speed dome's camera module, which shares its serial line with the dome: the heads
// are restarted and the main application lets go of the line before the module hears of the image.
#include "serial/upgrade/local.h"

#include <kel/camera_module_upgrade.h>
#include <kel/channel_map.h>
#include <kel/pan_tilt.h>
#include <kel/product.h>

#include <osa.h>

namespace kel::upgrade {
namespace {

constexpr ComAttribute kModuleLine{.baudRate = 38400, .dataBits = 8, .parity = COM_PARITY_NONE, .stopBits = 0};
constexpr ComAttribute kTrafficModuleLine{.baudRate = 115200, .dataBits = 8, .parity = COM_PARITY_NONE, .stopBits = 0};

/// The module's port, which must be in the table.
CommPort* modulePort(uint32_t number, Caller caller)
{
    if (number >= local.portCount || number >= kPortSlots) {
        logError(caller, "Nonsupport port:%d\n", static_cast<int>(number));
        return nullptr;
    }
    CommPort* port = local.ports[number];
    if (!port)
        logError(caller, "commPort[%d] is null\n", static_cast<int>(number));
    return port;
}

/// Restarts a speed dome's head for the upgrade; the results do not matter. The object stays made: the head's
/// program comes back to the same channel.
void restartPanTiltForUpgrade(unsigned channel)
{
    constexpr uint8_t kRestartForUpgrade = 2;
    const PanTiltDesc desc{.channel = channel, .reserved = {}};
    KEL_PanTiltObj* head = nullptr;
    if (createPanTilt(&desc, &head) != 0 || !head)
        return;
    if (head->restartPtz_ipc) {
        const PtRestartIpcParam param{.mode = kRestartForUpgrade, .reserved = {}};
        head->restartPtz_ipc(head, &param);
    }
    uint32_t errorNo = 0;
    if (head->restartPtz)
        head->restartPtz(head, &errorNo);
}

/// The heads of the speed domes stop, so that their motors do not disturb the line.
void restartDomeHeads()
{
    const unsigned channels = KEL_chnMapGetTotalNum();
    for (unsigned channel = 0; channel < channels; ++channel) {
        if (KEL_productGetHwidInfoByChn(channel, HWID_CATEGORY) == PRODUCT_SPEED_DOME)
            restartPanTiltForUpgrade(channel);
    }
}

int beginCameraModule(Info& info, Caller caller)
{
    logLine(Level::Info, "---------upgrade cam Flash---------\n");
    restartDomeHeads();
    logLine(Level::Info, "upgrade mcp port:%d\n", static_cast<int>(info.target));
    CommPort* port = modulePort(info.target, caller);
    if (!port)
        return OSA_EFAIL;
    if (AUF_runUartPrepare(port) != 0)
        return fail(caller, "AUF_runUartPrepare Failed!\n");
    const bool traffic = KEL_productGetHwidInfo(HWID_CATEGORY) == PRODUCT_TRAFFIC_CAMERA;
    return reopenPort(info.target, traffic ? kTrafficModuleLine : kModuleLine, caller);
}

int writeCameraModule(Info& info, const void* data, uint32_t length, Caller caller)
{
    logLine(Level::Info, "----upgrade write cam Flash---->0x%x\n", info.location);
    if (!modulePort(info.target, caller))
        return OSA_EFAIL;
    const int result = AUF_runUartUpgrade(info.location, data, static_cast<int>(length));
    if (result < 0)
        logError(caller, "CAM_runUartUpgrade failed\n");
    return result;
}

int endCameraModule(Info& info, Caller caller)
{
    logLine(Level::Info, "---------upgrade cam Flash end---------\n");
    if (!modulePort(info.target, caller))
        return OSA_EFAIL;
    return closePort(info.target, caller);
}

int cameraModuleCaps(void* caps, Caller)
{
    auto* size = static_cast<uint32_t*>(caps);
    *size = static_cast<uint32_t>(AUF_getCaps());
    logLine(Level::Info, "PeripheralUpgradeDeviceType size %d\n", static_cast<int>(*size));
    return 0;
}

} // namespace

constinit const Backend kCameraModuleRow = {beginCameraModule, writeCameraModule, endCameraModule,
                                            nullptr,           nullptr,           cameraModuleCaps};

int beginCameraModuleSpecial(Info& info, Caller caller)
{
    logLine(Level::Info, "upgrade Device Type is CAM!\n");
    CommPort* port = info.target < local.portCount && info.target < kPortSlots ? local.ports[info.target] : nullptr;
    if (!port)
        return fail(caller, "get info is error, p1 = %d, p2 = %p.\n", static_cast<int>(local.portCount),
                    static_cast<void*>(port));
    if (AUF_runUartPrepareSpecial(port, 1) != 0)
        return fail(caller, "AUF_runUartPrepareSpecial Failed!\n");
    return reopenPort(info.target, kModuleLine, caller) == 0 ? 0 : OSA_EFAIL;
}

int cameraModuleVersion(char* version, uint32_t* length)
{
    return AUF_getVersionCmd(0, version, length);
}

} // namespace kel::upgrade
