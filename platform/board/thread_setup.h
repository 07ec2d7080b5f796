#pragma once

namespace platform {

/// Returns once every thread that OSA_thrCreate() has started has set up its own heap. A thread's first free sets up a
/// heap arena of its own; one started at load that ran late under a loaded machine would do so in the middle of a later
/// call, which would then seem to allocate. Whoever measures the heap waits for this first, so that the threads' start
/// never holds up their creators.
void awaitThreadsSetUp();

} // namespace platform
