/* Creates a traffic camera's sync flash lamp, prints what its FPGA lets it do, sets its options, and switches it off.
 */
#include <kel/flash_lamp.h>

#include <stdio.h>

int main(void)
{
    FlashLampDesc desc = {.type = FLASH_LAMP_SYNC};
    FlashLamp *lamp = NULL;
    if (createFlashLamp(&desc, &lamp) != 0 || !lamp) {
        puts("this board has no flash lamp");
        return 1;
    }

    FlashLampCaps caps;
    if (lamp->getCaps(lamp, &caps) != 0) {
        lamp->release(lamp);
        return 1;
    }
    printf("delay from %d to %d, flash up to %u\n", caps.minDelayTime, caps.maxDelayTime, caps.maxFlashValue);
    printf("frequencies:");
    for (uint32_t i = 0; i < caps.frequencyCount; ++i)
        printf(" %u", caps.frequencies[i]);
    printf("\n");

    /* The highest frequency, a delay of 5 ms and a flash of 2 ms. */
    FlashLampOptions options = {
        .delayTime = 500,
        .frequency = caps.frequencies[caps.frequencyCount - 1],
        .flashValue = 2000,
        .lampPolarity = 1,
    };
    const int set = lamp->setOption(lamp, &options);
    printf("options at %u Hz: %s\n", options.frequency, set == 0 ? "set" : "refused");
    const int off = lamp->workMode(lamp, 0);
    printf("lamp off: %s\n", off == 0 ? "done" : "failed");
    lamp->release(lamp);
    return set == 0 && off == 0 ? 0 : 1;
}
