/** @file
 *  The state of a dome, which the PTZ-control side publishes beside the command channel.
 *
 *  Every call is thread-safe. A time-out is the longest wait for the state's lock, in milliseconds. Publishing works
 *  only on the dome's own chip; so does reading, unless a function says otherwise.
 *
 *  Unless a function says otherwise it gives 0, or -1 for a null argument, a handle without this chip's block or a
 *  lock not had in time, and logs its failures. A read from a slave chip also waits up to the time-out for the
 *  adapter's answer, and gives the adapter's failure code when that fails. */
#ifndef KEL_PTZ_STATE_H
#define KEL_PTZ_STATE_H

#include <kel/api.h>
#include <kel/notify.h>
#include <kel/ptz_channel.h>

KEL_BEGIN_DECLS

/** How far the running pattern has come. */
typedef struct PtzPatternProgress {
    uint8_t progress[3];
    uint8_t reserved[29];
} PtzPatternProgress;

/** The dome's switches, in the format of the PTZ-control side. */
typedef struct PtzSwitchStatus {
    uint8_t bytes[128];
} PtzSwitchStatus;

/** Where north is, in the format of the PTZ-control side. */
typedef struct PtzNorthPosition {
    uint8_t bytes[16];
} PtzNorthPosition;

/** The outcome of the last setting. */
typedef struct PtzSetStatus {
    uint8_t status;
    uint8_t reserved[31];
} PtzSetStatus;

/** A parameter that has changed. */
typedef struct PtzUpdateParam {
    uint32_t type; /**< Only 0 exists. */
    uint8_t data[4];
} PtzUpdateParam;

enum {
    PTZ_QUEUE_SIZE = 64, /**< The bytes that each byte queue holds. */
    PTZ_QUEUE_FULL = -4  /**< What a writer gives when its bytes do not all fit. None is stored. */
};

/** Publishes the position, and hands it to the notify service. */
KEL_API int KEL_updateAbsPositon(ViscaCommHandle *hComm, const PtzAbsPos *position, int timeout);
/** Reads the position, from any chip. It is zero before the first publication. */
KEL_API int KEL_getAbsPositon(ViscaCommHandle *hComm, PtzAbsPos *position, int timeout);
/** The half of KEL_getAbsPositon() for this chip. */
KEL_API int KEL_getAbsPositonLocal(ViscaCommHandle *hComm, PtzAbsPos *position, int timeout);
/** The half of KEL_getAbsPositon() for a slave chip. */
KEL_API int KEL_getAbsPositonAdapter(ViscaCommHandle *hComm, PtzAbsPos *position, int timeout);

/** Publishes a pattern's progress, and hands it to the notify service. */
KEL_API int KEL_updatePatternProgress(ViscaCommHandle *hComm, const PtzPatternProgress *progress, int timeout);

/** Publishes the alarm inputs and outputs. */
KEL_API int KEL_updateAlarmIO(ViscaCommHandle *hComm, uint32_t alarmIO, int timeout);
/** Reads them, from any chip. @return 0, or -1, also before the first publication. */
KEL_API int KEL_getAlarmIO(ViscaCommHandle *hComm, uint32_t *pAlarmIO, int timeout);
/** The half of KEL_getAlarmIO() for this chip. */
KEL_API int KEL_getAlarmIOLocal(ViscaCommHandle *hComm, uint32_t *pAlarmIO, int timeout);
/** The half of KEL_getAlarmIO() for a slave chip. */
KEL_API int KEL_getAlarmIOAdapter(ViscaCommHandle *hComm, uint32_t *pAlarmIO, int timeout);

/** Publishes the switches. */
KEL_API int KEL_updateSwitchStatus(ViscaCommHandle *hComm, const PtzSwitchStatus *pSwitch, int timeout);
/** Reads them. @return 0, or -1, also before the first publication. */
KEL_API int KEL_getSwitchStatus(ViscaCommHandle *hComm, PtzSwitchStatus *pSwitch, int timeout);
/** KEL_getSwitchStatus() without the check of the chip. */
KEL_API int KEL_getSwitchStatusLocal(ViscaCommHandle *hComm, PtzSwitchStatus *pSwitch, int timeout);

/** Publishes the north position. */
KEL_API int KEL_updateNorthPosition(ViscaCommHandle *hComm, const PtzNorthPosition *pNorthPosition, int timeout);
/** Reads it, from any chip. @return 0, or -1, also before the first publication. */
KEL_API int KEL_getNorthPosition(ViscaCommHandle *hComm, PtzNorthPosition *pNorthPosition, int timeout);
/** The half of KEL_getNorthPosition() for this chip. */
KEL_API int KEL_getNorthPositionLocal(ViscaCommHandle *hComm, PtzNorthPosition *pNorthPosition, int timeout);
/** The half of KEL_getNorthPosition() for a slave chip. */
KEL_API int KEL_getNorthPositionAdapter(ViscaCommHandle *hComm, PtzNorthPosition *pNorthPosition, int timeout);

/** Publishes the set status. */
KEL_API int KEL_updatePtzSetStatus(ViscaCommHandle *hComm, const PtzSetStatus *status, int timeout);
/** Reads it. @return 0, or -1, also before the first publication. */
KEL_API int KEL_getPtzSetStatus(ViscaCommHandle *hComm, PtzSetStatus *status, int timeout);
/** KEL_getPtzSetStatus() without the check of the chip. */
KEL_API int KEL_getPtzSetStatusLocal(ViscaCommHandle *hComm, PtzSetStatus *status, int timeout);

/** Queues PTZ-protocol bytes. Waits up to 100 ms for the lock. @return @p count, PTZ_QUEUE_FULL or -1. */
KEL_API int KEL_updateProtoData(ViscaCommHandle *hComm, const void *pData, int count);
/** Takes up to @p count of them. Waits up to 100 ms for the lock. @return Their number, which may be 0, or -1. */
KEL_API int KEL_readProtoData(ViscaCommHandle *hComm, void *pData, int count);
/** KEL_readProtoData() without the check of the chip. */
KEL_API int KEL_readProtoDataLocal(ViscaCommHandle *hComm, void *pData, int count);

/** As KEL_updateProtoData(), for GPS bytes. */
KEL_API int KEL_updateProtoGpsData(ViscaCommHandle *hComm, const void *pData, int count);
/** As KEL_readProtoData(), for GPS bytes, from any chip. */
KEL_API int KEL_readProtoGpsData(ViscaCommHandle *hComm, void *pData, int count);
/** The half of KEL_readProtoGpsData() for this chip. */
KEL_API int KEL_readProtoGpsDataLocal(ViscaCommHandle *hComm, void *pData, int count);
/** The half of KEL_readProtoGpsData() for a slave chip. Blocks for 40 ms, and up to 2 s more. */
KEL_API int KEL_readProtoGpsDataAdapter(ViscaCommHandle *hComm, void *pData, int count);

/** As KEL_updateProtoData(), for the dome's log. */
KEL_API int KEL_updateProtoPtzlogData(ViscaCommHandle *hComm, const void *pData, int count);
/** As KEL_readProtoData(), for the dome's log. */
KEL_API int KEL_readPtzlogProtoData(ViscaCommHandle *hComm, void *pData, int count);
/** KEL_readPtzlogProtoData() without the check of the chip. */
KEL_API int KEL_readPtzlogProtoDataLocal(ViscaCommHandle *hComm, void *pData, int count);

/** As KEL_updateProtoData(), for the dome's peripheral functions. */
KEL_API int KEL_updatePeripheralFuncData(ViscaCommHandle *hComm, const void *pData, int count);
/** As KEL_readProtoData(), for the dome's peripheral functions. */
KEL_API int KEL_readPeripheralFuncData(ViscaCommHandle *hComm, void *pData, int count);
/** KEL_readPeripheralFuncData() without the check of the chip. */
KEL_API int KEL_readPeripheralFuncDataLocal(ViscaCommHandle *hComm, void *pData, int count);

/** Stores a changed parameter, for readers in this process only. */
KEL_API int KEL_putUpdateParam(ViscaCommHandle *hComm, const PtzUpdateParam *pUpdataParam, int timeout);
/** Fills in the data of the record's type. @return 0 once after each publication, otherwise -1. */
KEL_API int KEL_getUpdataParam(ViscaCommHandle *hComm, PtzUpdateParam *pUpdataParam, int timeout);
/** KEL_getUpdataParam() without the check of the chip. */
KEL_API int KEL_getUpdataParamLocal(ViscaCommHandle *hComm, PtzUpdateParam *pUpdataParam, int timeout);

/** Notes that the dome's Wi-Fi push button was pressed, for this process only. */
KEL_API int KEL_wpsFuncSet(ViscaCommHandle *hComm);
/** @return 1 once after KEL_wpsFuncSet(), otherwise 0. */
KEL_API int KEL_wpsFuncGet(void);
/** Notes the status word of the dome's PHY, for this process only. */
KEL_API int KEL_phyStatusSet(ViscaCommHandle *hComm, const uint32_t *status);
/** @return 1 when the last status word had both of the bits 0x90, otherwise 0. */
KEL_API int KEL_phyStatuscGet(void);

/** Resets the device to its factory defaults, which restarts it: blocks as resetSystem() does, and returns only when
 *  the reset failed. @return 0 then, or -1 for a handle without this chip's block. */
KEL_API int KEL_hardResetCam(ViscaCommHandle *hComm);
/** Passes @p word to the shut-down callback of the channel's PTZ controller. Takes a handle of any chip. */
KEL_API int KEL_notifyAppShutDown(ViscaCommHandle *hComm, uint32_t word);

KEL_END_DECLS

#endif
