/** @file
 *  The records of the system object's MCU upgrades, and the steps behind them.
 *
 *  The MCU is upgraded over the peripheral-upgrade transport (peripheral_upgrade.h, device type 1) with a small frame
 *  protocol: each request is 0x5A, a command, a payload length n, n payload bytes and a check byte (the sum of the
 *  bytes before it, modulo 256); the MCU answers 0x5A, the command, a length m and m + 1 bytes. An ordinary MCU takes
 *  the image in acknowledged pieces of 128 bytes; an MCU of types 4 and 5 takes frames of up to 3840 bytes without
 *  an answer.
 *
 *  A device with several MCUs behind the one transport is upgraded from a multi-MCU image: "QX-UPMCU", then the
 *  firmware of one MCU, inside which stands that MCU's identification text. The library asks each MCU for its texts
 *  and flashes only the one whose text the image holds.
 *
 *  One upgrade at a time per process: gSystemUpgradeMcu and the MCUs' identification texts take no lock, and every
 *  call blocks for the whole exchange (a silent MCU costs about 5 s per command and 2.5 s per identification query). */
#ifndef KEL_SYSTEM_MCU_H
#define KEL_SYSTEM_MCU_H

#include <kel/api.h>
#include <kel/peripheral_upgrade.h>

KEL_BEGIN_DECLS

typedef struct SystemWrapper SystemWrapper;

/** The transfer state of the running MCU upgrade: 260 bytes, zero at load. */
typedef struct SystemUpgradeMcu {
    PeripheralUpgrade *upgrade; /**< The transport of the running upgrade; null while none runs. */
    /** Passed to every transport call: device type 1, PeripheralUpgradeInfo::target the MCU type and
     *  PeripheralUpgradeInfo::parameter the MCU index (which of the MCUs of that type). */
    PeripheralUpgradeInfo info;
} SystemUpgradeMcu;

/** One block of a multi-MCU image; the blocks, in order, make the image. */
typedef struct McuImageBlock {
    const uint8_t *data;
    uint32_t length;
} McuImageBlock;

/** The sub-module whose MCU the image is for, matched against SubModuleInfo::moduleIdLow and moduleIdHigh. */
typedef struct McuModuleId {
    uint16_t low;
    uint16_t high;
} McuModuleId;

/** The state of the process's one MCU upgrade, which every step below reads and writes. */
KEL_API extern SystemUpgradeMcu gSystemUpgradeMcu;

/** Door stations' slot: upgrades the one MCU with a raw image. @p progress is set to 0 and grows by the bytes sent.
 *  The object is not examined. @return 0, or non-zero on failure. */
KEL_API int System_upgradeMCU(SystemWrapper *thiz, const uint8_t *image, uint32_t length, uint32_t *progress);
/** Door stations' slot: upgrades, from a multi-MCU image of @p count blocks, the MCU whose identification text it
 *  holds. @p progress is not reset; it grows by the data bytes sent. @return 0, or non-zero on failure. */
KEL_API int System_upgradeMCUV(SystemWrapper *thiz, const McuImageBlock *blocks, uint32_t count, uint32_t *progress);
/** As System_upgradeMCUV(), and the image must hold the name of the sub-module that @p module identifies; the MCU
 *  is told that module. Tries the choice up to ten times. @return 0, or non-zero on failure. */
KEL_API int System_upgradeMCUV2(SystemWrapper *thiz, const McuImageBlock *blocks, uint32_t count, uint32_t *progress,
                                const McuModuleId *module);

/** The steps behind the slots. @{ */
/** Sends one frame and waits for the answer, up to 10 times 10 polls of 50 ms. @return 0, or -1. */
KEL_API int System_upgradeMcuCmdData(uint8_t command, const uint8_t *payload, uint32_t length);
/** Sends @p length bytes in acknowledged pieces of 128, numbered on from @p pieces. @return 0, or -1 (also for
 *  length 0). */
KEL_API int System_upgradeMcuSendForGeneral(const uint8_t *data, uint32_t length, uint32_t *pieces, uint32_t *progress);
/** Sends @p length bytes in frames of up to 3840, numbered on from @p pieces, without answers. @return 0, or -1. */
KEL_API int System_upgradeMcuSendForTW88xx(const uint8_t *data, uint32_t length, uint32_t *pieces, uint32_t *progress,
                                           PeripheralUpgrade *upgrade, PeripheralUpgradeInfo *info);
/** The whole single-image upgrade. @return 0, or non-zero. */
KEL_API int System_upgradeMcuProcess(const uint8_t *image, uint32_t length, uint32_t *progress);
/** Makes the transport and chooses the MCU into gSystemUpgradeMcu; the transport stays for the caller to end and
 *  release. @p total is the image's data length, without the magic. @return 0, or non-zero. */
KEL_API int System_upgradeMCUVPre(const McuImageBlock *blocks, uint32_t count, uint32_t total);
/** @return 0 when the image's data holds the name of a sub-module with these ids, else -1. */
KEL_API int System_upgradeMCUCheckBin(SystemWrapper *thiz, const McuImageBlock *blocks, uint32_t count, uint32_t total,
                                      uint16_t low, uint16_t high);
/** Sends the image's data to the chosen MCU, from piece 0. @return 0, or non-zero. */
KEL_API int System_upgradeMCUVTransmit(const McuImageBlock *blocks, uint32_t count, uint32_t *progress);
/** @} */

KEL_END_DECLS

#endif
