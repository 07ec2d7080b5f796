#include "base/log.h"

#include <osa.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace kel {
namespace {

/// The two numbers that the log writer takes for each Level.
constexpr struct {
    int kind;
    int level;
} kWriterCodes[] = {{0, 1}, {1, 8}, {2, 2}, {4, 0}, {2, 5}, {2, 6}};

void write(Level level, const char* tag, const Caller* caller, const char* format, va_list arguments)
{
    const int error = errno;
    char text[1024];
    vsnprintf(text, sizeof text, format, arguments);

    const auto& codes = kWriterCodes[static_cast<int>(level)];
    if (caller)
        OSA_logWrite(codes.kind, codes.level, "%s(%s|%d): %s", tag, caller->function, caller->line, text);
    else
        OSA_logWrite(codes.kind, codes.level, "%s%s", tag, text);
    errno = error;
}

} // namespace

// Only the function that has the "..." can open its arguments.
#define WRITE(level, tag, caller)                                                                                      \
    va_list arguments;                                                                                                 \
    va_start(arguments, format);                                                                                       \
    write(level, tag, caller, format, arguments);                                                                      \
    va_end(arguments)

void logLine(Level level, const char* format, ...)
{
    WRITE(level, "[libkel] ", nullptr);
}

void logUntagged(Level level, const char* format, ...)
{
    WRITE(level, "", nullptr);
}

void logError(Caller caller, const char* format, ...)
{
    WRITE(Level::Error, "[libkel] ERROR  ", &caller);
}

void logWarning(Caller caller, const char* format, ...)
{
    WRITE(Level::Warning, "[libkel] WARN  ", &caller);
}

int fail(Caller caller, const char* format, ...)
{
    WRITE(Level::Error, "[libkel] ERROR  ", &caller);
    return OSA_EFAIL;
}

int failAssertion(Caller caller)
{
    logLine(Level::Error, "ASSERT (%s|%d)\r\n", caller.function, caller.line);
    return OSA_EFAIL;
}

void print(const char* format, ...)
{
    const int error = errno;
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
    fflush(stdout);
    errno = error;
}

} // namespace kel
