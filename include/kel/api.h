/** @file
 *  What every header of libkel builds on.
 *
 *  The library starts its modules when it is loaded and stops them when the process ends. A program does not call the
 *  functions marked as start-up or shut-down steps; they are not thread-safe. Unless a function says otherwise, it
 *  gives 0 on success and -1 on failure, and logs the reason. */
#ifndef KEL_API_H
#define KEL_API_H

#include <stddef.h>
#include <stdint.h>

/** Marks what the library exports. */
#define KEL_API __attribute__((visibility("default")))

/** @{ */
/** Open and close the C declarations of a header. */
#ifdef __cplusplus
#define KEL_BEGIN_DECLS extern "C" {
#define KEL_END_DECLS }
#else
#define KEL_BEGIN_DECLS
#define KEL_END_DECLS
#endif
/** @} */

/** @{ */
/** 64-bit fields of records. They align to 8 bytes on x86 too, as they do on ARM. */
typedef uint64_t KelUint64 __attribute__((aligned(8)));
typedef int64_t KelInt64 __attribute__((aligned(8)));
/** @} */

#endif
