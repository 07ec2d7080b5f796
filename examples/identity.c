/* Prints what product this is, the identity of each chip, and the video channels that each serves. */
#include <kel/channel_map.h>
#include <kel/product.h>

#include <stdio.h>

static void printChannels(unsigned chip)
{
    for (unsigned channel = 0; channel < KEL_chnMapGetTotalNum(); ++channel) {
        ChnMapInfo info;
        if (KEL_chnMapGetInfo(channel, &info) == 0 && info.chip == chip)
            printf("  video channel %u is its channel %u\n", channel, info.channel);
    }
}

int main(void)
{
    const char *name;
    ChipInfo chips;
    if (KEL_productGetName(&name) != 0 || KEL_getChipInfo(&chips) != 0)
        return 1;

    printf("%s, %u chip(s)\n", name, chips.count);
    for (unsigned chip = 0; chip < chips.count; ++chip) {
        printf("chip %u: SoC type %d, category %d, hardware version %#x\n", chip,
               KEL_productGetHwidInfoByChip(chip, HWID_SOC_TYPE), KEL_productGetHwidInfoByChip(chip, HWID_CATEGORY),
               KEL_productGetHwidInfoByChip(chip, HWID_HARDWARE_VERSION));
        printChannels(chip);
    }
    return 0;
}
