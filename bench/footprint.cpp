// What the library costs a process of a small device: the time to start and exit, the space it takes in flash, and
// the private memory that loading adds. The memory is measured against the same program linked to a library that only
// starts the platform, each run on a ready-made IP camera of its own; the time against a library that also reads what
// the start-up must read, and starts and joins the event server's thread as the main application must.
#include "bench/figure.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace sim;

namespace {

constexpr char kBuildFolder[] = KEL_BUILD_DIR;
constexpr char kOneChipCamera[] = "ip-camera";

std::string programLinkedTo(const char* library)
{
    return std::string{kBuildFolder} + "/bench/footprint/" + library + "-program";
}

/// Starts a program as scripts/sandbox does, and returns what it printed. The board is preloaded: it sets itself up in
/// the platform's start, as the library or the reference makes it.
std::string runOnBoard(const std::string& program, const char* board, const char* processName,
                       const char* argument = nullptr)
{
    const std::string preload = std::string{kBuildFolder} + "/libkelboard.so";
    if (access(preload.c_str(), R_OK) != 0 || access(program.c_str(), X_OK) != 0)
        fatal("build the board and " + program + " first");

    std::vector<std::string> settings;
    for (char** entry = environ; *entry; ++entry)
        settings.emplace_back(*entry);
    settings.push_back("LD_PRELOAD=" + preload);
    settings.push_back(std::string{"KEL_BOARD="} + board);
    settings.push_back(std::string{"KEL_BOARD_PROCESS="} + processName);
    std::vector<char*> environment;
    for (std::string& setting : settings)
        environment.push_back(setting.data());
    environment.push_back(nullptr);

    std::vector<const char*> arguments{"unshare", "--user",       "--map-root-user", "--pid",
                                       "--fork",  "--kill-child", program.c_str()};
    if (argument)
        arguments.push_back(argument);
    arguments.push_back(nullptr);

    int output[2];
    require(pipe2(output, O_CLOEXEC) == 0, "make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int failure =
        posix_spawnp(&child, "unshare", &actions, nullptr, const_cast<char**>(arguments.data()), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    errno = failure;
    require(failure == 0, "start " + program);

    std::string printed;
    char piece[4096];
    for (ssize_t count; (count = read(output[0], piece, sizeof piece)) > 0;)
        printed.append(piece, count);
    close(output[0]);
    int status = 0;
    require(waitpid(child, &status, 0) == child, "wait for " + program);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fatal(program + " failed on the board");
    return printed;
}

/// Starts of a process that loads the library, against starts of one that loads a library that starts the platform,
/// reads what a start-up cannot do without and runs the one thread that the main application's start-up must start
/// (footprint/reads.c), each from this process into one running board, whose own set-up is done once, before.
void measureLoad(bench::State& state)
{
    const Board board = Board::ipCamera();
    void (*const library)() = loadLibrary;
    const auto timeOfStarts = [&board](void (*load)()) {
        return [&board, load] {
            loadLibrary = load;
            // A start that fails to load its library would time less than the work.
            return bench::timeOf([&] { require(board.start([] {}).join() == Ending::Finished, "start a process"); },
                                 10);
        };
    };
    bench::compareTimes(state, timeOfStarts(library), timeOfStarts([] {
                            // Inside the board, the build folder is where the board binds it, as for the library.
                            const std::string reads =
                                std::string{sim::kBuildFolder} + "/bench/footprint/libkelreads.so";
                            if (!dlopen(reads.c_str(), RTLD_LAZY | RTLD_GLOBAL))
                                fatal(dlerror());
                        }));
}

/// The program prints the kibibytes last, after the library's log.
long anonymousKib(const char* library, const char* board, const char* processName)
{
    const std::string printed = runOnBoard(programLinkedTo(library), board, processName, "anonymous");
    const size_t end = printed.find_last_not_of('\n');
    const size_t lastLine = end == printed.npos ? printed.npos : printed.find_last_of('\n', end);
    const long kib = strtol(printed.c_str() + (lastLine == printed.npos ? 0 : lastLine + 1), nullptr, 10);
    if (kib <= 0)
        fatal("the program cannot read its own smaps");
    return kib;
}

/// The worst of the main application and the video daemon, which start different modules, on a camera with one chip
/// and on one with two, where the adapter's threads and tables come in. Shared memory, such as the boot
/// environment's, and the board's mappings of flash are not anonymous in smaps; the board's own heap is in both
/// processes.
void measureDirty(bench::State& state)
{
    long worst = 0;
    for (const char* board : {kOneChipCamera, "two-chip-camera"}) {
        for (const char* processName : {kMainApplication, kVideoDaemon}) {
            std::vector<long> added;
            for (int round = 0; round < 5; ++round)
                added.push_back(anonymousKib("kel", board, processName) - anonymousKib("kelempty", board, processName));
            std::ranges::sort(added);
            worst = std::max(worst, added[added.size() / 2]);
        }
    }
    bench::report(state, static_cast<double>(worst));
}

/// The library as it ships: built for ARM (scripts/bench builds it), without symbols.
void measureSize(bench::State& state)
{
    const std::string library = std::string{kBuildFolder} + "/../arm/libkel.so";
    const std::string stripped = std::string{kBuildFolder} + "/bench/libkel-arm-stripped.so";
    const int status = system(("arm-linux-gnueabihf-strip -o " + stripped + " " + library).c_str());
    struct stat file {};
    require(status == 0 && stat(stripped.c_str(), &file) == 0, "strip " + library);
    bench::report(state, static_cast<double>(file.st_size) / 1024);
}

const bench::Figure loadFigure{"load", 1.5, measureLoad, 21};
const bench::Figure sizeFigure{"size", 600, measureSize, 1, bench::Place::Machine};
const bench::Figure dirtyFigure{"dirty", 192, measureDirty, 1, bench::Place::Machine};

} // namespace
