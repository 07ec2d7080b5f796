// OSA: start-up, log, files, time and memory.
#include <osa.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

void sleepFor(timespec time)
{
    while (nanosleep(&time, &time) != 0 && errno == EINTR) {
    }
}

} // namespace

// Weak, as is the log writer: a program may put its own in their place.
[[gnu::weak]] int OSA_init()
{
    return 0;
}

int OSA_deinit()
{
    return 0;
}

[[gnu::weak]] void OSA_logWrite(int /*kind*/, int /*level*/, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vfprintf(stderr, format, arguments);
    va_end(arguments);
}

int OSA_fileOpen(const char* path, int mode)
{
    const int flags = mode == OSA_FILE_READ ? O_RDONLY : mode == OSA_FILE_WRITE ? O_WRONLY : O_RDWR | O_CREAT;
    return open(path, flags | O_CLOEXEC, 0644);
}

int OSA_fileAccess(const char* path, int mode)
{
    return access(path, mode == OSA_FILE_READ ? R_OK : mode == OSA_FILE_WRITE ? W_OK : R_OK | W_OK);
}

int OSA_getTimeOfDay(timeval* now)
{
    return gettimeofday(now, nullptr);
}

uint64_t OSA_getTimeOfJiffies()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000ULL + now.tv_nsec / 1'000'000;
}

uint32_t OSA_getCurTimeInMsec()
{
    return static_cast<uint32_t>(OSA_getTimeOfJiffies());
}

void OSA_msleep(uint32_t milliseconds)
{
    sleepFor({static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000 * 1'000'000)});
}

void OSA_usleep(uint32_t microseconds)
{
    sleepFor({static_cast<time_t>(microseconds / 1'000'000), static_cast<long>(microseconds % 1'000'000 * 1000)});
}

void* OSA_memUAllocAlign(size_t size, size_t alignment)
{
    void* memory = nullptr;
    return posix_memalign(&memory, std::max(alignment, alignof(max_align_t)), size) == 0 ? memory : nullptr;
}

void* OSA_memUCallocAlign(size_t size, size_t alignment)
{
    // calloc() leaves fresh pages untouched, so a large block costs only what is used of it.
    if (alignment <= alignof(max_align_t))
        return calloc(1, size);
    void* memory = OSA_memUAllocAlign(size, alignment);
    return memory ? memset(memory, 0, size) : nullptr;
}

void OSA_memUFree(void* memory)
{
    free(memory);
}
