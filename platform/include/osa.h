/** @file
 *  OSA, the operating-system abstraction that the host process supplies to libkel.
 *
 *  Unless stated otherwise a call gives 0 or OSA_EFAIL, and a time-out is in milliseconds. */
#ifndef OSA_H
#define OSA_H

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

#define OSA_EFAIL (-1)
#define OSA_TIMEOUT_FOREVER (-1)
#define OSA_TIMEOUT_NONE 0

/** The library's first call when it is loaded. */
int OSA_init(void);
/** The library's last call when it is unloaded. */
int OSA_deinit(void);

/** Writes one log line. The pairs of @p kind and @p level are 0 and 1 (error), 1 and 8 (warning), 2 and 2
 *  (information), 4 and 0 (debug). */
void OSA_logWrite(int kind, int level, const char *format, ...) __attribute__((format(printf, 3, 4)));

/** @name Threads
 *  @{ */
typedef struct OSA_Thread *OSA_ThrHandle;

enum { OSA_SCHED_OTHER = 0, OSA_SCHED_FIFO = 1, OSA_SCHED_RR = 2 };

typedef struct OSA_ThrAttrs {
    const char *name; /**< Of any length; may be null. */
    int policy;       /**< An OSA_SCHED_ value. A refused real-time policy falls back to OSA_SCHED_OTHER. */
    int priority;     /**< Clamped to the policy's range. */
} OSA_ThrAttrs;

/** Starts @p body on a new thread. With a null @p thread nobody joins it, and it cleans up after itself. */
int OSA_thrCreate(const OSA_ThrAttrs *attrs, int (*body)(void *), void *argument, OSA_ThrHandle *thread);
/** Waits for the body to return, and frees the handle. */
int OSA_thrJoin(OSA_ThrHandle thread);
/** Ends the thread the next time it blocks, waits for that, and frees the handle. The thread is not unwound, so it
 *  must hold no lock and own nothing where it blocks. */
int OSA_thrDelete(OSA_ThrHandle thread);
uint32_t OSA_thrGetTid(void);
int OSA_thrGetMinPri(int policy);
int OSA_thrGetMaxPri(int policy);
/** @} */

/** @name Tasks: threads that repeat a step or handle messages
 *  @{ */
typedef struct OSA_Task *OSA_TskHandle;

/** Exactly one of `step` and `handle` is set. */
typedef struct OSA_TskAttrs {
    OSA_ThrAttrs thread;
    int (*step)(void *argument);                                    /**< Run again and again. */
    int (*handle)(void *argument, uint32_t command, void *message); /**< Run for each message, in order. */
    void *argument;
    int stopped; /**< Non-zero: nothing runs before OSA_tskStart(). */
} OSA_TskAttrs;

int OSA_tskCreate(const OSA_TskAttrs *attrs, OSA_TskHandle *task);
/** Lets a task that was made stopped run. Does nothing to a running one. */
int OSA_tskStart(OSA_TskHandle task);
/** Queues a message. Blocks while 64 are waiting. */
int OSA_tskSendMsg(OSA_TskHandle task, uint32_t command, void *message);
/** Waits for the current step or message to end, and frees the task. */
int OSA_tskDelete(OSA_TskHandle task);
/** @} */

/** @name Bounded queues of pointers
 *  @{ */
typedef struct OSA_Queue *OSA_QueHandle;

int OSA_queCreate(uint32_t capacity, OSA_QueHandle *queue);
int OSA_queDelete(OSA_QueHandle queue);
int OSA_quePut(OSA_QueHandle queue, void *item, int timeout);
int OSA_queGet(OSA_QueHandle queue, void **item, int timeout);
/** @return The number of items in the queue. */
uint32_t OSA_queGetCount(OSA_QueHandle queue);
/** @} */

/** @name Semaphores and mutexes
 *  @{ */
typedef struct OSA_Semaphore *OSA_SemHandle;
typedef struct OSA_Mutex *OSA_MutexHandle;

int OSA_semCreate(uint32_t count, OSA_SemHandle *semaphore);
int OSA_semDelete(OSA_SemHandle semaphore);
int OSA_semPend(OSA_SemHandle semaphore, int timeout);
int OSA_semPost(OSA_SemHandle semaphore);
/** Posts unless a post is already waiting to be taken. */
int OSA_semPostIfZero(OSA_SemHandle semaphore);

int OSA_mutexCreate(OSA_MutexHandle *mutex);
int OSA_mutexDelete(OSA_MutexHandle mutex);
int OSA_mutexLock(OSA_MutexHandle mutex);
int OSA_mutexUnlock(OSA_MutexHandle mutex);
/** @} */

/** @name System V semaphores and shared memory
 *  @{ */
enum { OSA_IPC_CREATE = 1 /**< Make the object when it is absent. */ };

/** @return The key of an existing file and a project number, as ftok() makes it, or -1. */
int32_t OSA_ipcMakeKey(const char *path, int project);
/** Opens a set of one semaphore. Only the process that creates it sets @p value.
 *  @return The set's id, or -1. */
int OSA_ipcSemOpen(int32_t key, int value, int flags);
/** Forgets the set, which stays for the other processes. */
int OSA_ipcSemClose(int id);
/** Waits without limit. A lock is not undone when its process ends. */
int OSA_ipcSemLock(int id);
int OSA_ipcSemUnlock(int id);
/** @return The semaphore's value, or -1. */
int OSA_ipcSemGetVal(int id);
/** Attaches shared memory, which is zero when new. @return Its address, or null. */
void *OSA_ipcShmOpen(int32_t key, size_t size, int flags);
/** Detaches. The memory stays for the other processes. */
int OSA_ipcShmClose(void *address);
/** Marks the shared memory of @p key for removal once every process has detached it. @return 0, or OSA_EFAIL when
 *  there is none. */
int OSA_ipcShmRemove(int32_t key);
/** @} */

/** @name Unbuffered files
 *  @{ */
enum { OSA_FILE_READ = 0, OSA_FILE_WRITE = 1, OSA_FILE_READ_WRITE = 2, OSA_FILE_UPDATE = 4 };

/** Opens a file. OSA_FILE_READ_WRITE and OSA_FILE_UPDATE, both for reading and writing, create it when absent; no mode
 * truncates.
 *  @return A descriptor for read(), write(), lseek(), fsync(), fcntl() and close(), or -1. */
int OSA_fileOpen(const char *path, int mode);
/** @return 0 when the file exists and could be opened in that mode. */
int OSA_fileAccess(const char *path, int mode);
/** @} */

/** @name Time
 *  @{ */
int OSA_getTimeOfDay(struct timeval *now);
/** @return Milliseconds on a clock that is never set; wraps after 49 days. */
uint32_t OSA_getCurTimeInMsec(void);
/** @return The same clock, without the wrap. */
uint64_t OSA_getTimeOfJiffies(void);
/** Sleeps for the whole time, signals or not. */
void OSA_msleep(uint32_t milliseconds);
void OSA_usleep(uint32_t microseconds);
/** @} */

/** @name Memory. An alignment of 0 is that of malloc().
 *  @{ */
void *OSA_memUAllocAlign(size_t size, size_t alignment);
void *OSA_memUCallocAlign(size_t size, size_t alignment);
/** Takes null too. */
void OSA_memUFree(void *memory);
/** @} */

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
