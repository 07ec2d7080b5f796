/** @file
 *  Configuration records that outlast a power cut or a full disk: each has a copy in /mnt/mtd/Config and one in
 *  /mnt/backup/Config. Every call is thread-safe and blocks for the files. Nothing guards them between processes. */
#ifndef KEL_CFG_FILE_H
#define KEL_CFG_FILE_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** An open record. */
typedef struct CfgFile *CfgFileHandle;

/** Opens or creates a record, and repairs a stale or damaged copy from the other. Succeeds when both are damaged. */
KEL_API int KEL_CfgFileOpen(const char *name, CfgFileHandle *handle);
/** Reads up to @p size bytes of a sound copy. The file's 128-byte trailer follows the data, so ask for no more than
 *  was written. @return The number of bytes, or -1. */
KEL_API int KEL_CfgFileRead(CfgFileHandle handle, void *buffer, int size);
/** Writes both copies, and flushes each when @p sync is 1. The last sound copy is never given up before a new one is
 *  complete. @return @p size when at least one copy is complete, otherwise -1. */
KEL_API int KEL_CfgFileWrite(CfgFileHandle handle, const void *buffer, int size, int sync);
/** Closes the record and frees the handle. */
KEL_API int KEL_CfgFileClose(CfgFileHandle handle);

/** A program calls this before the others. @return 0. */
KEL_API int KEL_CfgFileInit(void);
/** A program calls this after the others. @return 0. */
KEL_API int KEL_CfgFileDeinit(void);

KEL_END_DECLS

#endif
