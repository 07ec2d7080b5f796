/* The reference for the footprint figures: a library that does nothing but start and stop the platform, as libkel does
 * first and last, and that needs the same system libraries. */
#include <osa.h>

__attribute__((constructor)) static void start(void)
{
    OSA_init();
}

__attribute__((destructor)) static void stop(void)
{
    OSA_deinit();
}
