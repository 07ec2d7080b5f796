/* Creates the lens of a dome's channel 0, sets its zoom, reads it back, and prints what the driver says of the lens. */
#include <kel/lens.h>

#include <stdio.h>

int main(void)
{
    const LensDesc desc = {.channel = 0};
    LensObject *lens = NULL;
    if (createLens(&desc, &lens) != 0) {
        puts("this board has no lens that the library drives");
        return 1;
    }
    if (!lens->setZoomValue || !lens->getZoomValue) {
        puts("this lens's zoom is not set through the library");
        lens->release(lens);
        return 1;
    }

    const int wanted = 120;
    uint32_t zoom = 0;
    if (lens->setZoomValue(lens, wanted) != 0 || lens->getZoomValue(lens, &zoom) != 0) {
        puts("the lens did not answer");
        lens->release(lens);
        return 1;
    }
    printf("zoom set to %d, read back %u\n", wanted, zoom);

    LensInfo info;
    if (lens->getLensInfo && lens->getLensInfo(lens, &info) == 0) {
        printf("lens model %#x, type %u\n", info.model, info.lensType);
        printf("scaled values: %.5f %.5f %.5f %.5f %.5f %.5f, %.1f %.1f\n", info.scaled5[0], info.scaled5[1],
               info.scaled5[2], info.scaled5[3], info.scaled5[4], info.scaled5[5], info.scaled1[0], info.scaled1[1]);
    } else {
        puts("the driver does not describe this lens");
    }
    lens->release(lens);
    return zoom == (uint32_t)wanted ? 0 : 1;
}
