/** @file
 *  The link to the lens micro-controller on its serial port (the port map's lens-MCU entry), at 115200 baud, 8N1.
 *
 *  A frame is 0xAA 0x10, a sequence number, the payload length + 2, the command code, the payload, the low byte of
 *  the sum of all bytes before it, and 0x55. Requests carry sequence 1 to 254 in turn, and an answer carries its
 *  request's; the controller's own frames carry 0. Each process that opens the link runs a receive thread
 *  ("kel_lenRecvData_thr") that hands answers to their senders and the controller's own frames to their readers.
 *
 *  Any process may take the link's lock (KEL_commlenSemLock()): while it is held, every process's writes send nothing
 *  and give 0, and their receive threads pause. Every call is thread-safe. */
#ifndef KEL_LENS_LINK_H
#define KEL_LENS_LINK_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The longest payload of a frame, and the room of CommLenMsg::payload. */
enum { COMMLEN_MAX_PAYLOAD = 253, COMMLEN_PAYLOAD_ROOM = 258 };
/** The command codes whose own frames KEL_commlenRead() waits for: 0 to COMMLEN_READ_CODES - 1. */
enum { COMMLEN_READ_CODES = 5 };

/** A command, or a frame received. */
typedef struct CommLenMsg {
    uint8_t commandCode;
    uint8_t length; /**< Of the payload, at most COMMLEN_MAX_PAYLOAD. */
    uint8_t payload[COMMLEN_PAYLOAD_ROOM];
    uint32_t timeoutMs;    /**< How long a write waits for the answer. */
    uint32_t answerWanted; /**< Not 0: the write waits for the answer. */
} CommLenMsg;

/** The process's link; its address is the handle. */
typedef struct CommLenObj CommLenObj;
/** The process's one link. */
KEL_API extern CommLenObj commObj;

/** Start-up step: finds the port and makes the link's record. 0 also on a board without the link. */
KEL_API int KEL_commlenInit(void);
/** Shut-down step: stops the receive thread. */
KEL_API int KEL_commlenDeinit(void);

/** Opens the link on its first call in the process and gives its handle. @p unused is not read.
 *  @return 0; -1 when the board has no link or its port cannot be opened (a later call tries again), or the error
 *          of the receive thread that could not start. */
KEL_API int KEL_commlenCreate(void *unused, void **handle);
/** Sends a command. With answerWanted set, waits up to the time-out; the answer's code, length and payload then
 *  replace those of @p msg, which still holds the request when none came.
 *  @return 0, also when no answer came or the link is paused; -1 for a bad handle or a payload that is too long. */
KEL_API int KEL_commlenWrite(void *handle, CommLenMsg *msg);
/** Waits up to 2000 ms for the next frame that the controller sends on its own with @p msg's command code (0 to 4),
 *  and copies it into @p msg. @return 0, or the failed wait's result; -1 for a bad handle or code. */
KEL_API int KEL_commlenRead(void *handle, CommLenMsg *msg);
/** Pauses the link for every process. Blocks until the lock is free. @return The lock's result. */
KEL_API int KEL_commlenSemLock(void);
/** Lets the link go on. @return The lock's result. */
KEL_API int KEL_commlenSemUnlock(void);

KEL_END_DECLS

#endif
