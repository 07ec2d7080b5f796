/** @file
 *  The device record, in which the driver keeps the run time, the last upgrade and the changes of MAC addresses. The
 *  driver defines the formats of its answers. Every call is thread-safe and does not block. Each gives 0, or -1 when
 *  the node is not open or the driver refuses, and logs its failures. */
#ifndef KEL_RECORD_H
#define KEL_RECORD_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Values of RecordMacChange::kind, named for their boot parameters. */
enum { RECORD_MAC_ETHADDR = 0, RECORD_MAC_ETHADDR1 = 1, RECORD_MAC_WIFIADDR = 2 };

/** A new MAC address. */
typedef struct RecordMacChange {
    uint32_t kind;
    uint8_t mac[6];
} RecordMacChange;

/** Has the driver write the run time into @p buffer. */
KEL_API int KEL_recordGetRunTime(void *buffer);
/** Records that an upgrade has completed now. */
KEL_API int KEL_recordCompleteUpdate(void);
/** Has the driver write the time of the last completed upgrade into @p buffer. */
KEL_API int KEL_recordGetUpdateTime(void *buffer);
/** Asks for recorded MAC data. Both words go to the driver as they are. */
KEL_API int KEL_recordGetMac(uint32_t first, uint32_t second);
/** Records a change with the time of the battery-backed clock. @return 0; -1 also for a null record or when the clock
 *  cannot be read. */
KEL_API int KEL_recordSetMacChange(const RecordMacChange *change);

/** Start-up step: opens the node and tells the driver the clock's time. @return 0, or -1 on a board without the node
 *  or when the clock cannot be read. */
KEL_API int KEL_recordInit(void);
/** Shut-down step. @return 0. */
KEL_API int KEL_recordDeinit(void);

KEL_END_DECLS

#endif
