#include "base/log.h"

#include <kel/video_detector.h>

int createVideoDetector(const void* desc, void** object)
{
    if (!desc || !object)
        KEL_ERROR("para:pAdcDesc or pHadc is NULL\n");
    if (object)
        *object = nullptr;
    return 0;
}
