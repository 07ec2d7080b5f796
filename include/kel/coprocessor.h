/** @file
 *  The version and state of the coprocessor that some products carry. Every call is thread-safe. The state lives in
 *  a file of /var/tmp that the chip's processes share, and its calls block only for that file; the writer takes the
 *  file's record lock without waiting for it, and writes even when another process holds it. */
#ifndef KEL_COPROCESSOR_H
#define KEL_COPROCESSOR_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** What start-up found out. */
typedef struct CoprocInfo {
    uint32_t present;
    char chipVersion[16];
    char softVersion[64];
    uint32_t versionMatches; /**< 1 when the installed software is the one that the firmware expects. */
} CoprocInfo;

/** Limits and special values of CoprocState. */
enum { COPROC_RUN_UPGRADE = 4 /**< The highest run state: reports an upgrade. */, COPROC_UPGRADE_MAX = 7 };

/** The state that the chip's processes share. */
typedef struct CoprocState {
    uint32_t run;
    uint32_t upgrade;
    uint32_t upgradeDetail;
    uint8_t reserved[52];
} CoprocState;

/** Describes the coprocessor; without one, only clears `present`. A chip version of 16 characters or more does not
 *  fit and is given empty. @return 0, or -1 for a null pointer. */
KEL_API int KEL_coprocGetInfo(CoprocInfo *info);
/** Reads the shared state. @return 0, or -1, also without a coprocessor. */
KEL_API int KEL_coprocGetState(CoprocState *state);
/** Stores the run state or, when that is COPROC_RUN_UPGRADE, the two upgrade words in its place.
 *  @return 0, or -1, also without a coprocessor. */
KEL_API int KEL_coprocSetState(const CoprocState *state);

/** Start-up step: compares the installed version with the expected one. */
KEL_API int KEL_coprocInit(void);
/** Shut-down step. @return 0. */
KEL_API int KEL_coprocDeinit(void);

KEL_END_DECLS

#endif
