// What a product with one chip gets in place of the platform's channels. These stand alone in their file so that the
// compiler never binds a call to them: the platform's versions must be able to take their place.
#include <xcc.h>

[[gnu::weak]] int XCC_init(const XccInitAttr*)
{
    return -1;
}

[[gnu::weak]] int XCC_deInit()
{
    return -1;
}

[[gnu::weak]] int XCC_create(const XccCreateAttr*, XCC_Handle*)
{
    return -1;
}

[[gnu::weak]] int XCC_delete(XCC_Handle)
{
    return -1;
}

[[gnu::weak]] int XCC_bind(XCC_Handle, const XccBindAttr*, int)
{
    return -1;
}

[[gnu::weak]] int XCC_unBind(XCC_Handle)
{
    return -1;
}

[[gnu::weak]] int XCC_put(XCC_Handle, XccBufDesc*, int)
{
    return -1;
}

[[gnu::weak]] int XCC_putSafe(XCC_Handle, XccBufDesc*, int)
{
    return -1;
}

[[gnu::weak]] int XCC_get(XCC_Handle, XccBufDesc*, int)
{
    return -1;
}

[[gnu::weak]] int XCC_release(XCC_Handle, XccBufDesc*)
{
    return -1;
}
