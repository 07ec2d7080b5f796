/* Applies the general image options of a zoom camera's channel 0, then asks how wide it sees at its current zoom and
 * how far away along the ground a person is still recognisable. */
#include <kel/video_input.h>

#include <stdio.h>

int main(void)
{
    VideoInputDesc desc = {.channel = 0};
    VideoInputPair pair = {0};
    if (createVideoInputEx(&desc, &pair) != 0)
        return 1;
    VideoInput *input = pair.videoInput;
    VideoInputEx *inputEx = pair.videoInputEx;
    if (!input->setOptions || !inputEx->viewRange_getData) {
        puts("this channel takes no general options or has no view range");
        input->release(input);
        return 1;
    }

    /* The second parameter set, which the sensor keeps for snapshots, has options of its own. */
    const VideoInSnapshotOptions snapshot = {
        .minTime = 0.1f, .maxTime = 10.0f, .whiteBalance = 1, .gainMax = 60, .exposureMode = 1};
    VideoInOptions options = {
        .mirror = 1,
        .whiteBalance = 1,
        .minTime = 0.1f,
        .maxTime = 40.0f,
        .snapshot2 = &snapshot,
        .exposureMode = 1,
        .gainMax = 80,
        .irisPercent = 50,
    };
    const int applied = input->setOptions(input, &options);
    printf("general options: %s\n", applied == 0 ? "applied" : "failed");

    const ViewRangeParams params = {.width = 1920, .height = 1080, .cameraHeight = 300};
    ViewRangeData range;
    const int measured = inputEx->viewRange_getData(inputEx, &params, &range);
    if (measured == 0) {
        printf("view angles at the current zoom: %.2f degrees across, %.2f degrees down\n", range.horizontalAngle,
               range.verticalAngle);
        printf("a person is recognisable up to %.2f m along the ground from a camera %.1f m high\n",
               range.visibleDistance, params.cameraHeight / 100.0);
    } else {
        puts("the view range is not known: no lens table, or the motor did not answer");
    }
    input->release(input);
    return applied == 0 && measured == 0 ? 0 : 1;
}
