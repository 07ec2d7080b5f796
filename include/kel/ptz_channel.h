/** @file
 *  The PTZ command channel: commands for the program that drives a dome's micro-controller, and its answers.
 *
 *  The two sides meet in a ring of 32 slots in shared memory. A dome on a slave chip is reached through the adapter,
 *  and so only from the main application. Every call is thread-safe.
 *
 *  Unless a function says otherwise it gives 0 or -1 and logs its failures. A call on this chip's ring waits up to
 *  10 s for the ring's lock. A call for a slave chip waits for the adapter's answer, without limit for an open or a
 *  close and up to the record's timeoutMs for a send, and gives the adapter's failure code when that fails. */
#ifndef KEL_PTZ_CHANNEL_H
#define KEL_PTZ_CHANNEL_H

#include <kel/adapter.h>
#include <kel/api.h>

KEL_BEGIN_DECLS

/** What the PTZ-control side answers. */
typedef struct PtzCmdAnswer {
    uint8_t data[256];
    int32_t result; /**< 0 for success. */
} PtzCmdAnswer;

/** One command, with room for its answer. Clear it before filling it. */
typedef struct PtzCmdRecord {
    uint32_t command;      /**< The sending module's own code. */
    uint32_t answerWanted; /**< Non-zero: the sender waits for the answer. */
    int32_t timeoutMs;     /**< How long it waits. */
    uint32_t reserved0;
    uint8_t params[256];
    PtzCmdAnswer answer;
    uint8_t reserved1[116];
} PtzCmdRecord;

/** What to open. */
typedef struct ViscaCommDesc {
    /** Non-zero: the process's first open of the channel clears the shared block, even while others use it. The
     *  channel works only once some process has done so. */
    uint32_t createFlag;
    uint32_t channel; /**< The logical video channel; 0 to 9 on this chip. */
    uint32_t reserved[6];
} ViscaCommDesc;

/** An open channel. It stays the library's, and all users of a channel in a process get the same one. */
typedef struct ViscaCommHandle {
    uint32_t refCount;
    struct PtzCmdShm *block; /**< Null for a channel on a slave chip. */
    uint32_t chip;           /**< 0, or the slave chip that serves the channel. */
    uint32_t channel;
} ViscaCommHandle;

/** Opens a channel, on whichever chip it is. Waits for a slave chip without limit. */
KEL_API int KEL_commViscaInit(const ViscaCommDesc *pCreate, ViscaCommHandle **phComm);
/** Gives up one reference. @return 0, also before any open of the process; -1 for a null handle. */
KEL_API int KEL_commViscaDeInit(ViscaCommHandle *hComm);
/** Posts a command and, when it wants an answer, blocks until that stands in the record.
 *  @return 0; -1 when the ring is full, the answer has not come in time, or its result is not 0. */
KEL_API int KEL_commViscaSend(ViscaCommHandle *hComm, PtzCmdRecord *pCmdDetail);

/** For the PTZ-control side: takes the next command, without waiting for one.
 *  @return 0, or -1 when there is none or the next slot's command was withdrawn: call again. */
KEL_API int KEL_commViscaGet(ViscaCommHandle *hComm, PtzCmdRecord *pCmdDetail);
/** For the PTZ-control side: gives the record's answer to every taken command that has its code, and wakes their
 *  senders. @return 0, or -1 for a null argument or when the ring's lock is not had in time. */
KEL_API int KEL_commViscaAck(ViscaCommHandle *hComm, const PtzCmdRecord *pCmdDetail);

/** KEL_commViscaInit() for this chip's block, whatever the channel map says. */
KEL_API int KEL_commViscaInitLocal(const ViscaCommDesc *pCreate, ViscaCommHandle **phComm);
/** KEL_commViscaDeInit() for a channel on this chip. The last reference detaches the block. */
KEL_API int KEL_commViscaDeInitLocal(ViscaCommHandle *hComm);
/** KEL_commViscaSend() for a channel on this chip. @return 0, -1, or -2 when the answer has not come in time. */
KEL_API int KEL_commViscaSendLocal(ViscaCommHandle *hComm, PtzCmdRecord *pCmdDetail);

/** KEL_commViscaInit() for a channel on a slave chip, which opens its channel 0 with the create flag. */
KEL_API int KEL_commViscaInitAdapter(const ViscaCommDesc *pCreate, ViscaCommHandle **phComm);
/** KEL_commViscaDeInit() for a channel on a slave chip. */
KEL_API int KEL_commViscaDeInitAdapter(ViscaCommHandle *hComm);
/** KEL_commViscaSendLocal() on the handle's slave chip. Without an answer wanted, its result is not seen. */
KEL_API int KEL_commViscaSendAdapter(ViscaCommHandle *hComm, PtzCmdRecord *pCmdDetail);

/** Start-up step: on a slave chip, attaches KEL_VISCA_COMM_SlaveProc(). @return 0, or -1. */
KEL_API int VISCA_COMM_adapterInit(void);
/** Shut-down step: detaches it. @return 0, or -1. */
KEL_API int VISCA_COMM_adapterDeInit(void);
/** Runs a request of the master's on this chip's block, and blocks as the local call does. The local call's result
 *  travels in the reply. @return 0, or -1 for another module, a short payload or an unknown command. */
KEL_API int KEL_VISCA_COMM_SlaveProc(AdapterMsgHeader *message);

KEL_END_DECLS

#endif
