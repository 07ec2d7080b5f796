/* Drives a motor PTZ head through its PTZ port, as a controller does: an absolute move, a preset stored where the move
 * ends, and location queries, printing every reply that the head sends back. */
#include <kel/comm_port.h>
#include <kel/serial_map.h>
#include <kel/video_input.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* The number of the port that serves the function, or -1. */
static int findPort(uint32_t function)
{
    for (uint32_t port = 0; port < MAX_COMM_NUM; ++port) {
        ComTtyInfo info;
        if (getComTtyInfo(&info, port) == 0 && info.function == function)
            return (int)port;
    }
    return -1;
}

/* The last byte of a frame is the low 8 bits of the sum of the others. */
static void sign(uint8_t *frame, size_t length)
{
    uint8_t sum = 0;
    for (size_t index = 0; index + 1 < length; ++index)
        sum = (uint8_t)(sum + frame[index]);
    frame[length - 1] = sum;
}

static void printBytes(const char *what, const uint8_t *bytes, int length)
{
    printf("%-9s", what);
    for (int index = 0; index < length; ++index)
        printf(" %02X", bytes[index]);
    printf("\n");
}

/* Prints each reply that waits; gives the motion byte of the last location reply, or -1 when none came. */
static int printReplies(CommPort *port)
{
    int motion = -1;
    uint8_t reply[12];
    int length;
    while ((length = port->read(port, reply, (int)sizeof reply)) > 0) {
        if (length == 9 && reply[0] == 0x3A) {
            printBytes("done", reply, length);
        } else if (length == 12 && reply[2] == 0x0A) {
            printBytes("preset", reply, length);
            printf("          preset %u %s\n", reply[9], reply[10] ? "stored" : "deleted");
        } else if (length == 12 && reply[2] == 0x09) {
            const int pan = (int16_t)(reply[4] << 8 | reply[5]);
            const int tilt = (int16_t)(reply[6] << 8 | reply[7]);
            printBytes("location", reply, length);
            printf("          pan %d.%d, tilt %d.%d degrees, zoom %ux, %s\n", pan / 10, pan % 10, tilt / 10,
                   tilt < 0 ? -tilt % 10 : tilt % 10, reply[8], reply[9] ? "moving" : "at rest");
            motion = reply[9];
        } else {
            printBytes("reply", reply, length);
        }
    }
    return motion;
}

static int send(CommPort *port, const char *what, uint8_t *frame, size_t length)
{
    sign(frame, length);
    printBytes(what, frame, (int)length);
    return port->write(port, frame, (int)length) == (int)length ? 0 : -1;
}

int main(void)
{
    /* The head's lens messages go through channel 0's video input, which the application makes first. */
    VideoInputDesc videoDesc = {0};
    VideoInput *videoInput = NULL;
    const int number = findPort(COM_FUNCTION_PTZ);
    if (createVideoInput(&videoDesc, &videoInput) != 0 || number < 0) {
        fputs("This board has no motor PTZ.\n", stderr);
        return 1;
    }
    const CommPortDesc desc = {.port = (uint32_t)number};
    CommPort *port = NULL;
    if (createCommPort(&desc, &port) != 0 || port->open(port) != 0) {
        fputs("The PTZ port does not open.\n", stderr);
        return 1;
    }
    printf("The motor PTZ is on port %d.\n", number);

    /* To pan 90.0 and tilt 30.0 degrees at speed 64 on both axes. */
    uint8_t moveTo[15] = {0x3F, 0x01, 0x08, 15, 0x03, 0x84, 0x00, 64, 0x01, 0x2C, 0x00, 64, 0x00, 0x00, 0x00};
    uint8_t where[5] = {0x3F, 0x01, 0x09, 5, 0x00};
    uint8_t store[6] = {0xA5, 0x01, 0x81, 0x00, 0x01, 0x00};
    int status = send(port, "move", moveTo, sizeof moveTo);
    printReplies(port);
    /* The head reports its place while it turns; once at rest, it sends "done". */
    for (int tries = 0; status == 0 && tries < 40; ++tries) {
        status = send(port, "where", where, sizeof where);
        if (printReplies(port) == 0)
            break;
        usleep(500 * 1000);
    }
    sleep(2);
    printReplies(port);
    if (status == 0)
        status = send(port, "store", store, sizeof store);
    printReplies(port);
    port->close(port);
    return status == 0 ? 0 : 1;
}
