/** @file
 *  A connection to a power or battery micro-controller on a plain serial port of an IP camera: the port is found in
 *  the map, opened at 9600 baud, 8 data bits, no parity and one stop bit, and a thread runs the caller's receive
 *  function. The frames on the wire are the caller's.
 *
 *  The caller owns the context and keeps it for the connection's life. Its receive function reads from the port under
 *  the context's mutex, which exists before the thread starts; the caller's other threads take it to read what the
 *  function stored.
 *
 *  The calls take no lock of their own: one thread at a time works on a connection, beside its receive thread. A send
 *  blocks as the port's write does, and the end of the thread waits until the receive function blocks. */
#ifndef KEL_MCU_CONNECTION_H
#define KEL_MCU_CONNECTION_H

#include <kel/api.h>
#include <kel/comm_port.h>

KEL_BEGIN_DECLS

struct OSA_Mutex;
struct OSA_Thread;

/** The state of one connection. Zero it before the first call. */
typedef struct ComMcuConn {
    uint32_t port;             /**< The port number found in the map. */
    CommPort *commPort;        /**< Stays allocated after the close. */
    struct OSA_Mutex *mutex;   /**< For the receive function and its readers. */
    struct OSA_Thread *thread; /**< The receive thread, or null. */
} ComMcuConn;

/** The caller's receive function: it gets the context, and runs on "kel_commRecvData_thr". */
typedef int (*ComMcuReceiver)(void *conn);

/** Finds the port: port 1, for the micro-controller, on an IP camera. @return 0 with the port stored, or -1. */
KEL_API int COM_SearchCommConnectMCU(ComMcuConn *conn);
/** Finds the port, makes its object and opens it at 9600 baud, 8N1. */
KEL_API int COM_OpenConnectToMCU(ComMcuConn *conn);
/** Closes the port. The object stays. */
KEL_API int COM_CloseConnectToMCU(ComMcuConn *conn);
/** Writes the bytes, then discards what has not left yet. @return 0, or -1 when not every byte was written. */
KEL_API int COM_SendCommand(ComMcuConn *conn, const void *bytes, int count);
/** Starts the receive thread at the lowest priority. @return The thread creator's result. */
KEL_API int CreateReadCommDataThread(ComMcuConn *conn, ComMcuReceiver receiver);
/** Creates the mutex, then starts the receive thread. */
KEL_API int COM_CreateThreadAndMutex(ComMcuConn *conn, ComMcuReceiver receiver);
/** Ends the receive thread the next time it blocks, and waits for that. @return The thread delete's result. */
KEL_API int DeleteReadCommDataThread(ComMcuConn *conn);
/** Ends the thread, then deletes the mutex. */
KEL_API int COM_DeleteThreadAndMutex(ComMcuConn *conn);
/** Opens the connection, starts the receiver, waits 200 ms for it to run, and sends the command. */
KEL_API int KEL_comCommunicationWithMCU(ComMcuConn *conn, ComMcuReceiver receiver, const void *bytes, int count);
/** Ends the receiver and closes the connection. */
KEL_API int KEL_comShutdownCommunicationWithMCU(ComMcuConn *conn);

KEL_END_DECLS

#endif
