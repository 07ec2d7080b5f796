/** @file
 *  What kind of product stands behind a video channel. */
#ifndef KEL_CATEGORY_H
#define KEL_CATEGORY_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Gives the constant category name of the chip that serves a logical channel: "IPC" for an IP camera, "SD" for a speed
 *  dome, and so on; "Unknown" for a channel that does not exist. Thread-safe; does not block.
 *  @return 0, or -1 for a null pointer. */
KEL_API int System_getGateGoryByChn(unsigned channel, const char **pName);

KEL_END_DECLS

#endif
