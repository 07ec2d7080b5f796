// OSA: threads and tasks.
#include "sync.h"

#include <thread_setup.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>

using platform::resultOf;

static_assert(OSA_SCHED_OTHER == SCHED_OTHER && OSA_SCHED_FIFO == SCHED_FIFO && OSA_SCHED_RR == SCHED_RR);

struct OSA_Thread {
    pthread_t id;
};

struct OSA_Task {
    struct Message {
        uint32_t command;
        void* data;
    };

    OSA_TskAttrs attrs;
    std::mutex launching; // Makes the test and the start of the thread in OSA_tskStart() one step.
    OSA_ThrHandle thread = nullptr;
    OSA_Semaphore started{0};
    std::atomic<bool> ending = false;
    platform::BoundedQueue<Message> messages{64};
};

namespace {

struct Launch {
    std::string name;
    int policy;
    int priority;
    int (*body)(void*);
    void* argument;
};

// Threads started that have not yet set up their own heap. A child of fork() has none of its parent's threads.
std::atomic<int> settingUp = 0;
[[maybe_unused]] const int forgetsParentsThreads = pthread_atfork(nullptr, nullptr, [] { settingUp = 0; });

void countSetUp()
{
    if (settingUp.fetch_sub(1) == 1)
        settingUp.notify_all();
}

void* runThread(void* data)
{
    std::unique_ptr<Launch> launch{static_cast<Launch*>(data)};
    // The kernel keeps the first 15 characters.
    if (!launch->name.empty())
        prctl(PR_SET_NAME, launch->name.c_str());
    // Without the right to real time this fails, and the thread runs under the normal policy.
    const sched_param parameters{
        std::clamp(launch->priority, OSA_thrGetMinPri(launch->policy), OSA_thrGetMaxPri(launch->policy))};
    pthread_setschedparam(pthread_self(), launch->policy, &parameters);

    const auto body = launch->body;
    void* argument = launch->argument;
    launch.reset(); // A deleted thread never returns here.
    // A thread's first free sets up its own heap arena.
    countSetUp();
    body(argument);
    return nullptr;
}

int runTask(void* data)
{
    auto& task = *static_cast<OSA_Task*>(data);
    if (task.attrs.stopped)
        task.started.pend(OSA_TIMEOUT_FOREVER);
    while (!task.ending) {
        OSA_Task::Message message{};
        if (task.attrs.step)
            task.attrs.step(task.attrs.argument);
        else if (task.messages.get(message, OSA_TIMEOUT_FOREVER) && !task.ending)
            task.attrs.handle(task.attrs.argument, message.command, message.data);
    }
    return 0;
}

bool launch(OSA_Task& task)
{
    return OSA_thrCreate(&task.attrs.thread, runTask, &task, &task.thread) == 0;
}

} // namespace

void platform::awaitThreadsSetUp()
{
    for (int count; (count = settingUp) != 0;)
        settingUp.wait(count);
}

int OSA_thrCreate(const OSA_ThrAttrs* attrs, int (*body)(void*), void* argument, OSA_ThrHandle* thread)
{
    if (!attrs || !body)
        return OSA_EFAIL;
    auto* launch = new Launch{attrs->name ? attrs->name : "", attrs->policy, attrs->priority, body, argument};
    // Counted before the thread can run, so that it never counts down first.
    ++settingUp;
    pthread_t id{};
    if (pthread_create(&id, nullptr, runThread, launch) != 0) {
        delete launch;
        countSetUp();
        return OSA_EFAIL;
    }
    if (thread)
        *thread = new OSA_Thread{id};
    else
        pthread_detach(id);
    return 0;
}

int OSA_thrJoin(OSA_ThrHandle thread)
{
    if (!thread || pthread_join(thread->id, nullptr) != 0)
        return OSA_EFAIL;
    delete thread;
    return 0;
}

int OSA_thrDelete(OSA_ThrHandle thread)
{
    if (thread)
        pthread_cancel(thread->id);
    return OSA_thrJoin(thread);
}

uint32_t OSA_thrGetTid()
{
    return gettid();
}

int OSA_thrGetMinPri(int policy)
{
    return sched_get_priority_min(policy);
}

int OSA_thrGetMaxPri(int policy)
{
    return sched_get_priority_max(policy);
}

int OSA_tskCreate(const OSA_TskAttrs* attrs, OSA_TskHandle* task)
{
    if (!attrs || !task || !attrs->step == !attrs->handle)
        return OSA_EFAIL;
    std::unique_ptr<OSA_Task> made{new OSA_Task{*attrs}};
    // A task made stopped may never be started, and a thread that only waits still costs its process: every later
    // change of its mappings must reach the thread's processor, and the exit must end it. So it starts with the task.
    if (!attrs->stopped && !launch(*made))
        return OSA_EFAIL;
    *task = made.release();
    return 0;
}

int OSA_tskStart(OSA_TskHandle task)
{
    if (!task)
        return OSA_EFAIL;
    {
        const std::lock_guard lock{task->launching};
        if (!task->thread && !launch(*task))
            return OSA_EFAIL;
    }
    return OSA_semPostIfZero(&task->started);
}

int OSA_tskSendMsg(OSA_TskHandle task, uint32_t command, void* message)
{
    return resultOf(task && task->messages.put({command, message}, OSA_TIMEOUT_FOREVER));
}

int OSA_tskDelete(OSA_TskHandle task)
{
    if (!task)
        return OSA_EFAIL;
    // Wake the task wherever it waits for work.
    task->ending = true;
    task->started.post();
    task->messages.put({}, OSA_TIMEOUT_NONE);
    OSA_ThrHandle thread = nullptr;
    {
        const std::lock_guard lock{task->launching};
        thread = std::exchange(task->thread, nullptr);
    }
    if (thread && OSA_thrJoin(thread) != 0)
        return OSA_EFAIL;
    delete task;
    return 0;
}
