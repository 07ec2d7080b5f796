/** @file
 *  The board's serial ports as the driver describes them: what each is for, what carries it and which tty serves it.
 *
 *  The library reads the map once at start-up; the queries read that copy, take no lock and are thread-safe.
 *  getCommPortCount() and COMM_getCommType() ask the driver for the RS-485 status of ports that have one, and may block
 *  on it. */
#ifndef KEL_SERIAL_MAP_H
#define KEL_SERIAL_MAP_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Port numbers run from 0 to MAX_COMM_NUM - 1; the map holds at most this many ports. */
enum { MAX_COMM_NUM = 10 };

/** The port number that ends the map. */
enum { COM_MAP_END = 10 };

/** Values of ComMapEntry::duplex. */
enum { COM_DUPLEX_RS232 = 0xFFFF /**< Full duplex; any other value is RS-485 half duplex. */ };

/** Values of ComMapEntry::busType. Any value not named here is an on-chip tty. */
typedef enum ComBusType {
    COM_BUS_SCM = 1,
    COM_BUS_SPI_PTZ = 2,
    COM_BUS_UART = 3,
    COM_BUS_MCU = 4,
    COM_BUS_MCU_2 = 5,
    COM_BUS_PTZ_CHANNEL = 7, /**< A virtual port over the PTZ command channel. */
    COM_BUS_USB = 8
} ComBusType;

/** The values of ComMapEntry::function that the library acts on. The driver knows others. */
typedef enum ComFunction {
    COM_FUNCTION_PTZ = 1,
    COM_FUNCTION_GPS = 4, /**< With COM_BUS_PTZ_CHANNEL. */
    COM_FUNCTION_PTZ_6 = 6,
    COM_FUNCTION_ANY_PORT = 20, /**< Listed as port 255. */
    COM_FUNCTION_LENS_MCU = 22,
    COM_FUNCTION_DOME = 24, /**< With COM_BUS_PTZ_CHANNEL. */
    COM_FUNCTION_VIDEO_OUT = 27,
    COM_FUNCTION_PTZ_LOG = 28, /**< With COM_BUS_PTZ_CHANNEL. */
    COM_FUNCTION_PTZ_29 = 29,
    COM_FUNCTION_PTZ_30 = 30,
    COM_FUNCTION_PERIPHERAL = 31, /**< With COM_BUS_PTZ_CHANNEL. */
    COM_FUNCTION_USB_POWERED = 34 /**< A USB serial adapter whose power the library may cycle. */
} ComFunction;

/** One port of the map. The reserved bytes are the driver's. */
typedef struct ComMapEntry {
    uint8_t reserved0[16];
    uint32_t duplex;          /**< COM_DUPLEX_RS232, or RS-485 half duplex. */
    uint32_t function;        /**< A ComFunction. */
    uint32_t portNumber;      /**< COM_MAP_END ends the map. */
    uint32_t busType;         /**< A ComBusType. */
    uint32_t rs485StatusLine; /**< 0xFFFF for none. */
    uint8_t reserved1[5];
    uint8_t has485Status; /**< 1: the port is present only while its RS-485 status is not 0. */
    uint8_t reserved2[6];
    uint8_t commType;      /**< What COMM_getCommType() gives. */
    uint8_t ttyIndex;      /**< The number of the tty node that serves the port. */
    uint8_t ttyIndexValid; /**< 1: name the node by ttyIndex. */
    uint8_t usbResettable; /**< 1: a USB adapter that the writer resets when its node has vanished. */
    uint8_t usbRs485;      /**< 1: a USB port that is RS-485 although duplex says RS-232. */
    uint8_t reserved3[7];
} ComMapEntry;

/** The number of records that getCommMapInfoList() may write. */
enum { COMM_MAP_LIST_SIZE = 11 };

/** The whole map, as the driver fills it: ten ports, then bytes of the driver's own. The list query reads those bytes
 *  as an eleventh entry when the ten ports hold no end mark. */
typedef struct ComMapInfo {
    ComMapEntry entries[COMM_MAP_LIST_SIZE];
    uint8_t reserved[32];
} ComMapInfo;

/** What getComTtyInfo() gives, copied from the port's entry. */
typedef struct ComTtyInfo {
    uint32_t ttyIndex;
    uint32_t ttyIndexValid;
    uint32_t busType;
    uint32_t function;
    uint32_t usbResettable;
} ComTtyInfo;

/** One port in the list of getCommMapInfoList(). */
typedef struct CommMapInfoItem {
    uint32_t apiCode;      /**< What the port is for, as applications number it. */
    uint32_t portNumber;   /**< 255 for COM_FUNCTION_ANY_PORT. */
    uint32_t reserved[12]; /**< Not written. */
} CommMapInfoItem;

/** Reads the map from the driver into @p map, which has room for a ComMapInfo. Blocks on the driver.
 *  @return 0, or -1 when the driver refuses. */
KEL_API int KEL_comGetMapInfo(void *map);
/** Start-up step: keeps a copy of the map. Without it every query sees an empty map. @return 0, or -1 when the
 *  driver refuses. */
KEL_API int KEL_comInit(void);
/** Shut-down step. @return 0. */
KEL_API int KEL_comDeinit(void);

/** @return The number of usable ports, 0 to MAX_COMM_NUM. An RS-485 port whose status reads 0, or cannot be read, is
 *  not counted. */
KEL_API uint32_t getCommPortCount(void);
/** Gives the commType of a port among the first getCommPortCount() entries of the map: a port listed after an RS-485
 *  port that is not counted may then be missed. @return 0, or -1 when the port is not found there. */
KEL_API int COMM_getCommType(uint32_t port, uint32_t *commType);
/** Describes the tty of a port of the map, usable or not. @return 0, or -1 when the map does not have the port. */
KEL_API int getComTtyInfo(ComTtyInfo *info, uint32_t port);
/** Lists the ports of the map into COMM_MAP_LIST_SIZE records.
 *  @return 0, or -1 at the first port whose function has no code, with the records before it written. */
KEL_API int getCommMapInfoList(CommMapInfoItem *list);

KEL_END_DECLS

#endif
