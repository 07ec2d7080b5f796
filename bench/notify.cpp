#include "bench/figure.h"

#include <kel/notify.h>

#include <osa.h>

#include <cstring>

using namespace sim;

namespace {

/// A publication is a copy under a lock and a wake-up of the delivery; the reference is just that, with the platform's
/// own primitives.
void measureNotify(bench::State& state)
{
    Board::ipCamera().boot();
    constexpr NotifyKey kKey = NOTIFY_KEY_POSITION + 1;
    NotifyPositionItem item{.pan = 1};
    // The key then holds all the buffers it may ever have, and is past allocating.
    for (int count = 0; count < 20; ++count)
        require(KEL_updateSthByKey(kKey, &item, sizeof item) == 0, "publish");

    OSA_MutexHandle mutex = nullptr;
    OSA_SemHandle semaphore = nullptr;
    require(OSA_mutexCreate(&mutex) == 0 && OSA_semCreate(0, &semaphore) == 0, "make a lock and a semaphore");
    NotifyPositionItem copy{};

    const bench::Work publish = [&] {
        ++item.pan;
        if (KEL_updateSthByKey(kKey, &item, sizeof item) != 0)
            fatal("the publication failed");
    };
    bench::requireNoAllocation(publish);
    bench::compare(state, 1000, publish, [&] {
        ++item.pan;
        OSA_mutexLock(mutex);
        memcpy(&copy, &item, sizeof item);
        OSA_mutexUnlock(mutex);
        OSA_semPostIfZero(semaphore);
    });
}

const bench::Figure notifyFigure{"notify", 4, measureNotify};

} // namespace
