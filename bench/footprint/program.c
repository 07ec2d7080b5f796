/* The program whose start and exit the footprint figures measure. Given "anonymous", it prints the kibibytes of private
 * anonymous memory that the process holds once the library's threads have settled. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Threads that the start-up begins may still be on their way to their first wait. */
static const useconds_t kSettling = 100000;

static long anonymousKib(void)
{
    FILE* maps = fopen("/proc/self/smaps", "re");
    if (!maps)
        return -1;
    long total = 0;
    long kib;
    char line[256];
    while (fgets(line, sizeof line, maps)) {
        if (sscanf(line, "Anonymous: %ld kB", &kib) == 1)
            total += kib;
    }
    fclose(maps);
    return total;
}

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "anonymous") == 0) {
        usleep(kSettling);
        printf("%ld\n", anonymousKib());
    }
    return 0;
}
