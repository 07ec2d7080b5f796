// What the motor PTZ's tests share: the motor dome with its video input, and the object made on it.
#pragma once

#include "sim/motion/ptz_boards.h"
#include "tests/test.h"

#include <kel/motor_ptz.h>
#include <kel/video_input.h>

inline constexpr char kPresetFile[] = "/mnt/mtd/Config/PresetFile";
inline constexpr char kPresetExFile[] = "/mnt/mtd/Config/PresetExFile";

/// Channel 0's video input, which the head's lens messages go through, as the application makes it first.
inline VideoInput* makeVideoInput()
{
    VideoInputDesc desc{};
    VideoInput* input = nullptr;
    EXPECT_EQ(createVideoInput(&desc, &input), 0);
    return input;
}

/// The video input and the motor PTZ object, made on a booted board.
inline PtzHandle createPtz()
{
    makeVideoInput();
    const PtzDesc desc{};
    PtzHandle handle = nullptr;
    EXPECT_EQ(KEL_ptzCreate(&desc, &handle), 0);
    return handle;
}

/// The next reply, read whole; empty when none waits.
inline Bytes readReply(PtzHandle handle)
{
    uint8_t buffer[PTZ_REPLY_MAX_LEN]{};
    PtzData data{buffer, sizeof buffer};
    if (KEL_ptzRead(handle, &data) != 0)
        return {};
    return Bytes(buffer, buffer + data.len);
}

/// The 16 bytes of a preset record.
inline Bytes presetRecord(uint32_t pan, uint32_t tilt, uint32_t valid = 1, uint32_t dzoompos = 100)
{
    return words({pan, tilt, valid, dzoompos});
}
