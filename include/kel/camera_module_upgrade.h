/** @file
 *  Upgrades of a dome's camera module, and of the PTZ module of the JQ family, over the serial port that joins it to
 *  the main board.
 *
 *  The caller prepares the upgrade with the module's open port, then writes the image in chunks of at most
 *  AUF_getCaps() bytes. The chunks are collected into frames; the chunk that completes the image has its check
 *  verified and then drives the whole exchange with the module's boot loader (update command, type, erase, the
 *  frames, end command), so that call blocks for as long as the module takes, up to minutes. An image whose check
 *  fails is never sent.
 *
 *  The module speaks in 8-character tokens that begin with '~'. The process has one upgrade at a time: the state below
 *  is shared and unguarded, and the caller serialises its calls. */
#ifndef KEL_CAMERA_MODULE_UPGRADE_H
#define KEL_CAMERA_MODULE_UPGRADE_H

#include <kel/api.h>
#include <kel/comm_port.h>

KEL_BEGIN_DECLS

enum {
    AUF_TOKEN_SIZE = 8,
    AUF_MAX_CHUNK = 0x10000, /**< The largest chunk that AUF_runUartUpgrade() takes. */
    AUF_MAX_IMAGE = 0x40000, /**< The most image bytes after the magic. */
    AUF_FRAME_DATA = 1024,   /**< Image bytes in a common frame, and the module's sector size. */
    AUF_JQ_FRAME_DATA = 4096 /**< Image bytes in a JQ frame. */
};

/** What an image says of itself: its bytes 8 to 35, little-endian. */
typedef struct AufImageInfo {
    char type[AUF_TOKEN_SIZE]; /**< The type token, such as "~MNBBOOT"; "~UPTYP18" is a JQ image. */
    uint32_t baseAddress;      /**< Where the module stores the code. */
    uint32_t sectorSize;       /**< AUF_FRAME_DATA. */
    uint32_t codeLength;       /**< Bytes of code after the header, 1 to AUF_MAX_IMAGE. */
    uint32_t totalLength;      /**< Image bytes after the magic, at most AUF_MAX_IMAGE. */
    uint32_t crc;              /**< The image's check (see AUF_runUartUpgrade()). */
} AufImageInfo;

/** The first 36 bytes of an image. */
typedef struct AufImageHeader {
    char magic[8]; /**< "QX-UPMCU" */
    AufImageInfo info;
} AufImageHeader;

/** A common data frame: 1030 bytes. */
typedef struct AufFrame {
    uint8_t start;      /**< ':' */
    uint8_t address[3]; /**< Low byte first. */
    uint8_t data[AUF_FRAME_DATA];
    uint8_t sum[2]; /**< The 16-bit sum of the bytes before it, low byte first. */
} AufFrame;

/** A JQ data frame: 4107 bytes. */
typedef struct AufJqFrame {
    uint8_t start;                   /**< 's' */
    uint8_t lastFrame;               /**< 1 for the image's last frame. */
    uint8_t address[4];              /**< Big-endian. */
    uint8_t length[2];               /**< 0x10 0x00, whatever the frame carries. */
    uint8_t data[AUF_JQ_FRAME_DATA]; /**< 0xFF after the frame's own bytes. */
    uint8_t sum[3];                  /**< The sum of the bytes from lastFrame to the end of data, big-endian. */
} AufJqFrame;

/** The image in progress, from its first chunk to the end of its upgrade. */
typedef struct AUF_ugParam {
    AufFrame frame;      /**< The common feeder collects a frame of the image in its data, then builds each
                              outgoing frame here. */
    uint32_t tmpDataLen; /**< Bytes of the frame being collected. */
    uint8_t *FrameData;  /**< frameCount frames of frameSize bytes. */
    uint32_t frameCount;
    uint32_t frameSize; /**< AUF_FRAME_DATA, or AUF_JQ_FRAME_DATA for a JQ image. */
    uint32_t framesCollected;
    uint32_t lastFrameSize; /**< Bytes of code in the last frame. */
    AufImageInfo header;
    uint32_t crc;                      /**< The running value of the image's check. */
    char successToken[AUF_TOKEN_SIZE]; /**< The module's answer to the end command when it took the image. */
    char failureToken[AUF_TOKEN_SIZE]; /**< Its answer when it did not. */
} AUF_ugParam;

/** Values of AufUpgradeState::stepFlag. */
enum {
    AUF_STEP_PREPARED = 0, /**< No image yet. */
    AUF_STEP_HEADER = 1,   /**< An image's header is taken; its chunks are being collected. */
    AUF_STEP_SENDING = 2,  /**< The image is whole and good; its frames are going to the module. */
    AUF_STEP_DONE = 3,     /**< The module took the image; further chunks give 0 until the next preparation. */
    AUF_STEP_FAILED = 4    /**< The upgrade failed; further chunks give -1 until the next preparation. */
};

/** The process's one camera-module upgrade. */
typedef struct AufUpgradeState {
    uint32_t reserved;
    CommPort *port;         /**< The module's port, from the preparation; null before. */
    uint32_t stepFlag;      /**< An AUF_STEP_ value. */
    AUF_ugParam *pAufParam; /**< The image in progress, or null. */
} AufUpgradeState;

/** The process's one camera-module upgrade. */
KEL_API extern AufUpgradeState gCommUpMcu;

/** Prepares an upgrade over @p port, which the caller has opened: when the main application runs on a product other
 *  than a traffic camera, asks it to let go of the serial line of each speed-dome camera module (up to 10 s each).
 *  Discards an image in progress. @return 0; -1 when the process list cannot be had or a module keeps its line. */
KEL_API int AUF_runUartPrepare(CommPort *port);
/** As AUF_runUartPrepare(); a @p changeBaud of 1 lets a "~MNBAPPL" upgrade switch module and port to 115200 baud.
 *  The setting stays for the process. */
KEL_API int AUF_runUartPrepareSpecial(CommPort *port, uint32_t changeBaud);
/** @return The largest chunk, AUF_MAX_CHUNK. */
KEL_API int AUF_getCaps(void);

/** Takes the next chunk of the image. The image's type chooses the feeder: the JQ one for "~UPTYP18", the common one
 *  otherwise. @p address is only logged.
 *
 *  The first chunk holds at least the 36-byte header. The check is the reflected CRC-32 of crc32_table with the
 *  register starting at 0 and no final complement, over the header's bytes 8 to 35 with the CRC field zero, then the
 *  frames as the module gets them: the code, and after it 0xFF (common) or 0 (JQ) to the end of the last frame.
 *  @return 0 for a chunk taken, or any chunk after a successful upgrade; -1 for a null chunk, a length below 0 or above
 *  AUF_MAX_CHUNK, no preparation, a bad header, a bad check, a module that fails or falls silent, or any chunk after
 *  a failure until the next preparation. */
KEL_API int AUF_runUartUpgrade(uint32_t address, const void *data, int length);
/** The feeder of 1024-byte frames. As AUF_runUartUpgrade(). */
KEL_API int AUF_Common_runUartUpgrade(uint32_t address, const void *data, int length);
/** The feeder of 4096-byte frames. As AUF_runUartUpgrade(). */
KEL_API int AUF_JQ_runUartUpgrade(uint32_t address, const void *data, int length);
/** Takes the header from the first chunk into gCommUpMcu.pAufParam, which must exist, and allocates the frames.
 *  @return 0; -1 for a chunk shorter than 36 bytes, a wrong magic, a sector size other than 1024, a code length of 0
 *  or above AUF_MAX_IMAGE, a total length above AUF_MAX_IMAGE, or short memory. */
KEL_API int AUF_phaseHead(const void *data, int length);

/** Asks the module for its version, three times at most, 2 s apart: 16 bytes of text, not terminated, into
 *  @p version, and 16 into @p length. @p moduleType goes into the query as it is. Waits up to about 2 minutes for a
 *  silent module. @return 0; -1 for a null pointer, no port, no answer or a wrong sum. */
KEL_API int AUF_getVersionCmd(uint8_t moduleType, char *version, uint32_t *length);
/** Switches module and port to @p baudRate (1200 to 115200), when the preparation allowed it; otherwise does nothing.
 *  @return 0; -1 with no image in progress, no port, a rate that the module lacks, a refused setting or no answer. */
KEL_API int AUF_changeBaudCmd(int baudRate);
/** Brings the module into its boot loader (up to 25 s), announces the image's type and erases its sectors (but for a
 *  JQ image); stores the type's end answers in gCommUpMcu.pAufParam. An unknown type fails the upgrade.
 *  @return 0, or -1. */
KEL_API int AUF_sendUgCmd(const AufImageInfo *info);
/** Sends the end command and waits about 1 s for the module's verdict. @return 0 when it took the image, or -1. */
KEL_API int AUF_sendEndCmd(void);
/** Fills in the head and sum of a JQ frame whose data is in place. @return 0, or -1 for a null frame. */
KEL_API int AUF_JQ_addHead(AufJqFrame *frame, uint32_t address, uint8_t lastFrame);
/** Sends one JQ frame of @p length bytes (0 to 4096) at the next write address of the upgrade, five tries at most;
 *  @p address is not read. @return 0 when the module confirms it, or -1. */
KEL_API int AUF_JQ_sendFrame(const void *data, uint32_t address, int length, uint8_t lastFrame);

KEL_END_DECLS

#endif
