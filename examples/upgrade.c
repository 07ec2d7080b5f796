/* Writes a firmware image into the partition "web" and records its version in the boot environment.
 *
 *   upgrade write VERSION    sets the boot parameter and writes the image
 *   upgrade show             after a reboot: the boot parameter, and whether the partition holds the image */
#include <kel/boot_env.h>
#include <kel/crc.h>
#include <kel/flash.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { IMAGE_SIZE = 256 * 1024 };

static const char PARAMETER[] = "demo_version";
static const char PARTITION[] = "web";

static const PartionEntry *findPartition(const char *name)
{
    PartionObj64 *table;
    if (KEL_getPartionInfo64(&table) != 0)
        return NULL;
    for (uint32_t index = 0; index < table->partionNum; ++index) {
        if (strcmp(table->entries[index].name, name) == 0)
            return &table->entries[index];
    }
    return NULL;
}

/* Stands for a firmware image: the same bytes on every run. */
static unsigned char *makeImage(void)
{
    unsigned char *image = malloc(IMAGE_SIZE);
    for (unsigned offset = 0; image && offset < IMAGE_SIZE; ++offset)
        image[offset] = (unsigned char)(offset * 7 + offset / 251);
    return image;
}

static uint32_t crcOf(const void *bytes)
{
    uint32_t crc = 0;
    KEL_calCrc32(&crc, bytes, IMAGE_SIZE);
    return crc;
}

static int writeImage(const PartionEntry *partition, const char *version)
{
    if (setBootParameter(PARAMETER, version) != 0)
        return 1;

    unsigned char *image = makeImage();
    RawFlashDesc desc = {0};
    RawFlash *flash;
    if (!image || createRawFlash(&desc, &flash) != 0)
        return 1;
    FlashPartWriteInfo info = {image, partition->offset, IMAGE_SIZE, partition->offset, partition->offset + IMAGE_SIZE};
    const int written = flash->writePartition(flash, &info);
    flash->release(flash);
    printf("%s=%s, and %d bytes written to \"%s\" (CRC %08x)\n", PARAMETER, version, written, PARTITION, crcOf(image));
    free(image);
    return written == IMAGE_SIZE ? 0 : 1;
}

static int showImage(const PartionEntry *partition)
{
    char version[128];
    if (getBootParameter(PARAMETER, version, sizeof version) < 0)
        strcpy(version, "(not set)");

    unsigned char *image = makeImage();
    unsigned char *stored = malloc(IMAGE_SIZE);
    RawFlashDesc desc = {0};
    desc.singleChip = 1;
    RawFlash *flash;
    if (!image || !stored || createRawFlash(&desc, &flash) != 0)
        return 1;
    const int read = flash->read64(flash, stored, partition->offset, IMAGE_SIZE);
    flash->release(flash);
    printf("%s=%s, and \"%s\" %s the image (CRC %08x)\n", PARAMETER, version, PARTITION,
           read == IMAGE_SIZE && memcmp(stored, image, IMAGE_SIZE) == 0 ? "holds" : "does not hold", crcOf(stored));
    free(stored);
    free(image);
    return 0;
}

int main(int argc, char **argv)
{
    const PartionEntry *partition = findPartition(PARTITION);
    if (!partition) {
        fprintf(stderr, "no partition \"%s\"\n", PARTITION);
        return 1;
    }
    if (argc == 3 && strcmp(argv[1], "write") == 0)
        return writeImage(partition, argv[2]);
    if (argc == 2 && strcmp(argv[1], "show") == 0)
        return showImage(partition);
    fprintf(stderr, "usage: %s write VERSION | show\n", argv[0]);
    return 2;
}
