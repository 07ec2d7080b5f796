/* Writes new firmware into the STM32 controller behind the board's first upgrade port, through its boot loader, and
 * reads it back. The image here is made up; a real one comes from the vendor's release. */
#include <kel/peripheral_upgrade.h>

#include <stdio.h>
#include <string.h>

enum { IMAGE_SIZE = 1024 };

int main(void)
{
    PeripheralUpgradeDesc desc;
    memset(&desc, 0, sizeof desc);
    PeripheralUpgrade *upgrade = NULL;
    if (createPeripheralUpgrade(&desc, &upgrade) != 0) {
        fputs("No upgrade object.\n", stderr);
        return 1;
    }

    uint32_t caps[32] = {0};
    upgrade->getCaps(upgrade, UPGRADE_DEVICE_STM32, caps);
    const uint32_t block = caps[0];
    if (block == 0 || IMAGE_SIZE % block != 0) {
        /* A loader that gives no block size, or one that does not divide the image, cannot take it. */
        fputs("No block size for the STM32.\n", stderr);
        upgrade->release(upgrade);
        return 1;
    }
    printf("The STM32 takes blocks of %u bytes.\n", (unsigned)block);

    static uint8_t image[IMAGE_SIZE];
    for (size_t at = 0; at < sizeof image; ++at)
        image[at] = (uint8_t)(at * 7 + 3);

    PeripheralUpgradeInfo info;
    memset(&info, 0, sizeof info);
    info.deviceType = UPGRADE_DEVICE_STM32;
    info.target = 0; /* The first port of the upgrade table. */
    int status = 1;
    if (upgrade->begin(upgrade, &info) != 0) {
        fputs("The boot loader did not answer.\n", stderr);
    } else {
        size_t done = 0;
        while (done < sizeof image) {
            info.location = (uint32_t)done; /* From the start of the flash. */
            if (upgrade->write(upgrade, &info, image + done, block) != (int)block)
                break;
            done += block;
        }
        printf("wrote %u bytes\n", (unsigned)done);

        static uint8_t back[IMAGE_SIZE];
        size_t read = 0;
        while (done == sizeof image && read < sizeof back) {
            info.location = (uint32_t)read;
            if (upgrade->read(upgrade, &info, back + read, block) != (int)block)
                break;
            read += block;
        }
        if (read == sizeof back && memcmp(image, back, sizeof image) == 0) {
            puts("read back: the same");
            status = 0;
        } else {
            puts("read back: different");
        }
        upgrade->end(upgrade, &info);
    }
    upgrade->release(upgrade);
    return status;
}
