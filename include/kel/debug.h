/** @file
 *  The debug server, through which a tool runs named commands inside the process that owns the hardware, and the debug
 *  text that is shown on the video.
 *
 *  A command belongs to one of the modules "encDebug", "viscaDebug", "audioDebug", "ivfDebug", "afDebug", "zqvDebug"
 *  and "lenDebug". Starting and stopping the server are not thread-safe; the other calls are. No call waits longer than
 *  3 seconds for a lock. */
#ifndef KEL_DEBUG_H
#define KEL_DEBUG_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Runs on the server's task with the client's text. @return 0 on success. */
typedef int (*DbgCmdHandler)(char *text);

/** Starts the device's one server. @return 0, or -1, also when any process has started one since the last boot. */
KEL_API int KEL_dbgSrvInit(void);
/** Stops the server and forgets its commands and the debug text.
 *  @return 0, or -1 when a client stays attached or a command runs for 3 seconds. */
KEL_API int KEL_dbgSvrDeinit(void);
/** Adds a command. Name and help are copied. @return The module's number of commands, at most 64; 0 on failure. */
KEL_API int KEL_dbgSrvRegisterCmd(const char *module, const char *name, const char *help, DbgCmdHandler handler);
/** Asks the server, from any process, to run the command with this name, or the only one whose name contains it.
 *  Otherwise the server logs a list. Does not wait. @return 0, also when ten are waiting and this one is dropped. */
KEL_API int KEL_dbgClientSendMsg(const char *module, const char *text);
/** Logs the server's state. */
KEL_API void KEL_dbgDump(void);

enum { DBG_OSD_LINES = 16, DBG_OSD_LINE_SIZE = 32 };

/** The debug text. It exists while the server runs, in the server's process. */
typedef struct DbgOsdDispInfo {
    uint32_t enable;
    uint32_t validMask; /**< Bit n is set when line n holds text. */
    char lines[DBG_OSD_LINES][DBG_OSD_LINE_SIZE];
} DbgOsdDispInfo;

/** Allows or forbids printing. It starts out forbidden. */
KEL_API int KEL_dbgOsdDispEnable(uint32_t enable);
/** Replaces a line with as much of the text as fits. */
KEL_API int KEL_dbgOsdDispPrint(uint32_t line, const char *format, ...) __attribute__((format(printf, 2, 3)));
/** Empties a line, also while printing is forbidden. */
KEL_API int KEL_dbgOsdDispClear(uint32_t line);
/** Copies the text. */
KEL_API int KEL_dbgGetOsdDispInfo(DbgOsdDispInfo *info);

KEL_END_DECLS

#endif
