// What the camera protocol's iris-limit and exposure commands look values up in: exported, so that a product can
// read them as the camera does.
#include "base/log.h"

#include <kel/lens_protocol.h>

#include <algorithm>

uint32_t gIrisTable[PROTOCOL_IRIS_STEPS] = {0,    3360, 3870, 4200, 4720, 5270, 5600, 5950, 6300,
                                            6600, 6800, 7000, 7200, 7400, 7550, 7700, 7900, 10000};

// Row 3's eighth entry breaks the row's falling order; products read the table as it stands, so it stays.
float gShutterFloatTable[PROTOCOL_SHUTTER_ROWS][PROTOCOL_SHUTTER_COLUMNS] = {
    {1000, 500,       333.3333f, 166.6667f, 83.33334f, 40,        20,        13.33333f,
     10,   8.272727f, 6.575758f, 4.575758f, 3.333333f, 2.272727f, 1.575758f, 1,
     0.8f, 0.571429f, 0.4f,      0.285714f, 0.166667f, 0.1f,      0.03f},
    {1000,      500, 250,      125, 66.66666f, 33.33333f, 16.66667f, 11.11111f, 10,        8,    5.555556f, 4,
     2.857143f, 2,   1.37931f, 1,   0.666667f, 0.5f,      0.333333f, 0.25f,     0.166667f, 0.1f, 0.03f},
    {2000,      1000, 500,      250, 133.3333f, 66.66666f, 33.33334f, 22.22222f, 20,        16,   11.11111f, 8,
     5.714286f, 4,    2.75862f, 2,   1.333334f, 1,         0.666666f, 0.5f,      0.333334f, 0.2f, 0.06f},
    {2000, 1000,      666.6667f, 333.3333f, 166.6667f, 80,        40,        13.33333f,
     20,   16.54545f, 13.15152f, 9.151516f, 6.666666f, 4.545454f, 3.151516f, 2,
     1.6f, 1.142858f, 0.8f,      0.571428f, 0.333334f, 0.2f,      0.06f},
};

float KEL_getExpFloatValue(uint32_t row, uint32_t column)
{
    return gShutterFloatTable[std::min<uint32_t>(row, PROTOCOL_SHUTTER_ROWS - 1)]
                             [std::min<uint32_t>(column, PROTOCOL_SHUTTER_COLUMNS - 1)];
}

int KEL_aeMode2AToVisca(uint32_t* mode)
{
    if (mode == nullptr)
        return KEL_FAIL("mode is NULL!\n");
    // The ISP's exposure modes as the camera numbers them.
    constexpr struct {
        uint32_t isp;
        uint32_t camera;
    } kModes[] = {{1, 8}, {2, 5}, {3, 4}};
    for (const auto& known : kModes) {
        if (*mode == known.isp) {
            *mode = known.camera;
            break;
        }
    }
    return 0;
}
