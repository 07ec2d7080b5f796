/** @file
 *  The adapter, through which the main application on the master chip runs an operation on a slave chip.
 *
 *  Every call but the start-up and shut-down steps is thread-safe and returns at once unless it says otherwise. */
#ifndef KEL_ADAPTER_H
#define KEL_ADAPTER_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The modules that have a handler on a slave chip. Ids from 11 on are free. */
typedef enum AdapterModuleId {
    ADAPTER_MODULE_PRODUCT = 0,
    ADAPTER_MODULE_VIDEO_INPUT = 1,
    ADAPTER_MODULE_FLASH = 2,
    ADAPTER_MODULE_PERIPHERAL_UPGRADE = 3,
    ADAPTER_MODULE_CONFIG = 4,
    ADAPTER_MODULE_VIDEO_PROCESS = 5,
    ADAPTER_MODULE_PTZ_CHANNEL = 6,
    ADAPTER_MODULE_SYSTEM = 7,
    ADAPTER_MODULE_BOOT_ENV = 8,
    ADAPTER_MODULE_NOTIFY = 9,
    ADAPTER_MODULE_LENS_CONTROL = 10,
    ADAPTER_MODULE_COUNT = 45
} AdapterModuleId;

/** Values of AdapterMsgHeader::isReply. */
enum { ADAPTER_REQUEST = 0, ADAPTER_REPLY = 1, ADAPTER_REFUSAL = 2 /**< The handler failed. */ };

/** The head of a message. The payload follows at once, and the reply overwrites it. */
typedef struct AdapterMsgHeader {
    uint32_t nChipId;   /**< The slave chip, 1 or more. */
    int32_t timeout;    /**< In milliseconds; -1 for no limit. */
    uint32_t needReply; /**< 1 when the caller waits for the reply. */
    uint32_t isReply;
    uint32_t module;   /**< An AdapterModuleId. */
    uint32_t command;  /**< The module's own number. */
    uint32_t length;   /**< Of the payload. */
    uint32_t threadId; /**< Filled by KEL_adapterMasterProc(). */
} AdapterMsgHeader;

/** A module's handler on a slave chip. All `length` bytes of the payload have arrived. @return 0 on success. */
typedef int (*AdapterSlaveProc)(AdapterMsgHeader *message);

/** The processes that the library knows by name. */
typedef enum ProcessId {
    PROCESS_UNKNOWN = -1,
    PROCESS_VIDEO_DAEMON = 1,     /**< Ferrow */
    PROCESS_MAIN_APPLICATION = 2, /**< marlo */
    PROCESS_BRENIC = 4,
    PROCESS_WAVLIN = 5,
    PROCESS_QUAREL = 6
} ProcessId;

/** Sends a request and, with `needReply`, blocks until the reply stands in the same buffer. Thread-safe: the requests
 *  of one thread run in order, those of different threads side by side.
 *  @return 0; -1 when the adapter is closed, the chip is unknown or the handler failed; or the channel's status. */
KEL_API int KEL_adapterMasterProc(AdapterMsgHeader *pMsg);
/** Sets a module's handler on a slave chip. Requests that came earlier are handled now.
 *  @return 0, or -1 for a null handler or a module from ADAPTER_MODULE_COUNT on. */
KEL_API int KEL_adapterSlaveAttachProc(AdapterSlaveProc handler, unsigned module);
/** Removes a module's handler. @return 0, or -1 for a module from ADAPTER_MODULE_COUNT on. */
KEL_API int KEL_adapterSlaveDetachProc(unsigned module);
/** @return The ProcessId that the process's name contains. */
KEL_API int KEL_adapterGetProcessID(void);
/** @return The chip count in the master's main application, otherwise 1. */
KEL_API unsigned KEL_adapterGetChipNum(void);
/** A place for a breakpoint: sees every message that is sent ("put:") or received ("get:"). @return 0. */
KEL_API int KEL_adapterPrintBuffer(const char *tag, const void *message, unsigned length);

/** Start-up step: in the main application of a product with several chips, opens the channels. Blocks until the other
 *  chips have opened theirs. */
KEL_API int KEL_adapterPreInit(void);
/** Start-up step: opens the master's channel to each slave. */
KEL_API int KEL_adapterMasterInit(unsigned chipIndex, unsigned chipCount);
/** Start-up step: opens a slave's channel to the master and starts to receive. */
KEL_API int KEL_adapterSlaveInit(unsigned chipIndex, unsigned chipCount);
/** Start-up step: starts the event server and attaches every module's handler. @return 0. */
KEL_API int KEL_adapterInit(void);
/** Shut-down step: undoes KEL_adapterInit(). @return 0. */
KEL_API int KEL_adapterDeinit(void);
/** Shut-down step: closes all channels. @return 0. */
KEL_API int KEL_adapterPreDeinit(void);
/** Shut-down step: closes the master's channels. @return 0. */
KEL_API int KEL_adapterMasterDeInit(void);
/** Shut-down step: closes a slave's channel. @return 0. */
KEL_API int KEL_adapterSlaveDeInit(void);

KEL_END_DECLS

#endif
