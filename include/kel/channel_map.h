/** @file
 *  Which chip serves each logical video channel, and the addresses of the board's communication channels.
 *
 *  The queries are thread-safe and do not block. A process that the library does not know by name (see ProcessId) has
 *  an empty channel map. */
#ifndef KEL_CHANNEL_MAP_H
#define KEL_CHANNEL_MAP_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Where a logical channel is served. */
typedef struct ChnMapInfo {
    uint8_t chip;     /**< 0 is the master. */
    uint8_t chipType; /**< That chip's HWID_SOC_TYPE. */
    uint8_t channel;  /**< The channel's number on that chip. */
    uint8_t category; /**< A ProductCategory. */
} ChnMapInfo;

/** @return The number of logical channels; all bits set before start-up. */
KEL_API unsigned KEL_chnMapGetTotalNum(void);
/** @return The number of channels that chip 0 serves. */
KEL_API unsigned KEL_chnMapGetLocalNum(void);
/** Looks a logical channel up. @return 0, or -1, without a log line, when it is not in the map. */
KEL_API int KEL_chnMapGetInfo(unsigned logChn, ChnMapInfo *info);
/** Start-up step: reads the map from the driver, or builds it from this chip's identity. Not thread-safe: the library
 *  calls it at load, before its threads query the map, and a later call frees the map that they may be reading. */
KEL_API int KEL_chnMapInit(void);
/** Shut-down step: empties the map; a query that is under way still reads valid memory. @return 0. */
KEL_API int KEL_chnMapDeinit(void);

/** Reads the communication map. Call it before the queries and before other threads use them.
 *  @return 0, or -1 when the map cannot be read. Later calls do not try again, and give 0. */
KEL_API int KEL_commMapInit(void);
/** Forgets the communication map. Not thread-safe. @return 0. */
KEL_API int KEL_commMapDeinit(void);
/** Gives 1 when the map was read and 0 when that failed. @return 0, or -1 before KEL_commMapInit(). */
KEL_API int KEL_commMapGetValid(uint32_t *valid);
/** Counts the channels of a kind. @return 0, or -1 without a valid map. */
KEL_API int KEL_commMapGetPhyChnNum(unsigned kind, uint8_t *count);
/** Lists the channels of a kind, as many as KEL_commMapGetPhyChnNum() counts. @return 0, or -1 without a valid map. */
KEL_API int KEL_commMapGetPhyChnInfo(unsigned kind, uint8_t *channels);
/** Gives the address of a physical channel. @return 0, or -1 when there is none. */
KEL_API int KEL_commMapGetAddress(unsigned channel, uint8_t *address);
/** Gives the physical channel at an address. @return 0, or -1 when there is none. */
KEL_API int KEL_commMapGetPhyChn(unsigned address, uint8_t *channel);

KEL_END_DECLS

#endif
