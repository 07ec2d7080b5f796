/** @file
 *  The analogue telephone line of door stations, driven by the line module's driver on /dev/kemPstn.
 *
 *  Each operation is one command to the driver, which does the work and answers with a result word whose meaning is
 *  the driver's. The process has one line object, and every operation uses its descriptor; nothing takes a lock,
 *  since the driver serialises the commands. */
#ifndef KEL_PSTN_H
#define KEL_PSTN_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** What createPstn() reads. */
typedef struct PstnDesc {
    int32_t index; /**< The line, below getPstnChannelCount(). */
} PstnDesc;

/** The arguments of sendData and bellHangOn. */
typedef struct PstnData {
    uint32_t mode; /**< sendData: PSTN_SEND_MODE_0 or _1. bellHangOn: not read. */
    uint32_t argument1;
    uint32_t argument2;
} PstnData;

enum { PSTN_SEND_MODE_0 = 0, PSTN_SEND_MODE_1 = 1 };

/** The longest bell sound file name that the driver takes; a longer one is cut. */
enum { PSTN_BELL_NAME_SIZE = 64 };

typedef struct Pstn Pstn;

/** The line. Unless it says otherwise, an operation gives the driver's result word, or -1 when the driver refuses or
 *  an argument is null. */
struct Pstn {
    void *priv;
    /** Counts one more holder. @return 0, or -1. */
    int (*addRef)(Pstn *thiz);
    /** Drops a holder; the last closes the line and frees the object, so that the next create opens it again.
     *  @return 0, or -1. */
    int (*release)(Pstn *thiz);
    /** Seizes the line, with detection. */
    int (*connectWithDet)(Pstn *thiz);
    /** Sends data in the record's mode. @return -1 also for another mode, with nothing sent. */
    int (*sendData)(Pstn *thiz, const PstnData *data);
    /** Checks acknowledgement 0 or 1. @return -1 also for another. */
    int (*ackCheck)(Pstn *thiz, uint32_t which);
    /** Detects the line's state into @p state. @return 0, or -1. */
    int (*stateDet)(Pstn *thiz, uint32_t *state);
    /** Releases the line. */
    int (*disConnect)(Pstn *thiz);
    /** Starts ringing with the record's two arguments. */
    int (*bellHangOn)(Pstn *thiz, const PstnData *data);
    /** Hands the driver the bell's sound file, cut to PSTN_BELL_NAME_SIZE characters, and a value. */
    int (*sendBell)(Pstn *thiz, const char *fileName, uint32_t value);
    /** Stops ringing. */
    int (*bellHangUp)(Pstn *thiz);
    /** Raises or lowers the line. @return 0 when the driver's result is 0 or above, else -1. */
    int (*upDownPstn)(Pstn *thiz, uint32_t value);
    /** Sends an AT command of a non-zero @p type to the module. */
    int (*sendAT)(Pstn *thiz, uint32_t type, uint32_t argument);
    /** Switches the down-link port to 0 or 1. @return -1 also for another. */
    int (*switchDownLinkPort)(Pstn *thiz, uint32_t port);
};

/** The number of lines that the driver reports. @return 0, or -1 when the driver refuses. */
KEL_API int getPstnChannelCount(uint32_t *count);
/** Hands out the line's object; a second create gives the same object with one more reference.
 *  @param desc A PstnDesc.
 *  @return 0, or -1 for a null pointer, a line that the board lacks, or when the node does not open (then @p pstn
 *  becomes null). */
KEL_API int createPstn(const void *desc, Pstn **pstn);
/** Closes the line and frees its object, however many hold it. @p unused is not read. @return 0, or -1 for a null
 *  pointer. */
KEL_API int destroyPstn(const void *unused, Pstn **pstn);

KEL_END_DECLS

#endif
