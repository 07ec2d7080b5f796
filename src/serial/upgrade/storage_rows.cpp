// The back-ends of the flash chips and the eMMC that an upgrade writes: the FPGA's configuration image and its FPN
// data, and the slave chip's flash and eMMC.
#include "serial/upgrade/local.h"

#include <kel/flash.h>
#include <kel/fpga_flash.h>
#include <kel/slave_storage.h>

#include <osa.h>

namespace kel::upgrade {
namespace {

// The slave chip's upgrade flags in its "updateflag" partition: begun, then ended.
constexpr char kEmmcUpgradeBegun = 0x55;
constexpr char kEmmcUpgradeEnded = static_cast<char>(0xAA);

// Types 2 and 20: the FPGA's flash, its configuration image and its FPN data.

int beginFpga(Info&, Caller)
{
    logLine(Level::Info, "---------upgrade Fpga Flash---------\n");
    if (KEL_fpgaFlashOpen() < 0) {
        KEL_WARN_BARE("open fpga flash failed !!\n");
        return OSA_EFAIL;
    }
    return 0;
}

int writeFpga(Info&, const void* data, uint32_t length, Caller caller)
{
    // The image streams in order: the flash module keeps its place, so the block's address is not passed.
    const int result = KEL_fpgaFlashWrite(data, lengthOf(length));
    if (result < 0)
        logError(caller, "KEL_fpgaFlashWrite failed\n");
    return result;
}

int endFpga(Info&, Caller)
{
    logLine(Level::Info, "---------upgrade Fpga Flash end---------\n");
    // Ends the programming and switches the FPGA's interrupt on again.
    KEL_fpgaFlashClose();
    return 0;
}

int fpgaCaps(void* caps, Caller caller)
{
    return KEL_fpgaGetCaps(static_cast<FpgaFlashCaps*>(caps)) == 0 ? 0 : fail(caller, "get fpga caps failed!\n");
}

int fpnCaps(void* caps, Caller caller)
{
    return KEL_fpgaGetCaps(static_cast<FpgaFlashCaps*>(caps)) == 0 ? 0 : fail(caller, "get fpga FPN caps failed!\n");
}

int beginFpn(Info&, Caller)
{
    logLine(Level::Info, "---------upgrade Fpga FPN Flash---------\n");
    if (KEL_fpgaFPNFlashOpen() != 0) {
        KEL_WARN_BARE("open fpga flash failed !!\n");
        return OSA_EFAIL;
    }
    return 0;
}

int writeFpn(Info& info, const void* data, uint32_t length, Caller caller)
{
    if (const int result = setPower(POWERON_FPN_FLASH, 1); result != 0) {
        logError(caller, "KEL_powerOnCtrl hi failed !\n");
        return result;
    }
    if (const int result = KEL_fpgaFPNFlashWRSet(1); result != 0) {
        logError(caller, "close WP failed\n");
        return result;
    }
    const int written = KEL_fpgaFPNFlashWrite(data, lengthOf(length), info.target);
    if (written != lengthOf(length))
        return fail(caller, "KEL_fpgaFlashWrite failed should write 0x%x, real write 0x%x\n", length,
                    static_cast<unsigned>(written));
    if (KEL_fpgaFPNFlashWRSet(0) != 0)
        return fail(caller, "KEL_fpgaFPNFlashWRSet %d failed!\n", 0);
    if (setPower(POWERON_FPN_FLASH, 0) != 0)
        return fail(caller, "KEL_powerOnCtrl down failed !\n");
    return written;
}

int readFpn(Info& info, void* buffer, uint32_t length, Caller caller)
{
    const int result = KEL_fpgaFPNFlashRead(buffer, lengthOf(length), info.target);
    if (result < 0)
        logError(caller, "KEL_fpgaFPNFlashRead failed\n");
    return result;
}

int endFpn(Info&, Caller)
{
    logLine(Level::Info, "---------upgrade Fpga FPN Flash end---------\n");
    return KEL_fpgaFPNFlashClose();
}

// Type 5: the slave chip's flash.

int beginSlaveFlash(Info&, Caller)
{
    logLine(Level::Info, "--------- upgrade slave Flash ---------\n");
    if (KEL_slvFlashOpen() < 0) {
        KEL_WARN_BARE("open slave flash failed !!\n");
        return OSA_EFAIL;
    }
    return 0;
}

int writeSlaveFlash(Info& info, const void* data, uint32_t length, Caller caller)
{
    const int result = KEL_slvFlashWrite(data, lengthOf(length), info.target);
    if (result < 0)
        logError(caller, "KEL_slvFlashWrite failed\n");
    return result;
}

int endSlaveFlash(Info&, Caller)
{
    KEL_slvFlashClose();
    logLine(Level::Info, "---------upgrade slave Flash end---------\n");
    return 0;
}

// Type 12: the slave chip's eMMC.

int beginSlaveEmmc(Info&, Caller)
{
    logLine(Level::Info, "--------- upgrade TX1 EMMC ---------\n");
    const int opened = KEL_slvEmmcOpen();
    if (opened < 0) {
        KEL_WARN_BARE("open TX1 EMMC failed !!\n");
        return OSA_EFAIL;
    }
    KEL_slvEmmcWriteBackUpFlag(0, 0, 0, kEmmcUpgradeBegun);
    return opened;
}

int readSlaveEmmc(Info& info, void* buffer, uint32_t length, Caller caller)
{
    const int result = KEL_slvEmmcRawRead(buffer, lengthOf(length), info.target);
    if (result < 0)
        logError(caller, "KEL_slvEmmcRead failed\n");
    return result;
}

int endSlaveEmmc(Info&, Caller)
{
    KEL_slvEmmcWriteBackUpFlag(0, 1, 0, kEmmcUpgradeEnded);
    KEL_slvEmmcClose();
    logLine(Level::Info, "---------upgrade TX1 EMMC end---------\n");
    return 0;
}

int slaveEmmcCaps(void*, Caller)
{
    logLine(Level::Info, "type == upgradeDeviceTypeTX1\n");
    return 0;
}

int writeEmmc(Info& info, const void* data, uint32_t length, Caller caller)
{
    return writeSlaveEmmc(info, data, length, caller);
}

} // namespace

// clang-format off
//                                 begin            write            end            read           getVer   getCaps
constinit const Backend kFpgaRow       = {beginFpga,       writeFpga,       endFpga,       nullptr,       nullptr, fpgaCaps};
constinit const Backend kSlaveFlashRow = {beginSlaveFlash, writeSlaveFlash, endSlaveFlash, nullptr,       nullptr, nullptr};
constinit const Backend kSlaveEmmcRow  = {beginSlaveEmmc,  writeEmmc,       endSlaveEmmc,  readSlaveEmmc, nullptr, slaveEmmcCaps};
constinit const Backend kFpnRow        = {beginFpn,        writeFpn,        endFpn,        readFpn,       nullptr, fpnCaps};
// clang-format on

} // namespace kel::upgrade
