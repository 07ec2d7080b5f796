/** @file
 *  Video detectors, which no board has. */
#ifndef KEL_VIDEO_DETECTOR_H
#define KEL_VIDEO_DETECTOR_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Stores null in @p object. Thread-safe; does not block. @return 0, also for a null pointer. */
KEL_API int createVideoDetector(const void *desc, void **object);

KEL_END_DECLS

#endif
