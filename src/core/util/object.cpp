#include "base/log.h"

#include <kel/object.h>

uint32_t g_obj_created_libkel[OBJ_FAMILY_COUNT];

int verify_para_comm(const void* thiz, int level, const char* name)
{
    if (level < VERIFY_OBJECT)
        return 0;
    if (!thiz) {
        KEL_ERROR("%s: thiz", name);
        return -VERIFY_OBJECT;
    }
    if (level < VERIFY_PRIVATE_DATA)
        return 0;
    const auto* common = static_cast<const PrivCommon*>(static_cast<const DeviceObject*>(thiz)->priv);
    if (!common) {
        KEL_ERROR("%s: thiz->priv", name);
        return -VERIFY_PRIVATE_DATA;
    }
    if (level >= VERIFY_OPEN && common->fd < 0) {
        KEL_ERROR("%s: priv->common.fd ", name);
        return -VERIFY_OPEN;
    }
    return 0;
}
