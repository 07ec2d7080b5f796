// Log lines. Tools on the device match their texts, so a text is part of the interface, misspellings included.
#pragma once

#define KEL_PRINTF(formatAt) __attribute__((format(printf, formatAt, (formatAt) + 1)))

namespace kel {

/// The function and line that a log line names. A shared function takes `Caller caller = {}` as its last argument to
/// log under its caller's name; `Caller{"name"}` logs under another.
struct Caller {
    constexpr Caller(const char* name = __builtin_FUNCTION(), int at = __builtin_LINE()) : function{name}, line{at} {}

    const char* function;
    int line;
};

/// Notice: a line with the tag alone, at the log writer's level 5, which some flash progress lines take; Detail the
/// same at level 6.
enum class Level { Error, Warning, Info, Debug, Notice, Detail };

/// "[libkel] " and the text. No log call changes errno.
void logLine(Level level, const char* format, ...) KEL_PRINTF(2);
/// The text as it stands, for a module with a tag of its own.
void logUntagged(Level level, const char* format, ...) KEL_PRINTF(2);
/// "[libkel] ERROR  (function|line): " and the text.
[[gnu::cold]] void logError(Caller caller, const char* format, ...) KEL_PRINTF(2);
/// "[libkel] WARN  (function|line): " and the text.
[[gnu::cold]] void logWarning(Caller caller, const char* format, ...) KEL_PRINTF(2);
/// Logs an error and gives -1.
[[gnu::cold, nodiscard]] int fail(Caller caller, const char* format, ...) KEL_PRINTF(2);
/// Logs a failed consistency check and gives -1.
[[gnu::cold, nodiscard]] int failAssertion(Caller caller = {});
/// Text for the device's console, not the log: standard output, flushed at once so that it keeps its place among the
/// log lines. Some modules tell the progress and the failures of long work there.
void print(const char* format, ...) KEL_PRINTF(1);

} // namespace kel

#define KEL_FAIL(...) ::kel::fail(::kel::Caller{}, __VA_ARGS__)
#define KEL_ERROR(...) ::kel::logError(::kel::Caller{}, __VA_ARGS__)
#define KEL_WARN(...) ::kel::logWarning(::kel::Caller{}, __VA_ARGS__)
/// "[libkel] WARN  : " and the text: a warning that names no function. The format must be a literal.
#define KEL_WARN_BARE(...) ::kel::logLine(::kel::Level::Warning, "WARN  : " __VA_ARGS__)
/// "[libkel] ERROR  : " and the text: an error that names no function. The format must be a literal.
#define KEL_ERROR_BARE(...) ::kel::logLine(::kel::Level::Error, "ERROR  : " __VA_ARGS__)
#define KEL_INFO(...) ::kel::logLine(::kel::Level::Info, __VA_ARGS__)
#define KEL_DEBUG(...) ::kel::logLine(::kel::Level::Debug, "DEBUG" __VA_ARGS__)
