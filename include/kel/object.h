/** @file
 *  The shape that all device objects share.
 *
 *  A factory, `create...`, hands out an object through a pointer. Word 0 of the object points to its private data; the
 *  other words are its operations, which take the object as their first argument. An operation that the board lacks is
 *  null, so test a slot before calling it. */
#ifndef KEL_OBJECT_H
#define KEL_OBJECT_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The first word of every device object. */
typedef struct DeviceObject {
    void *priv;
} DeviceObject;

/** How the private data of an object begins. */
typedef struct PrivCommon {
    uint32_t refCount;
    uint32_t index; /**< The instance's number in its family, and its bit in the registry. */
    int32_t fd;     /**< The object's device node, or -1. */
} PrivCommon;

/** The words of the registry that are in use. */
typedef enum ObjectFamily {
    OBJ_FAMILY_FLASH_LAMP = 3,
    OBJ_FAMILY_GPIO = 5,
    OBJ_FAMILY_WATCHDOG = 6,
    OBJ_FAMILY_GRAPHICS_LAYER = 10,
    OBJ_FAMILY_IPC_VIDEO_OUTPUT = 11,
    OBJ_FAMILY_DISPLAY = 14, /**< The traffic camera's video output, or a display's graphics layer. */
    OBJ_FAMILY_PERIPHERAL_UPGRADE = 15,
    OBJ_FAMILY_MONITOR = 16,
    OBJ_FAMILY_FINGERPRINT = 17,
    OBJ_FAMILY_IBEACON_ULTRASONIC = 18,
    OBJ_FAMILY_COUNT = 20
} ObjectFamily;

/** The registry of existing objects: a word for each family, a bit for each instance. */
KEL_API extern uint32_t g_obj_created_libkel[OBJ_FAMILY_COUNT];

/** How much verify_para_comm() requires. Each level includes those before it. */
enum { VERIFY_OBJECT = 1, VERIFY_PRIVATE_DATA = 2, VERIFY_OPEN = 3 };

/** Checks the object that the operation @p name was called on. Thread-safe; does not block.
 *  @return 0; -1 for a null object, -2 without private data, -3 when its node is not open. */
KEL_API int verify_para_comm(const void *thiz, int level, const char *name);

KEL_END_DECLS

#endif
