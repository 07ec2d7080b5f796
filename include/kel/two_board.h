/** @file
 *  The link between the two boards of a two-sensor camera. The master board sends application data and its network
 *  addresses to the slave board, reads the slave's addresses back and watches the slave with a heartbeat.
 *
 *  /dev/kemTwoEyesCom either carries the exchange itself (driver mode) or only tells the board's role and the
 *  transport. In serial mode the library frames the exchange on serial port 2 at 115200 baud, 8N1: a 4-byte header
 *  {op, object, payload length big-endian} and the payload. The master's heartbeat thread sends every 5 s; the slave's
 *  receive thread takes the master's frames and answers them. Both run until the process ends.
 *
 *  The master's exchanges (the object's slots, KEL_WriteMSNet(), the heartbeat) take one lock, so one frame exchange is
 *  on the line at a time; on a silent peer a master's exchange gives up after about 130 ms. Every call is thread-safe.
 *  Unless a function says otherwise it gives 0 or -1 and logs its failures. */
#ifndef KEL_TWO_BOARD_H
#define KEL_TWO_BOARD_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Frame ops. */
enum {
    TWOEYES_OP_READ = 1,
    TWOEYES_OP_WRITE = 2,
    TWOEYES_OP_WRITE_ACK = 3, /**< A write that the peer acknowledges. */
    TWOEYES_OP_ACK = 4,
    TWOEYES_OP_READ_REPLY = 5
};
/** Frame objects. */
enum { TWOEYES_OBJ_HEART = 2, TWOEYES_OBJ_NETPARA = 3, TWOEYES_OBJ_TRANSDATA = 4, TWOEYES_OBJ_ERROR = 6 };
/** The transmit and receive buffers of a frame; the header takes 4 bytes of it. */
enum { TWOEYES_FRAME_SIZE = 1024, TWOEYES_HEADER_SIZE = 4, TWOEYES_MAX_PAYLOAD = 1020 };
/** Values of TwoEyesComm::mode. */
enum { TWOEYES_MODE_DRIVER = 0, TWOEYES_MODE_SERIAL = 1, TWOEYES_MODE_UNKNOWN = 2 };
/** Kinds of KEL_WriteMSNet(). */
enum { TWOEYES_NET_IP = 0, TWOEYES_NET_MASK = 1, TWOEYES_NET_GATEWAY = 2 };

/** Application data: a type word, the count of bytes, and the bytes. */
typedef struct TwoEyesTransData {
    uint32_t type;
    uint32_t length;
    void *data;
} TwoEyesTransData;

/** Network addresses, each as inet_addr() gives it (the address bytes in network order). */
typedef struct TwoEyesNetPara {
    uint32_t ip;
    uint32_t mask;
    uint32_t gateway;
} TwoEyesNetPara;

/** What the driver says of the board. */
typedef struct TwoEyesDevType {
    uint32_t role; /**< Non-zero: the master board. */
    uint32_t second;
    uint32_t mode; /**< A TWOEYES_MODE_ value. */
} TwoEyesDevType;

/** What getMasterSlaveDevInfo() gives. */
typedef struct MasterSlaveDevInfo {
    uint32_t role; /**< Non-zero: the master board. */
    uint32_t second;
} MasterSlaveDevInfo;

/** One frame, as ProtocoltospiTransfer() sends it and getProtocolFromTransfer() reads it. */
typedef struct TwoEyesTransfer {
    uint32_t op;
    uint32_t object;
    uint32_t length;  /**< Of the payload. */
    uint8_t *payload; /**< Into the link's buffer. */
} TwoEyesTransfer;

/** What createMasterSlaveCom() makes. */
typedef struct TwoEyesComDesc {
    uint32_t index; /**< The link: 0. */
} TwoEyesComDesc;

/** The link object. Word 0 is private; the slots take the object first. */
typedef struct TwoEyesComObj {
    void *priv;
    /** Counts one more holder, under the link's mutex. @return 0, or -1 for a null object. */
    int (*addRef)(struct TwoEyesComObj *thiz);
    /** Frees the object when it drops the last of the references that addRef() took. */
    int (*release)(struct TwoEyesComObj *thiz);
    /** Driver mode: the driver's last data. Serial mode on the slave: the last data the master sent, whose bytes are
     *  copied to data (at most 504). The master has none to read: -1. */
    int (*readSlaveTransData)(struct TwoEyesComObj *thiz, TwoEyesTransData *data);
    /** Sends data to the slave and waits for its acknowledgement. At most 1012 bytes. Serial mode on the slave: 0. */
    int (*writeSlaveTransData)(struct TwoEyesComObj *thiz, const TwoEyesTransData *data);
    /** Fills 12 bytes with the peer's ip, mask and gateway, each in network order. */
    int (*readNetpara)(struct TwoEyesComObj *thiz, uint8_t *buffer);
    /** The master sends its addresses to the slave; the slave keeps those that are not 0 as its own. */
    int (*writeNetpara)(struct TwoEyesComObj *thiz, const TwoEyesNetPara *para);
} TwoEyesComObj;

/** The state of the serial link, for the process. */
typedef struct TwoEyesComm {
    uint32_t port;  /**< The serial port of the link. */
    void *commPort; /**< The port's CommPort object, once a create in serial mode has opened it. */
    uint32_t role;  /**< 1 master board, 0 slave board. */
    uint8_t *txBuffer;
    uint8_t *rxBuffer;
    uint32_t rxFill;
    uint32_t ownIp, ownMask, ownGateway; /**< This board's addresses, each in network order. */
    uint8_t *spareBuffer;
    uint8_t *transData; /**< The slave's last data from the master, as it came: type, length, bytes. */
    uint32_t transDataLength;
    uint32_t peerIp, peerMask, peerGateway; /**< The master's addresses, as the slave received them. */
    uint32_t peerAlive;     /**< 1 while the peer answers heartbeats, or on the slave the last heartbeat's byte. */
    uint32_t lastHeartTime; /**< In ms; 0 once the peer is lost. */
    void *linkMutex; /**< A pthread_mutex_t: the addresses, the received data and the heartbeat change under it. */
    uint8_t mode;    /**< A TWOEYES_MODE_ value. */
    uint8_t reserved[3];
} TwoEyesComm;

/** The process's one link to the other board. */
KEL_API extern TwoEyesComm gcommObj;

/** Start-up step: opens the node, and on a master board without network settings stores the default ones, which
 *  writes the settings files. @return 0, also on a board without the node; -1 when the node does not open. */
KEL_API int KEL_TwoEyesComInit(void);
/** Shut-down step. @return 0. */
KEL_API int KEL_TwoEyesComDeInit(void);

/** Makes the link object; its reference count is shared by all objects and starts at 0. The transport is the one that
 *  getMasterSlaveDevInfo() read last (start-up reads it only on a board without network settings). In serial mode the
 *  first call also opens the port and starts the thread of the board's role; later calls share them, and a call after
 *  a port that did not open tries it again.
 *  @return 0; -1 for another index or when the node, the port or the thread fails, with @p object then set to null
 *          once the object had been made. */
KEL_API int createMasterSlaveCom(const TwoEyesComDesc *desc, TwoEyesComObj **object);

/** Sends one of this board's addresses to the slave (on the slave: keeps it). @p kind is a TWOEYES_NET_ value and
 *  @p address dotted text. */
KEL_API int KEL_WriteMSNet(int kind, const char *address);
/** With @p count 1, stores 1 in @p state while the peer board answers, else 0. A count of 0 or below reads nothing.
 *  @return 0; -1 for a count above 1, a null state, a link that is not open or a refused request. */
KEL_API int KEL_GetPeerDevState(int count, uint32_t *state);
/** Gives the board's role from the driver, and records the transport. */
KEL_API int getMasterSlaveDevInfo(MasterSlaveDevInfo *info);
/** On a master board without network settings, stores the default eth0 address, mask and gateway.
 *  @return 0, or the failing store's result. */
KEL_API int KEL_setDefaultNetConfig(void);

/** Sends a frame whose payload is in the transmit buffer after the header (or at @p transfer's payload) and, for a
 *  write with acknowledgement or a read, takes the peer's answer; a read's payload then points into the receive
 *  buffer. A master sends ops 1 to 3, a slave ops 4 and 5; other pairs send nothing and give 0.
 *  @return 0, or -1 when the frame does not fit, the line fails, or the answer is missing or wrong. */
KEL_API int ProtocoltospiTransfer(TwoEyesTransfer *transfer);
/** Reads the header of the frame at @p data, and points the payload after it. @return 0, or -1 for a bad header. */
KEL_API int getProtocolFromTransfer(TwoEyesTransfer *transfer, uint8_t *data, uint32_t count);

KEL_END_DECLS

#endif
