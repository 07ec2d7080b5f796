/** @file
 *  The peripheral-upgrade object: one entry through which a program writes new firmware into the controllers, modules
 *  and flash chips around the processor, on this chip or on a slave chip.
 *
 *  An upgrade runs in fixed steps: getCaps() for the block size of the device type, begin(), write() once for each
 *  block (each at most the block size), end(), and for some types getVer(). The record travels with every call; its
 *  device type chooses the protocol and its chip mask the chip. The back-ends keep the state of one upgrade for each
 *  process, so run one upgrade at a time; the object takes no lock.
 *
 *  begin, write, end, read, getVer and updateWirelessMcu block, and so does getCaps where it asks a device: they talk
 *  to the device over its serial line, bus or flash, with the waits and time-outs of the device's protocol, or to a
 *  slave chip through the adapter and wait for its answer.
 *  A call for a chip mask of 0 goes to every chip in turn and gives the last result that is not negative, or -1. */
#ifndef KEL_PERIPHERAL_UPGRADE_H
#define KEL_PERIPHERAL_UPGRADE_H

#include <kel/adapter.h>
#include <kel/api.h>

KEL_BEGIN_DECLS

/** What is being upgraded, and so the protocol. Values not named here are not supported. */
typedef enum PeripheralUpgradeDeviceType {
    UPGRADE_DEVICE_POWER_BOARD_MCU = 0, /**< Plain writes to a serial port, between power cycles. */
    UPGRADE_DEVICE_MCU = 1,             /**< The micro-controller behind the MCU link. */
    UPGRADE_DEVICE_FPGA_FLASH = 2,      /**< The FPGA's configuration image; one for each process. */
    UPGRADE_DEVICE_CAMERA_MODULE = 3,   /**< A camera module on its UART. */
    UPGRADE_DEVICE_STM32 = 4,           /**< Through its boot loader, 38400 8E1. */
    UPGRADE_DEVICE_SLAVE_FLASH = 5,     /**< The slave chip's flash. */
    UPGRADE_DEVICE_STM8 = 6,
    UPGRADE_DEVICE_POWER_MODULE = 7,
    UPGRADE_DEVICE_WIFI_COLLECTOR = 8, /**< A USB Wi-Fi collector. */
    UPGRADE_DEVICE_ULTRASONIC = 9,
    UPGRADE_DEVICE_XMODEM_1K = 11,
    UPGRADE_DEVICE_SLAVE_EMMC = 12, /**< Raw blocks, or a sparse image collected whole before it is written. */
    UPGRADE_DEVICE_IPC_MCU = 13,    /**< Over the message queue of ipc_msg.h. */
    UPGRADE_DEVICE_IBEACON = 14,
    UPGRADE_DEVICE_RADAR_DATA = 15, /**< Kept in memory. */
    UPGRADE_DEVICE_FPGA_FPN_FLASH = 20
} PeripheralUpgradeDeviceType;

/** What the factory takes: 128 bytes, of which the library reads only the chip. */
typedef struct PeripheralUpgradeDesc {
    uint32_t chip;
    uint8_t reserved[124]; /**< Carried to slave chips. */
} PeripheralUpgradeDesc;

/** The packet states of UPGRADE_DEVICE_SLAVE_EMMC blocks, in PeripheralUpgradeInfo::mode. */
enum {
    UPGRADE_PACKET_FIRST = 1,
    UPGRADE_PACKET_MIDDLE = 2,
    UPGRADE_PACKET_LAST = 3,
    UPGRADE_PACKET_WHOLE = 4 /**< The whole image in one block. */
};

/** One upgrade: 256 bytes. What words 1 to 4 mean depends on the device type:
 *
 *  | word | types 0, 3, 4, 6, 7, 11 | 1 | 2 | 5, 12, 20 | 8, 13, 15 |
 *  |---|---|---|---|---|---|
 *  | target | serial port | MCU kind | flash address | offset in the target | image size |
 *
 *  location is the address for types 1 and 4, the block's position in the image for type 3, the partition size for
 *  type 12 and the image size expected at the end for types 11 and 14. mode is an MCU parameter for type 1, the start
 *  mode 0, 1 or 2 for type 6 and the packet state for type 12; parameter is an MCU parameter for type 1. */
typedef struct PeripheralUpgradeInfo {
    uint32_t deviceType; /**< A PeripheralUpgradeDeviceType; only the low byte counts. */
    uint32_t target;
    uint32_t location;
    uint32_t mode;
    uint32_t parameter;
    uint32_t chipMask;     /**< 0: every chip; otherwise the lowest bit set, n, selects chip n. */
    uint32_t reserved[58]; /**< Carried to slave chips. */
} PeripheralUpgradeInfo;

typedef struct PeripheralUpgrade PeripheralUpgrade;

/** The upgrade object. Every operation gives -1 for a null object; a slot that a kind of object lacks is null. */
struct PeripheralUpgrade {
    void *priv;
    /** Counts one more holder on every chip's part. @return 0 or more, or -1 when a part refused. */
    int (*addRef)(PeripheralUpgrade *thiz);
    /** Drops a holder on every chip's part; the last release frees the object. @return 0 or more, or -1 when a part
     *  refused; the object is then kept. */
    int (*release)(PeripheralUpgrade *thiz);
    /** Fills @p caps (128 bytes are room enough) for the device type: for most types its first word becomes the
     *  block size; types without one leave it as it was. Asks every chip. */
    int (*getCaps)(PeripheralUpgrade *thiz, int deviceType, void *caps);
    /** Starts an upgrade of the record's device type on the chips of its mask: tells the device, or the program
     *  that serves it, that blocks follow (for some types, the image size in PeripheralUpgradeInfo::target).
     *  @return 0, or a negative value. */
    int (*begin)(PeripheralUpgrade *thiz, PeripheralUpgradeInfo *info);
    /** Types 11 and 14 check there that the blocks made the image size in PeripheralUpgradeInfo::location. */
    int (*end)(PeripheralUpgrade *thiz, PeripheralUpgradeInfo *info);
    /** Reads back, for types 0, 1, 4, 7, 12 and 20. @return The bytes read, 0, or a negative value. */
    int (*read)(PeripheralUpgrade *thiz, PeripheralUpgradeInfo *info, void *buffer, uint32_t length);
    /** @return The bytes written (types 6, 9, 11 and 14: the packet size), 0, or a negative value. */
    int (*write)(PeripheralUpgrade *thiz, PeripheralUpgradeInfo *info, const void *data, uint32_t length);
    /** Reads the version, for types 1 and 6: the text with its terminating zero into @p version, which needs room for
     *  33 bytes, and its length into @p length. */
    int (*getVer)(PeripheralUpgrade *thiz, PeripheralUpgradeInfo *info, char *version, uint32_t *length);
    /** Type 1 only. Asks every chip. */
    int (*updateWirelessMcu)(PeripheralUpgrade *thiz, PeripheralUpgradeInfo *info);
};

/** Makes the object, with a part for each chip that the process reaches: this chip's, shared by every object of the
 *  process, and one for each slave chip. Blocks while the slave chips make theirs.
 *  @return 0; -1 for a null argument or a part that could not be made, with @p object null. */
KEL_API int createPeripheralUpgrade(const PeripheralUpgradeDesc *desc, PeripheralUpgrade **object);
/** Hands out this chip's part, the one object of the process, with one more reference; the first call also makes
 *  it, with the MCU handle and the FPGA's flash address. @return 0, or -1 for a null argument or a part that could not
 *  be made. */
KEL_API int createPeripheralUpgradeLocal(const PeripheralUpgradeDesc *desc, PeripheralUpgrade **object);
/** Makes the part of the slave chip desc->chip, which forwards every call to that chip. Blocks on the chip.
 *  @return 0, or -1 for a null argument, short memory, or a slave that could not make its part. */
KEL_API int createPeripheralUpgradeAdapter(const PeripheralUpgradeDesc *desc, PeripheralUpgrade **object);

/** The begin of an upgrade from an SD card: for a camera module it frees the module's line in its own way at 38400
 *  8N1; other types begin as begin() does, and any result but 0 becomes -1. */
KEL_API int PERUPGRADE_beginSpecial(PeripheralUpgrade *thiz, PeripheralUpgradeInfo *info);
/** getVer() for such an upgrade: types 1 and 3. @return 0, or -1 for another type or a failed read. */
KEL_API int PERUPGRADE_getVerSpecial(PeripheralUpgrade *thiz, PeripheralUpgradeInfo *info, char *version,
                                     uint32_t *length);

/** On a slave chip, runs the master's requests for this module on the object it holds for the master, and blocks as
 *  the object's operation does. @return 0 once the request has been run, its result in the reply; -1 for a bad
 *  request. */
KEL_API int PERUPGRADE_adapterSlaveProc(AdapterMsgHeader *message);
/** Start-up step: on a slave chip, attaches PERUPGRADE_adapterSlaveProc(). @return 0, or -1. */
KEL_API int PERUPGRADE_adapterInit(void);
/** Shut-down step: detaches it. @return 0, or -1. */
KEL_API int PERUPGRADE_adapterDeInit(void);

KEL_END_DECLS

#endif
