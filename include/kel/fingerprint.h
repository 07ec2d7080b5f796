/** @file
 *  The fingerprint module of a door station, behind one object kind.
 *
 *  A device carries at most one module: the ALGBR module behind the micro-controller, reached through the driver's
 *  node /dev/kemFinger, or the USB module BR6211, reached as a SCSI generic device. createFingerPrint() asks the
 *  driver which one is fitted and hands out an object whose slots reach it. A slot that the module lacks returns -1
 *  (find returns 0); slots 14 to 19 are the USB module's only and stay null on the others, so test them first.
 *
 *  The factory, the count and KEL_fingerGetCount() take no lock: create and release the object on one thread. The
 *  operations of the ALGBR module take a module lock of their own, apart from read, which may wait beside them. */
#ifndef KEL_FINGERPRINT_H
#define KEL_FINGERPRINT_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Values of FingerDevInfo::kind. */
enum { FINGER_KIND_USB = 1, FINGER_KIND_MCU = 2 };
/** Values of FingerDevInfo::type: with FINGER_KIND_MCU, the ALGBR module; with FINGER_KIND_USB, the BR6211. */
enum { FINGER_TYPE_ALGBR = 2, FINGER_TYPE_BR6211 = 1 };

/** What the driver says of the fitted module. */
typedef struct FingerDevInfo {
    uint32_t kind;        /**< FINGER_KIND_USB or FINGER_KIND_MCU. */
    uint32_t type;        /**< The module within its kind. */
    uint32_t readMode;    /**< USB module: non-zero ends read once the feature is built, without a search. */
    uint8_t mcuType;      /**< ALGBR module: the micro-controller that carries it. */
    uint8_t mcuIndex;     /**< ALGBR module: that micro-controller's index. */
    uint8_t reserved[26]; /**< The driver's. */
} FingerDevInfo;

/** A template, or the answer of a recognition. */
typedef struct FingerRecord {
    void *data;        /**< insertData: the template's bytes. */
    uint32_t length;   /**< insertData: their count. */
    uint32_t reserved; /**< Read by no module. */
    int32_t index;     /**< In: the index to store under, negative to let the module choose. Out: the index stored
                            or recognised. */
} FingerRecord;

/** The USB module's identity, as getDevinfo gives it. */
typedef struct FingerModuleInfo {
    char name[20];
    uint8_t reserved1[12];
    char version[20];
    uint8_t reserved2[12];
    uint8_t serial[4];
} FingerModuleInfo;

/** The USB module's image, as getImageFormat gives it. */
typedef struct FingerImageFormat {
    uint8_t format; /**< 1. */
    uint8_t reserved;
    uint16_t width;  /**< 256. */
    uint16_t height; /**< 288. */
} FingerImageFormat;

typedef struct QX_PAL_FingerPrint QX_PAL_FingerPrint;

/** The fingerprint object. Every slot gives 0 on success and a negative result on failure unless it says otherwise. */
struct QX_PAL_FingerPrint {
    void *priv; /**< Null for the object of the ALGBR module and the generic one; the USB object's own record. */
    /** Counts one more holder. */
    int (*addref)(QX_PAL_FingerPrint *thiz);
    /** The last release leaves the object to its holders: the next createFingerPrint() makes another. */
    int (*release)(QX_PAL_FingerPrint *thiz);
    /** Waits for a finger and builds its feature into the module's buffer @p buffer. */
    int (*collect)(QX_PAL_FingerPrint *thiz, uint32_t buffer);
    /** Merges the collected features into one template. */
    int (*compose)(QX_PAL_FingerPrint *thiz);
    /** Stores the composed template; the record's index comes back as stored.
     *  @return 0; -2 when the module already holds this finger: the USB module gives back the held finger's index,
     *  the module behind the micro-controller the free index that it offered. */
    int (*insert)(QX_PAL_FingerPrint *thiz, FingerRecord *record);
    /** Removes one template. */
    int (*remove)(QX_PAL_FingerPrint *thiz, int32_t index);
    /** Removes every template. */
    int (*removeAll)(QX_PAL_FingerPrint *thiz);
    /** Copies a stored template into @p buffer, which must hold it whole. @return The bytes copied, or -1. */
    int (*find)(QX_PAL_FingerPrint *thiz, int32_t index, uint32_t length, void *buffer);
    /** The number of templates the module holds. */
    int (*getCapacity)(QX_PAL_FingerPrint *thiz, uint32_t *capacity);
    /** The same on the ALGBR module. */
    int (*getSize)(QX_PAL_FingerPrint *thiz, uint32_t *size);
    /** Waits, without end, for a finger that the module recognises; its index comes back in the record. */
    int (*read)(QX_PAL_FingerPrint *thiz, FingerRecord *record);
    /** Downloads the record's template under its index (a negative one lets the module choose).
     *  @return 0; -3 on the ALGBR module while a finger is on the sensor. */
    int (*insertData)(QX_PAL_FingerPrint *thiz, FingerRecord *record);
    /** USB module: whether a finger is on the sensor. @return 0 yes, -2 no. */
    int (*isFingerPresent)(QX_PAL_FingerPrint *thiz);
    /** USB module: copies the feature of buffer 1. @return The bytes copied; -2 for a short buffer. */
    int (*getChar)(QX_PAL_FingerPrint *thiz, uint32_t length, void *buffer);
    /** USB module: makes a waiting collect give up; a read goes on waiting, and the next collect fails. */
    int (*stopOperation)(QX_PAL_FingerPrint *thiz);
    /** USB module: switches the module's power off and on. */
    int (*reset)(QX_PAL_FingerPrint *thiz);
    /** USB module: the last captured image. */
    int (*getFingerImage)(QX_PAL_FingerPrint *thiz, void *buffer, uint32_t length);
    /** USB module: its name, version and serial number. */
    int (*getDevinfo)(QX_PAL_FingerPrint *thiz, FingerModuleInfo *info);
    /** USB module: its image's size. */
    int (*getImageFormat)(QX_PAL_FingerPrint *thiz, FingerImageFormat *format);
};

/** Hands out the fingerprint object. While one is held, a second create gives the same object without counting
 *  itself: a caller that keeps a second handle calls addref.
 *  @param desc Must not be null; only the USB module reads it.
 *  @return 0, or -1 without a module node, or when the driver or the module fails. */
KEL_API int createFingerPrint(const void *desc, QX_PAL_FingerPrint **fingerPrint);
/** Whether the device has a fingerprint module. The driver is asked once per process. @return 1 or 0. */
KEL_API int KEL_fingerGetCount(void);
/** Stops the module and closes its node. Objects already handed out stay. */
KEL_API void KEL_fingerExit(void);

/** @{ */
/** The ALGBR module's back-end, which createFingerPrint() starts and binds. Init takes the node's open descriptor,
 *  which stays the caller's; a second init changes nothing. Exit does nothing when the back-end is not started. */
KEL_API int KEL_fingerAlgbrMcuInit(const FingerDevInfo *info, int fd);
KEL_API void KEL_fingerAlgbrMcuExit(void);
/** Binds slots 3 to 12 of @p fingerPrint to the ALGBR module. */
KEL_API void KEL_fingerAlgbrOptByMcu(QX_PAL_FingerPrint *fingerPrint);
/** @} */

/** Makes the USB module's object, which keeps a count of its own. createFingerPrint() calls it for FINGER_KIND_USB.
 *  @return 0, or -1. */
KEL_API int createFingerPrintBR6211(const void *desc, QX_PAL_FingerPrint **fingerPrint, const FingerDevInfo *info);

KEL_END_DECLS

#endif
