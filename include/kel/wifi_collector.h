/** @file
 *  The Wi-Fi collector module on the board's internal USB link, and the MAC searcher object on top of it.
 *
 *  The module reports the wireless devices it hears. A receive thread keeps its reports in two rings of memory that
 *  every process of the chip shares; the getters hand them out. The collector starts once per process and never
 *  stops. Every call is thread-safe. */
#ifndef KEL_WIFI_COLLECTOR_H
#define KEL_WIFI_COLLECTOR_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The records that the MAC ring and the virtual ring hold, as many as a caller's table must have room for. */
enum { WIFI_MAC_RECORDS = 800, WIFI_VIRTUAL_RECORDS = 100 };

/** One device that the module heard. */
typedef struct WifiDevMacInfo {
    char text[36];
    char mac[20];
    uint32_t word0;
    uint8_t reserved0[4];
    uint8_t word3;
    uint8_t reserved1[4];
    uint8_t word1; /**< The module's 2 is handed out as 0; other values as they came. */
    uint8_t word2;
    char secondMac[21];
    uint32_t word4;
    uint32_t word5;
    uint8_t reserved2[28];
} WifiDevMacInfo;

/** One virtual identity that the module reported. */
typedef struct WifiDevVirtualInfo {
    uint32_t words[6];
    uint8_t byteA;
    uint8_t byteB;
    char mac[18];
    char secondMac[20];
    char text1[128];
    char text2[64];
    char text3[64];
    char text4[32];
    char text5[32];
    char text6[16];
    char text7[16];
    char text8[16];
    char text9[16];
    uint8_t reserved[64];
} WifiDevVirtualInfo;

/** The collector's state in this process. */
typedef struct WifiInfoObj {
    int32_t fd;       /**< /dev/usbcdev, or -1 after a failed link set-up. */
    int32_t key;      /**< Of the shared block. */
    uint32_t running; /**< Non-zero once the collector runs. */
    uint32_t shmHandle[2];
    uint32_t keyFile;
    uint32_t semHandle[3];
    void *mutex;
    void *shared; /**< The shared block, null until it is attached. */
    void *thread;
    void *region[2]; /**< The driver's buffer regions as mapped here. */
    uint32_t regionLength[2];
} WifiInfoObj;

/** The collector of this process. Read it only after a start has given 0. */
KEL_API extern WifiInfoObj gWifiInfoObj;

/** Starts the collector: the link, the shared block (with its pipes when this is the first process) and the receive
 *  thread. Waits up to 30 s for the node to appear, and without limit for the link to be ready. A start while the
 *  collector runs gives 0 and does nothing. @return 0, or -1 when the module is absent or the start failed. */
KEL_API int KEL_WifiCollectInit(void);
/** Sets the link up and makes both pipes in a new shared block. @return 0 or -1. */
KEL_API int KEL_WifiBaseInit(void *block);
/** The receive thread's body, on the shared block's receive pipe. It never returns. */
KEL_API int KEL_WifiInfolargeRcv(void *pipe);
/** Sends @p length bytes on a pipe of the shared block; a time-out of -1 waits for as long as it takes.
 *  @return 0, the driver's positive answer, or -1. */
KEL_API int KEL_WifiUsbMassSend(void *pipe, const void *data, uint32_t length, int timeout);
/** Empties the MAC ring into @p table, which holds WIFI_MAC_RECORDS records. @return 0; -1 for a null argument.
 *  Without the module gives 0 and leaves @p count as it was. */
KEL_API int KEL_getWifiDevMacInfo(WifiDevMacInfo *table, uint32_t *count);
/** Empties the virtual ring into @p table, which holds WIFI_VIRTUAL_RECORDS records; as KEL_getWifiDevMacInfo(). */
KEL_API int KEL_getWifiDevVirtualInfo(WifiDevVirtualInfo *table, uint32_t *count);
/** Sends the collect chain to the module. @return 0, the send's positive answer, or -1; 0 without the module. */
KEL_API int KEL_setWifiCollectChain(uint32_t chain, uint32_t value);

typedef struct MacSearcher MacSearcher;

/** The MAC searcher. Every operation gives -1 for a null pointer. Releasing the last reference leaves the collector
 *  running. */
struct MacSearcher {
    void *priv;
    /** Counts one more holder. -1 when the count reads negative. */
    int (*addRef)(MacSearcher *thiz);
    /** The last release frees the object. -1 when none is held. */
    int (*release)(MacSearcher *thiz);
    /** The collector runs from the create on: this only checks the object. */
    int (*start)(MacSearcher *thiz);
    /** The collector never stops: this only checks the object. */
    int (*stop)(MacSearcher *thiz);
    /** As KEL_getWifiDevMacInfo(). */
    int (*getMacInfo)(MacSearcher *thiz, WifiDevMacInfo *table, uint32_t *count);
    /** As KEL_getWifiDevVirtualInfo(). */
    int (*getVirtualInfo)(MacSearcher *thiz, WifiDevVirtualInfo *table, uint32_t *count);
    /** As KEL_setWifiCollectChain(). */
    int (*setCollectionChain)(MacSearcher *thiz, uint32_t chain, uint32_t value);
    /** Sets @p status to 0 while the module's USB link is up and to -2 when it is down; leaves it when the board does
     *  not say. @return 0. */
    int (*getMacStatus)(MacSearcher *thiz, int32_t *status);
};

/** Makes a searcher and starts the collector. @p desc must not be null and is not read.
 *  @return 0; -3 for a null argument, -2 when the collector did not start, -1 without memory. */
KEL_API int createMacSearcher(const void *desc, MacSearcher **object);

KEL_END_DECLS

#endif
