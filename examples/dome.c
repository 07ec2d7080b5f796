/* Finds the serial port that leads to a speed dome's micro-controller, asks the controller for its version and prints
 * the answer. */
#include <kel/dome_ports.h>
#include <kel/serial_map.h>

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

int main(void)
{
    const int port = findPort(COM_FUNCTION_DOME);
    uint32_t commType = 0;
    if (port < 0 || COMM_getCommType((uint32_t)port, &commType) != 0) {
        fputs("This board has no port to a dome's micro-controller.\n", stderr);
        return 1;
    }
    printf("The dome's micro-controller is on port %d.\n", port);

    /* The port's description begins with its comm type. */
    const uint8_t description[4] = {(uint8_t)commType};
    SDCOM_obj *dome = NULL;
    if (SDCOM_open(&dome, description) != 0)
        return 1;

    static const char question[] = "ver\n";
    int status = 1;
    if (SDCOM_write(dome, question, (int)strlen(question)) == (int)strlen(question)) {
        printf("asked: %s", question);
        /* Reads do not wait, so the answer is polled for, for up to a second. */
        char answer[65] = {0};
        int count = 0;
        for (int tries = 0; tries < 100 && count == 0; ++tries) {
            count = SDCOM_read(dome, answer, (int)sizeof answer - 1);
            if (count == 0)
                usleep(10 * 1000);
        }
        if (count > 0) {
            printf("answered: %s", answer);
            status = 0;
        }
    }
    SDCOM_release(dome);
    return status;
}
