/** @file
 *  The USB fingerprint module BR6211, behind the fingerprint object.
 *
 *  The module enumerates as a SCSI generic device of peripheral type 5. Every exchange is one vendor command with a
 *  6-byte command block: 86 00 00 00 00 00 carries a request packet to the module, 85 00 00 00 00 00 fetches its
 *  answer. A packet is EF 02, eight bytes FF, two bytes 0, the command code, 1, the payload's length, the payload and
 *  a CRC-16/XMODEM over all that goes before it, every field little-endian.
 *
 *  createFingerPrintBR6211() opens the module, reads its parameter table and starts a keep-alive thread, which
 *  switches the module's power off and on every 30 s while the module reports the version that vernum names. The
 *  object's last release stops that thread and closes the module. Every talk with the module runs under one module
 *  lock; collect and read let it go between their polls, so that stopOperation can make them give up.
 *
 *  The functions below work on the module's records and are not thread-safe on their own: the object's slots call
 *  them under the module lock. */
#ifndef KEL_FINGERPRINT_USB_H
#define KEL_FINGERPRINT_USB_H

#include <kel/fingerprint.h>

KEL_BEGIN_DECLS

struct sg_io_hdr;

/** The module's open state: its SCSI generic descriptor, buffers and parameter table. The library's own. */
typedef struct BRxAlgDevice BRxAlgDevice;
typedef struct FingerUsbDevice FingerUsbDevice;

/** The module's operations (the DeviceObject shape): word 0 holds the open module's BRxAlgDevice, null while it is
 *  closed; each operation takes gFingerDev first. Results as those of the object's slots. */
typedef struct FingerUsbOps {
    BRxAlgDevice *priv;
    /** Opens the module and reads its parameter table; 0 when it is open already. */
    int (*open)(FingerUsbDevice *device);
    /** Closes it and frees its buffers. */
    int (*close)(FingerUsbDevice *device);
    /** Switches its power off and on, and opens it again. */
    int (*reset)(FingerUsbDevice *device);
    /** Waits up to 10 s for a finger, and builds its feature into @p buffer. */
    int (*collect)(FingerUsbDevice *device, uint32_t buffer);
    /** Merges the collected features. */
    int (*compose)(FingerUsbDevice *device);
    /** Stores the merged template; -2 when the module holds the finger already, whose index comes back. */
    int (*insert)(FingerUsbDevice *device, FingerRecord *record);
    /** Removes one template. */
    int (*remove)(FingerUsbDevice *device, int32_t index);
    /** Removes every template. */
    int (*removeAll)(FingerUsbDevice *device);
    /** Copies a stored template; 810, the bytes copied. */
    int (*find)(FingerUsbDevice *device, int32_t index, uint32_t length, void *buffer);
    /** The templates the module can hold. */
    int (*getCapacity)(FingerUsbDevice *device, uint32_t *capacity);
    /** Fails: the module keeps no count. */
    int (*getSize)(FingerUsbDevice *device, uint32_t *size);
    /** Waits without end for a finger, and gives the index of the stored one that it matches. */
    int (*read)(FingerUsbDevice *device, FingerRecord *record);
    /** Downloads a template. */
    int (*insertData)(FingerUsbDevice *device, FingerRecord *record);
    /** 0 with a finger on the sensor, whose image it keeps; -2 without. */
    int (*isFingerPresent)(FingerUsbDevice *device);
    /** Makes a waiting collect give up. */
    int (*stopOperation)(FingerUsbDevice *device);
    /** Reads the parameter table again, and gives the name, version and serial number. */
    int (*getDevinfo)(FingerUsbDevice *device, FingerModuleInfo *info);
    /** The last image, 256 x 288 bytes. */
    int (*getFingerImage)(FingerUsbDevice *device, void *buffer, uint32_t length);
    /** The image's size. */
    int (*getImageFormat)(FingerUsbDevice *device, FingerImageFormat *format);
    /** Copies the feature of buffer 1; -2 for a short buffer. */
    int (*getChar)(FingerUsbDevice *device, uint32_t length, void *buffer);
} FingerUsbOps;

/** The module as the process has set it up. */
struct FingerUsbDevice {
    FingerUsbOps *ops;
    uint32_t readMode; /**< FingerDevInfo::readMode. */
};

/** The command block of a SCSI command, and its length. */
typedef struct SgCommandBlock {
    uint8_t bytes[16];
    uint8_t length;
} SgCommandBlock;

/** Sense data in one form, whether the device gave it in fixed or in descriptor format. */
typedef struct SgSense {
    uint8_t responseCode;
    uint8_t senseKey;
    uint8_t asc;  /**< The additional sense code. */
    uint8_t ascq; /**< Its qualifier. */
    uint8_t reserved[3];
    uint8_t additionalLength;
} SgSense;

/** Result codes of a SCSI command. */
enum {
    SG_RESULT_OK = 0,
    SG_RESULT_FAILED = -1,
    SG_RESULT_TIMEOUT = -2,    /**< The request did not get through, or timed out: worth another try. */
    SG_RESULT_BAD_OPCODE = -4, /**< An illegal request: the operation code. */
    SG_RESULT_ILLEGAL = -5,    /**< Another illegal request. */
    SG_RESULT_ABORTED = -6,    /**< The command or a copy was aborted. */
    SG_RESULT_BUSY = -7,       /**< Data protect, or aborted for a protection check: worth another try. */
    SG_RESULT_OTHER = -8       /**< Any other unclean end. */
};

/** Selects the module's transfer buffer in KEL_fingerBR6211UsbIntfTransCmd(). */
enum { SG_BUFFER_DATA = 0, SG_BUFFER_COMMAND = 1 };
/** The command words: opcode and command block length. */
enum { SG_COMMAND_SEND = 0x8606, SG_COMMAND_FETCH = 0x8506 };

/** The module's operations. */
KEL_API extern FingerUsbOps KEL_fingerBR6211UsbAlgOps;
/** The module's device record, null while no module is set up. */
KEL_API extern FingerUsbDevice *gFingerDev;
/** The firmware version whose modules the keep-alive thread power-cycles. */
KEL_API extern const char *vernum;

/** Sets up gFingerDev from the driver's record, opens the module and starts the keep-alive thread. A second call
 *  changes nothing. @return 0, or -1 for a type other than FINGER_TYPE_BR6211 or a module that does not answer. */
KEL_API int KEL_fingerBR6211DevInit(const FingerDevInfo *info);
/** Stops the keep-alive thread and frees gFingerDev. @return 0. */
KEL_API int KEL_fingerBR6211DevDeinit(void);
/** The keep-alive thread's body; @p device is gFingerDev. */
KEL_API int KEL_timerFinger(void *device);

/** @return The descriptor of the first SCSI generic node in /dev whose device has @p type, or -1. */
KEL_API int KEL_fingerBR6211UsbIntfOpen(int type);
/** Runs one command on the module: @p direction is SG_DXFER_TO_DEV (with @p length bytes of @p data, copied into the
 *  chosen buffer) or SG_DXFER_FROM_DEV (the answer lands in the data buffer). @return An SG_RESULT_ code. */
KEL_API int KEL_fingerBR6211UsbIntfTransCmd(BRxAlgDevice *device, int direction, const void *data, uint32_t length,
                                            int buffer, uint32_t command);

/** @{ */
/** The SG_IO header: made with interface 'S', a time-out of 4000 ms and flags 2, or null; freed (null is ignored). */
KEL_API struct sg_io_hdr *sg_init_io_hdr(void);
KEL_API void sg_destroy_io_hdr(struct sg_io_hdr *header);
KEL_API void sg_set_xfer_data(struct sg_io_hdr *header, void *buffer, uint32_t length);
KEL_API void sg_set_sense_data(struct sg_io_hdr *header, void *buffer, uint32_t length);
/** Builds a 6-byte command block from a command word (opcode << 8 | length), an address and a block count of at most
 *  256. @return 0, or -1 for another length or a larger count. */
KEL_API int sg_build_cdb(SgCommandBlock *store, uint32_t command, uint32_t address, uint32_t count);
/** Points the module's SG_IO header at the process's command block and the chosen buffer. @return 0 or -1. */
KEL_API int sg_build_sgio_hdr(BRxAlgDevice *device, int direction, const void *data, uint32_t length, int buffer);
/** @return 1 when the bytes hold sense data, which @p sense then holds in one form; else 0. */
KEL_API int sg_scsi_normalize_sense(const uint8_t *bytes, uint32_t length, SgSense *sense);
/** Debug dumps of a buffer and of a command block. */
KEL_API void dump_buf(const char *title, const uint8_t *bytes, uint32_t length);
KEL_API void dump_cdb(const uint8_t *bytes, uint32_t length);
/** @} */

KEL_END_DECLS

#endif
