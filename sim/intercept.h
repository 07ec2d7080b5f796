// For the files that put a call of their own in front of libc's.
#pragma once

#include <atomic>
#include <cerrno>

namespace sim {

void* nextSymbol(std::atomic<void*>& cache, const char* name);

/// Turns a model's result, negative for an errno, into libc's.
template <class Result>
Result withErrno(Result result)
{
    if (result >= 0)
        return result;
    errno = static_cast<int>(-result);
    return -1;
}

/// The other way round.
template <class Result>
Result orErrno(Result result)
{
    return result >= 0 ? result : -errno;
}

} // namespace sim

/// libc's own version of a function. With 64-bit file offsets the symbol may differ from the name: "open64".
#define SIM_REAL(function, symbol)                                                                                     \
    reinterpret_cast<decltype(&::function)>([] {                                                                       \
        static constinit std::atomic<void*> cache = nullptr;                                                           \
        return ::sim::nextSymbol(cache, symbol);                                                                       \
    }())
