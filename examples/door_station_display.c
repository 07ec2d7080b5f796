/* Switches on a door station's panel, draws a frame and a box into its graphics layer, brings both to the display,
 * and shows the layer's buffer as the display's node holds it, one character for each block of pixels. */
#include <kel/graphics_layer.h>
#include <kel/monitor.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

enum { COLUMNS = 40, ROWS = 12 };

static void fill(const GraphicsSurface *surface, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom,
                 uint16_t colour)
{
    for (uint32_t y = top; y <= bottom && y < surface->height; ++y) {
        uint16_t *line = (uint16_t *)((uint8_t *)surface->address + (size_t)y * surface->pitch);
        for (uint32_t x = left; x <= right && x < surface->width; ++x)
            line[x] = colour;
    }
}

static void show(const GraphicsSurface *surface)
{
    for (uint32_t row = 0; row < ROWS; ++row) {
        char text[COLUMNS + 1];
        const uint32_t y = row * surface->height / ROWS + surface->height / ROWS / 2;
        const uint16_t *line = (const uint16_t *)((const uint8_t *)surface->address + (size_t)y * surface->pitch);
        for (uint32_t column = 0; column < COLUMNS; ++column) {
            const uint16_t pixel = line[column * surface->width / COLUMNS + surface->width / COLUMNS / 2];
            text[column] = pixel == 0 ? '.' : pixel == 0xFFFF ? '#' : 'o';
        }
        text[COLUMNS] = '\0';
        puts(text);
    }
}

/* Power on, and the brightest of the panel's backlight levels. */
static int switchOnPanel(void)
{
    MonitorDesc desc = {.channel = 0};
    Monitor *panel = NULL;
    if (createMonitor(&desc, &panel) != 0) {
        puts("no panel");
        return -1;
    }
    MonitorCaps caps;
    memset(&caps, 0, sizeof caps);
    int32_t power = 0;
    const int on = panel->setPowerMode(panel, 1) == 0 && panel->getCaps(panel, &caps) == 0 && caps.levels > 0 &&
                   panel->setBackLightLevel(panel, caps.levels - 1) == 0 && panel->getPowerMode(panel, &power) == 0;
    printf("panel 0: %s, power %d, backlight %u of %u levels\n", on ? "on" : "refused", power,
           caps.levels ? caps.levels - 1 : 0, caps.levels);
    return on ? 0 : -1;
}

int main(void)
{
    if (switchOnPanel() != 0)
        return 1;
    GraphicsLayerDesc desc = {.channel = 0};
    GraphicsLayer *layer = NULL;
    if (createGraphicsLayer(&desc, &layer) != 0) {
        puts("no graphics layer");
        return 1;
    }
    GraphicsSurface surface;
    memset(&surface, 0, sizeof surface);
    if (layer->getSurface(layer, &surface) != 0 || surface.pitch < surface.width * 2) {
        puts("the layer has no buffer of 16-bit pixels");
        layer->release(layer);
        return 1;
    }
    printf("layer: %ux%u, %u bytes a line, format %u\n", surface.width, surface.height, surface.pitch, surface.format);

    const uint32_t right = surface.width - 1, bottom = surface.height - 1;
    memset(surface.address, 0, (size_t)surface.pitch * surface.height);
    fill(&surface, 0, 0, right, 15, 0xFFFF);
    fill(&surface, 0, bottom - 15, right, bottom, 0xFFFF);
    fill(&surface, 0, 0, 15, bottom, 0xFFFF);
    fill(&surface, right - 15, 0, right, bottom, 0xFFFF);
    fill(&surface, right / 3, bottom / 3, right * 2 / 3, bottom * 2 / 3, 0x07E0);

    const GrpxRegion regions[] = {{0, 0, right, bottom}, {right / 3, bottom / 3, right * 2 / 3, bottom * 2 / 3}};
    const int updated = layer->updateRegion(layer, regions, 2, 0);
    printf("update of 2 regions: %s\n", updated == 0 ? "done" : "refused");
    show(&surface);
    layer->release(layer);
    return updated == 0 ? 0 : 1;
}
