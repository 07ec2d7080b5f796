/** @file
 *  Graphics layers: a pixel buffer that the application draws into (menus, text, a cursor) and that the display
 *  overlays on the video output.
 *
 *  The layer hands out a surface, the buffer in the caller's address space, and passes updates, blending, the colour
 *  key and refreshes on to whoever composes the output. Three kinds exist, and createGraphicsLayer() picks the one of
 *  the product:
 *  - the video daemon's layer: the daemon allocates the buffer in physical memory, which the library maps;
 *  - the display node's layer: the kernel node `/dev/dispGrpx` with the channel appended owns the buffer;
 *  - the daemon's shared layer: the daemon allocates the buffer in System V shared memory.
 *
 *  Unless a slot says otherwise it gives 0, or -1 for a null object or record, a request that the daemon or the node
 *  refused, or a channel that has gone. Slots that a kind does not need give 0; slot `reserved` is always null, and
 *  so is `refresh` of the video daemon's layer. The daemon's shared layer takes one lock in each slot; the others take
 *  none, so keep one drawing thread per layer. */
#ifndef KEL_GRAPHICS_LAYER_H
#define KEL_GRAPHICS_LAYER_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** What a factory is given. */
typedef struct GraphicsLayerDesc {
    uint32_t channel; /**< The video output that the layer overlays: 0, or 1 for the video daemon's layers. */
} GraphicsLayerDesc;

/** Values of GraphicsSurface::format. */
enum {
    GRPX_FORMAT_RGB565 = 1,   /**< From the video daemon's layer: its format 0. */
    GRPX_FORMAT_ARGB8888 = 2, /**< From the video daemon's layer: its format 2. */
};

/** VinCfg::bndFlag of channel 0: the product has the video daemon's layer. */
#define GRPX_BINDER_FLAG 0x20

/** GraphicsSurface::flags: the device refreshes the output by itself, and region updates are refused. */
#define GRPX_SURFACE_AUTO_UPDATE 0x1

/** The pixel buffer of a layer, as the application sees it. */
typedef struct GraphicsSurface {
    void *address; /**< The first pixel, in the caller's process. */
    uint32_t reserved0[2];
    uint32_t pitch;  /**< Bytes from one line to the next. */
    uint32_t width;  /**< Pixels. */
    uint32_t height; /**< Lines. */
    uint32_t format; /**< The pixel format as the device names it; for the video daemon's layer a GRPX_FORMAT_. */
    uint32_t flags;  /**< GRPX_SURFACE_AUTO_UPDATE. */
    uint32_t reserved[24];
} GraphicsSurface;

/** One rectangle to bring to the output, passed on as it is. */
typedef struct GrpxRegion {
    /** @{ */
    uint32_t left;
    uint32_t top;
    uint32_t right;
    uint32_t bottom;
    /** @} */
} GrpxRegion;

/** A graphics layer. Test a slot before calling it. */
typedef struct GraphicsLayer {
    void *priv; /**< The private data. */
    /** One more holder. */
    int (*addRef)(struct GraphicsLayer *thiz);
    /** One holder less. The display node's layer goes with its last holder; the video daemon's layers keep the buffer
     *  and give up their channel to the daemon when the last holder has gone. Gives -1 when the daemon's shared layer
     *  could not tell the daemon to drop the buffer. */
    int (*release)(struct GraphicsLayer *thiz);
    /** Copies the surface. The display node's layer maps its buffer at the first call. -1 while the layer has no
     *  buffer. */
    int (*getSurface)(struct GraphicsLayer *thiz, GraphicsSurface *surface);
    /** The video daemon's layer: blends the layer over the video with @p alpha (255 opaque, which also switches the
     *  blend off) and @p delta. */
    int (*setBlend)(struct GraphicsLayer *thiz, uint32_t alpha, uint32_t delta);
    /** The video daemon's layer: pixels of colour @p keyColour are transparent. The bits in which @p colour differs
     *  from it set how close a pixel must come to the key: exact, the lowest bit or the two lowest bits of each of the
     *  three colour bytes, or any. */
    int (*setTransparency)(struct GraphicsLayer *thiz, uint32_t colour, uint32_t keyColour);
    /** Does nothing. */
    int (*setCursorPos)(struct GraphicsLayer *thiz, int x, int y);
    /** Brings @p count regions to the output. The video daemon's layer asks for the whole layer and refuses a
     *  non-zero @p extra; the display node's layer takes 1 to 64 regions after getSurface() and none from a node that
     *  updates by itself; the daemon's shared layer takes any number, 0 doing nothing. */
    int (*updateRegion)(struct GraphicsLayer *thiz, const GrpxRegion *regions, int count, int extra);
    void *reserved;
    /** Asks the device to refresh the output with @p value; the display node ignores @p rectangle. */
    int (*refresh)(struct GraphicsLayer *thiz, const GrpxRegion *rectangle, uint32_t value);
} GraphicsLayer;

/** Makes or shares the layer of the product: the display node's or the daemon's shared layer on door stations and
 *  on the traffic camera of SoC type 52 (KEL_createGrpxLayerRV()), else the video daemon's (KEL_createGrpxLayer()).
 *  @return 0 and the layer in @p layer, or -1. */
KEL_API int createGraphicsLayer(const GraphicsLayerDesc *desc, GraphicsLayer **layer);

/** The video daemon's layer of channel 0 or 1, which both share. Needs the daemon's channel in the video-input
 *  configuration (GRPX_BINDER_FLAG); without it @p layer becomes null. A create while the layer's channel to
 *  the daemon is open hands out the layer without a further holder; otherwise it asks the daemon for the buffer
 *  again, waiting up to ten seconds for the daemon to appear and up to ten seconds for each answer.
 *  @return 0 and the layer, or -1. */
KEL_API int KEL_createGrpxLayer(const GraphicsLayerDesc *desc, GraphicsLayer **layer);

/** The display's layer: on a traffic camera the daemon's shared layer; elsewhere the display node's, unless the
 *  channel has a panel node (`/dev/dispBP` with the channel appended) and no graphics node.
 *  @return 0 and the layer, or -1. */
KEL_API int KEL_createGrpxLayerRV(const GraphicsLayerDesc *desc, GraphicsLayer **layer);

/** The display node's layer of channel 0. A second create hands out the same layer without a further holder.
 *  @return 0 and the layer, or -1. */
KEL_API int KEL_createGrpxLayerRV_DISP(const GraphicsLayerDesc *desc, GraphicsLayer **layer);

/** The daemon's shared layer of channel 0 or 1. A create of a channel that has its layer hands it out again without
 *  a further holder. @return 0 and the layer, or -1. */
KEL_API int KEL_createGrpxLayerRV_VD(const GraphicsLayerDesc *desc, GraphicsLayer **layer);

KEL_END_DECLS

#endif
