/** @file
 *  Small services without a module of their own. All are thread-safe and none blocks: getpid_info() reads only
 *  /proc. */
#ifndef KEL_UTILITY_H
#define KEL_UTILITY_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The memory functions that the library lends to a program's own components. */
typedef struct CustomMemoryOperator {
    /** Allocates @p size bytes with malloc()'s alignment through the platform. @return the memory, or null. */
    void *(*alloc)(size_t size);
    /** Frees what alloc gave; null is allowed. */
    void (*free)(void *memory);
    /** memcpy_neon(). @return @p destination. */
    void *(*copy)(void *destination, const void *source, size_t count);
    /** memcmp(). @return below, equal to or above 0. */
    int (*compare)(const void *a, const void *b, size_t count);
    void *reserved[4];
} CustomMemoryOperator;

/** Fills the table. @return 0, or -1 for a null pointer. */
KEL_API int getCustomMemoryOperator(CustomMemoryOperator *pOpt);

/** Copies as memcpy() does. @return @p destination. */
KEL_API void *memcpy_neon(void *destination, const void *source, size_t count);

/** What the kernel tells about a process. */
typedef struct ProcStatInfo {
    uint32_t groupId;
    uint32_t parentId;
    char command[32]; /**< With its parentheses. */
    char state;
} ProcStatInfo;

/** Describes the ancestor of @p pid that is @p depth generations up, or the oldest one there is.
 *  @return 0, also for a negative depth, which fills nothing; -1 when a process cannot be read. */
KEL_API int getpid_info(unsigned pid, ProcStatInfo *info, int depth);

/** The hook for reloading a folder of saved files. No board needs it. @return 0. */
KEL_API int reload_files_cramfs(const char *source, const char *target, int flag);

KEL_END_DECLS

#endif
