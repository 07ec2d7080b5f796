/* Creates the video input of channel 0, prints what its capabilities say of the exposure, and sets the exposure. */
#include <kel/video_config.h>
#include <kel/video_input.h>

#include <stdio.h>

int main(void)
{
    VideoInputDesc desc = {.channel = 0};
    VideoInput *input = NULL;
    if (createVideoInput(&desc, &input) != 0)
        return 1;

    VideoInCaps caps;
    if (!input->getCaps || input->getCaps(input, &caps) != 0) {
        puts("this channel does not tell its capabilities");
        input->release(input);
        return 1;
    }
    printf("channel 0: %ux%u, exposure capabilities %#x, parameter sets %s\n", caps.maxWidth, caps.maxHeight,
           caps.exposureCaps, caps.doubleExposure & 0x03 ? "two or more" : "one");
    if (!input->setExposure) {
        puts("this channel's exposure is not set through the library");
        input->release(input);
        return 0;
    }

    VideoInExposure exposure = {
        .mode = 1, .compensation = 50, .gainMin = 0, .gainMax = 80, .minTime = 0.1f, .maxTime = 40.0f};
    const int result = input->setExposure(input, &exposure);
    printf("set the exposure to at most %.1f ms and gain %u: %s\n", exposure.maxTime, exposure.gainMax,
           result == 0 ? "done" : "failed");
    input->release(input);
    return result == 0 ? 0 : 1;
}
