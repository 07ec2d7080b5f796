/* Applies the general image options of a traffic camera's channel 0, then prints the status that the library copies
 * once a second from the block that the ISP publishes: the same record for every channel. */
#include <kel/video_input.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(void)
{
    VideoInputDesc desc = {.channel = 0};
    VideoInput *input = NULL;
    if (createVideoInput(&desc, &input) != 0)
        return 1;
    if (!input->setOptions || !input->getStatus) {
        puts("this channel takes no general options or has no status");
        input->release(input);
        return 1;
    }

    VideoInOptions options = {
        .whiteBalance = 1,
        .minTime = 0.1f,
        .maxTime = 40.0f,
        .exposureMode = 1,
        .gainMax = 80,
    };
    const int applied = input->setOptions(input, &options);
    printf("general options: %s\n", applied == 0 ? "applied" : "failed");

    /* The status thread copies the block a second after it has attached it. */
    sleep(2);
    VideoInStatus status;
    memset(&status, 0, sizeof status);
    const int read = input->getStatus(input, &status);
    if (read == 0) {
        float time;
        memcpy(&time, status.block + 4, sizeof time);
        printf("status: byte 0 = %u, the time at byte 4 = %.3f\n", status.block[0], time);
        printf("status bytes:");
        for (size_t at = 0; at < 16; ++at)
            printf(" %02x", status.block[at]);
        printf("\n");
    } else {
        puts("the status could not be read");
    }
    input->release(input);
    return applied == 0 && read == 0 ? 0 : 1;
}
