#include "tests/test.h"

#include <kel/system.h>

#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

constexpr const char* kCommands[] = {"true", "exit 3", "kill -TERM $$", "no-such-command-here"};

void (*dispositionOf(int signal))(int)
{
    struct sigaction action = {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

void onSignal(int) {}

} // namespace

TEST(Shell, GivesTheStatusesThatSystemGives)
{
    const Board board = Board::ipCamera();
    board.boot();

    EXPECT_EQ(run_sys(nullptr), 1);
    for (const char* command : kCommands)
        EXPECT_EQ(run_sys(command), system(command)) << command;
    EXPECT_EQ(WEXITSTATUS(run_sys("no-such-command-here")), 127);
    EXPECT_EQ(WTERMSIG(KEL_systemCmd("kill -TERM $$")), SIGTERM);
    EXPECT_EQ(KEL_systemCmd("exit 3"), 3 << 8);
}

TEST(Shell, OverlappingCommandsFromThreadsLeaveTheSignalsAsTheyWere)
{
#ifdef __arm__
    // qemu-arm carries out vfork() as fork(), and a child forked while another thread holds one of the emulator's own
    // locks hangs there now and then (5 runs in 40). The x86 builds run the same code with a real vfork().
    GTEST_SKIP() << "vfork from many threads hangs under the emulator";
#endif
    const Board board = Board::ipCamera();
    board.boot();
    struct sigaction handler = {};
    handler.sa_handler = onSignal;
    sigaction(SIGINT, &handler, nullptr);
    sigset_t blocked;
    sigemptyset(&blocked);

    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([thread, &wrong] {
            for (int round = 0; round < 5; ++round) {
                const char* command = kCommands[(thread + round) % std::size(kCommands)];
                const int expected = std::string_view{command} == "true"     ? 0
                                     : std::string_view{command} == "exit 3" ? 3 << 8
                                     : command[0] == 'k'                     ? SIGTERM
                                                                             : 127 << 8;
                if (run_sys(command) != expected)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(dispositionOf(SIGINT), onSignal);
    EXPECT_EQ(dispositionOf(SIGQUIT), SIG_DFL);
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGCHLD));
}

TEST(Shell, IgnoresInterruptsWhileACommandRuns)
{
    const Board board = Board::ipCamera();
    board.boot();

    // The shell inherits what the caller had, not what the caller has while it waits.
    EXPECT_EQ(run_sys("kill -INT $PPID; kill -QUIT $PPID; exit 0"), 0);
    EXPECT_EQ(dispositionOf(SIGINT), SIG_DFL);
    EXPECT_EQ(run_sys("trap - INT; kill -INT $$"), SIGINT);
}
