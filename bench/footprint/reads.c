/* The reference for the load figure. A start-up cannot do without reading what the board is: its identity, channels,
 * flash table and geometry, the boot environment and the update flags in flash, the boot copy's sign, the kernel's
 * command line, the process's name, the serial map, the reserved memory, the clock and the interfaces, and which of
 * the optional nodes and files exist. Nor can the main application's start-up do without the event server: a thread,
 * at the middle priority, that waits on one end of a socket pair for the texts that end a motion, and that the
 * shut-down wakes and joins. So this library starts and stops the platform, as libkel does first and last, reads each
 * of those once, with the driver's own requests, from the same board models, and starts that one thread and joins
 * it. Everything else that the start-up and shut-down steps do (their checks, logs, locks, other threads, writes, and
 * second reads of what they have read already) is the library's own cost, and so is not here. */
#include <osa.h>

#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

/* The driver's requests for a record; the models write at most a few hundred bytes into it. */
enum {
    kHwidGetInfo = 0xc0044800,
    kHwidGetVinCfg = 0xc0044801,
    kHwidGetVoutCfg = 0xc0044802,
    kHwidGetSplices = 0xc0044805,
    kHwidGetSensorExt = 0xc0044806,
    kChnMapGetNum = 0xc0044300,
    kChnMapGetInfo = 0xc0044301,
    kPartionGetFpgaAddr = 0xc0045801,
    kPartionGetFlashSize = 0xc0045802,
    kPartionGetSwitchPart = 0xc0045805,
    kPartionGetInfo64 = 0xc0045806,
    kMiscGetComMap = 0xc0044d08,
    kMiscGetReservedMemory = 0xc0044d4b,
    kRtcGetTime = 0xc0045202,
};

/* A partition's entry in the driver's table with 64-bit fields. */
enum { kEntrySize = 56, kEntryName = 0, kEntrySizeAt = 16, kMostEntries = 64 };

/* The update flags that the backup scheme reads stand in this page of the update-flag partition's first block. */
enum { kFlagPage = 5 };

static uint8_t record[4096];
static uint8_t table[kEntrySize * kMostEntries];
static uint8_t environment[256 * 1024];

static void get(int node, unsigned long request)
{
    memset(record, 0, 512);
    ioctl(node, request, record);
}

/* Reads a file whole, in pieces of `size`, or only its first piece. */
static void readFile(const char* path, size_t size, int whole)
{
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return;
    while (read(file, record, size) > 0 && whole) {
    }
    close(file);
}

/* Finds the good blocks of a NAND partition, and reads `size` bytes at `offset`, as the flash module does. */
static void readPartition(int index, uint64_t blocks, uint32_t blockSize, void* into, size_t size, off_t offset)
{
    char path[32];
    snprintf(path, sizeof path, "/dev/mtd/%d", index);
    const int node = open(path, O_RDWR | O_CLOEXEC);
    if (node < 0)
        return;
    for (uint64_t block = 0; block < blocks; ++block) {
        int64_t at = (int64_t)(block * blockSize);
        ioctl(node, MEMGETBADBLOCK, &at);
    }
    /* The driver counts the read's uncorrectable errors, so the counts are taken on both sides of it. */
    struct mtd_ecc_stats stats;
    ioctl(node, ECCGETSTATS, &stats);
    if (lseek(node, offset, SEEK_SET) == offset && read(node, into, size) >= 0)
        ioctl(node, ECCGETSTATS, &stats);
    close(node);
}

static void readIdentity(void)
{
    const int hwid = open("/dev/kemHwid", O_RDWR | O_CLOEXEC);
    get(hwid, kHwidGetInfo);
    get(hwid, kHwidGetSensorExt);
    get(hwid, kHwidGetVinCfg);
    get(hwid, kHwidGetSplices);
    get(hwid, kHwidGetVoutCfg);
    close(hwid);

    const int channels = open("/dev/kemChnMap", O_RDWR | O_CLOEXEC);
    get(channels, kChnMapGetNum);
    get(channels, kChnMapGetInfo);
    close(channels);
}

static void readFlash(void)
{
    const int partitions = open("/dev/kemPartion", O_RDWR | O_CLOEXEC);
    uint32_t request[2] = {0, 0};
    ioctl(partitions, kPartionGetInfo64, request);
    if (request[0] > kMostEntries)
        request[0] = kMostEntries;
    request[1] = (uint32_t)(uintptr_t)table;
    ioctl(partitions, kPartionGetInfo64, request);
    get(partitions, kPartionGetFpgaAddr);
    get(partitions, kPartionGetFlashSize);
    get(partitions, kPartionGetSwitchPart);
    close(partitions);

    struct mtd_info_user geometry = {0};
    const int first = open("/dev/mtd/0", O_RDWR | O_CLOEXEC);
    ioctl(first, MEMGETINFO, &geometry);
    close(first);
    if (geometry.erasesize == 0 || geometry.erasesize > sizeof environment)
        return;

    for (uint32_t index = 0; index < request[0]; ++index) {
        const uint8_t* entry = table + index * kEntrySize;
        uint64_t size;
        memcpy(&size, entry + kEntrySizeAt, sizeof size);
        const char* name = (const char*)entry + kEntryName;
        /* The boot environment fills the first good block; the flags stand in one page. */
        if (strncmp(name, "hwid", 16) == 0)
            readPartition(index, size / geometry.erasesize, geometry.erasesize, environment, geometry.erasesize, 0);
        else if (strncmp(name, "updateflag", 16) == 0)
            readPartition(index, size / geometry.erasesize, geometry.erasesize, record, geometry.writesize,
                          (off_t)kFlagPage * geometry.writesize);
    }
}

/* The event server's socket pair, reading end first, and its thread. */
static int events[2] = {-1, -1};
static OSA_ThrHandle server;

/* Waits for a text, as the event server does; the byte that the shut-down sends wakes it. */
static int serve(void* argument)
{
    (void)argument;
    char text[256];
    read(events[0], text, sizeof text - 1);
    return 0;
}

static void startServer(void)
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, events) != 0)
        return;
    const int lowest = OSA_thrGetMinPri(OSA_SCHED_OTHER);
    const OSA_ThrAttrs attrs = {"kel_eventSrv_thr", OSA_SCHED_OTHER,
                                lowest + (OSA_thrGetMaxPri(OSA_SCHED_OTHER) - lowest) / 2};
    OSA_thrCreate(&attrs, serve, NULL, &server);
}

static void stopServer(void)
{
    if (!server)
        return;
    write(events[1], "\n", 1);
    OSA_thrJoin(server);
}

__attribute__((constructor)) static void start(void)
{
    OSA_init();
    readIdentity();
    readFile("/proc/self/comm", 31, 0);
    readFile("/proc/cmdline", 4096, 1);
    readFlash();
    readFile("/tmp/backupsign", 12, 0);

    const int misc = open("/dev/kemMisc", O_RDWR | O_CLOEXEC);
    get(misc, kMiscGetComMap);
    get(misc, kMiscGetReservedMemory);
    close(misc);
    const int rtc = open("/dev/kemRtc", O_RDWR | O_CLOEXEC);
    get(rtc, kRtcGetTime);
    close(rtc);
    readFile("/proc/net/dev", 1024, 1);

    static const char* const kOptional[] = {"/var/custom/kemConfig/Videoin_CFG.xml",
                                            "/dev/kemCpu",
                                            "/dev/kemTwoEyesCom",
                                            "/var/aolFromBackUpV4",
                                            "/dev/kemMcu",
                                            "/usr/etc/config"};
    for (size_t index = 0; index < sizeof kOptional / sizeof *kOptional; ++index)
        access(kOptional[index], F_OK);
    startServer();
}

__attribute__((destructor)) static void stop(void)
{
    stopServer();
    OSA_deinit();
}
