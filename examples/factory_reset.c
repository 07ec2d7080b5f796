/* Resets a camera to factory defaults and shows what its keep-list kept.
 *
 *   factory_reset prepare    installs the lists that a firmware image brings, and a user's settings and logs
 *   factory_reset reset      resets every chip and reboots
 *   factory_reset show       after the reboot: what is left in the folders that the reset cleans */
#include <kel/reboot.h>

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

static const char *const KEEP_LIST = "/mnt/pd/FactoryDefault.WhiteList";
static const char *const RESET_DIRS = "/mnt/pd/FactoryDefault.ResetDir";

/* Keep the administrator's account, the network settings and every certificate. */
static const char KEPT[] = "/mnt/mtd/Config/Account1Sec\n"
                           "/mnt/mtd/Config/network\n"
                           "/mnt/mtd/Config/*.cert\n";
static const char CLEANED[] = "/mnt/mtd/Config/\n"
                              "/mnt/mtd/Log\n";

static const char *const USER_FILES[] = {
    "/mnt/mtd/Config/Account1Sec", "/mnt/mtd/Config/network",     "/mnt/mtd/Config/server.cert",
    "/mnt/mtd/Config/video.cfg",   "/mnt/mtd/Config/alarm/rules", "/mnt/mtd/Log/2026-12-28.log",
};

static int writeText(const char *path, const char *text)
{
    FILE *file = fopen(path, "w");
    if (!file)
        return 1;
    fputs(text, file);
    return fclose(file) != 0;
}

static int prepare(void)
{
    const char *folders[] = {"/mnt/pd", "/mnt/mtd", "/mnt/mtd/Config", "/mnt/mtd/Config/alarm", "/mnt/mtd/Log"};
    for (size_t index = 0; index < sizeof folders / sizeof *folders; ++index)
        mkdir(folders[index], 0755);
    int failed = writeText(KEEP_LIST, KEPT) | writeText(RESET_DIRS, CLEANED);
    for (size_t index = 0; index < sizeof USER_FILES / sizeof *USER_FILES; ++index)
        failed |= writeText(USER_FILES[index], "set by the user\n");
    return failed;
}

static void list(const char *folder)
{
    DIR *entries = opendir(folder);
    if (!entries) {
        printf("  %s (absent)\n", folder);
        return;
    }
    for (struct dirent *entry; (entry = readdir(entries));) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        char path[512];
        snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
        struct stat status;
        if (lstat(path, &status) == 0 && S_ISDIR(status.st_mode))
            list(path);
        else
            printf("  %s\n", path);
    }
    closedir(entries);
}

static void show(void)
{
    list("/mnt/mtd/Config");
    list("/mnt/mtd/Log");
}

int main(int argc, char **argv)
{
    const char *command = argc == 2 ? argv[1] : "";
    if (strcmp(command, "prepare") == 0) {
        if (prepare() != 0)
            return 1;
        printf("The keep-list:\n%sBefore the reset:\n", KEPT);
        show();
        return 0;
    }
    if (strcmp(command, "reset") == 0) {
        resetSystem();
        fprintf(stderr, "The reset failed; nothing was rebooted.\n");
        return 1;
    }
    if (strcmp(command, "show") == 0) {
        printf("After the reset and the reboot:\n");
        show();
        return 0;
    }
    fprintf(stderr, "usage: factory_reset prepare|reset|show\n");
    return 2;
}
