/* Moves the head of a speed dome through its pan-tilt object, and reads back where it points, how fast it can turn and
 * the version of the program that drives it. */
#include <kel/pan_tilt.h>

#include <stdio.h>

/* Hundredths of a degree, as the object counts them. */
static double degrees(int hundredths)
{
    return hundredths / 100.0;
}

int main(void)
{
    const PanTiltDesc desc = {.channel = 0};
    KEL_PanTiltObj *head = NULL;
    if (createPanTilt(&desc, &head) != 0) {
        fputs("This board has no pan-tilt head on channel 0.\n", stderr);
        return 1;
    }

    int status = 1;
    const PtMoveAbsParam move = {.PositionP = 9000, .PositionT = 1500, .SpeedP = 100, .SpeedT = 100};
    PtPosition position = {0};
    PtMaxSpeed speed = {0};
    char version[259] = {0};
    uint32_t length = 0;
    if (head->moveAbs(head, &move) != 0)
        fputs("The head did not move.\n", stderr);
    else if (head->getAbsPos(head, &position) != 0 || head->getMaxSpeed(head, &speed) != 0)
        fputs("The head did not say where it points.\n", stderr);
    else {
        printf("sent to: pan %.2f, tilt %.2f degrees\n", degrees(move.PositionP), degrees(move.PositionT));
        printf("points at: pan %.2f, tilt %.2f degrees\n", degrees(position.PositionP), degrees(position.PositionT));
        printf("turns at most: pan %.2f, tilt %.2f degrees a second; tilts from -%.2f to %.2f degrees\n",
               degrees((int)speed.SpeedP), degrees((int)speed.SpeedT), degrees(speed.NegativeAngle),
               degrees(speed.PositiveAngle));
        /* Only a head that a micro-controller drives has a version. */
        if (head->getPtzVersion && head->getPtzVersion(head, version, &length) == 0)
            printf("version: %s\n", version);
        status = 0;
    }
    head->release(head);
    return status;
}
