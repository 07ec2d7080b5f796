// What a product with one chip gets in place of the platform's channels. These stand alone in their file so that the
// compiler never binds a call to them: the platform's versions must be able to take their place.
#include <xcc.h>

// Whole-program optimisation reads every file, and a weak body does not stop GCC from learning what a call may do:
// that XCC_create leaves the handle unwritten, for one, and so hand XCC_bind null where the platform made a channel.
// Nothing about a call may be taken from these bodies. Clang learns nothing from a weak body and lacks the attribute.
#if __has_cpp_attribute(gnu::noipa)
#define KEL_STAND_IN [[gnu::weak, gnu::noipa]]
#else
#define KEL_STAND_IN [[gnu::weak]]
#endif

KEL_STAND_IN int XCC_init(const XccInitAttr*)
{
    return -1;
}

KEL_STAND_IN int XCC_deInit()
{
    return -1;
}

KEL_STAND_IN int XCC_create(const XccCreateAttr*, XCC_Handle*)
{
    return -1;
}

KEL_STAND_IN int XCC_delete(XCC_Handle)
{
    return -1;
}

KEL_STAND_IN int XCC_bind(XCC_Handle, const XccBindAttr*, int)
{
    return -1;
}

KEL_STAND_IN int XCC_unBind(XCC_Handle)
{
    return -1;
}

KEL_STAND_IN int XCC_put(XCC_Handle, XccBufDesc*, int)
{
    return -1;
}

KEL_STAND_IN int XCC_putSafe(XCC_Handle, XccBufDesc*, int)
{
    return -1;
}

KEL_STAND_IN int XCC_get(XCC_Handle, XccBufDesc*, int)
{
    return -1;
}

KEL_STAND_IN int XCC_release(XCC_Handle, XccBufDesc*)
{
    return -1;
}
