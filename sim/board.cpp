/*
 * Keeps a board's description in one state record that copies of the handle share, and runs the
 * board with forks, a root folder and an IPC namespace of its own. Files, devices, chips and
 * residents are described first; switchOn() then makes the namespace and starts residents and
 * chips. moveIn() turns a process into one of the board's, after which path() returns names
 * unchanged instead of placing them under the root folder. run() ties it together: start, join,
 * settle, switch off. Log lines of the library arrive through OSA_logWrite() and go to the current
 * board's journal.
 */
#include "sim/board.h"

#include "sim/coverage.h"

#include <osa.h>

#include <algorithm>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <typeindex>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace fs = std::filesystem;

namespace sim {

// Plain members are copied by a fork, so a part or resident added afterwards exists only in the
// process that added it.
struct Board::State {
    struct Resident {
        std::string name;
        bool loadsLibrary;
        Body body;
    };

    std::string root;
    std::string kept;
    // Not a std::map: on ARM, type_info::before() does not order a type of an anonymous namespace against a named one,
    // so such a part and another would share a slot.
    std::unordered_map<std::type_index, std::shared_ptr<void>> parts;
    std::vector<Board> chips;
    std::vector<Resident> residents;
    Body onBoot;

    int ipcNamespace = -1; // Open while the board is on.
    // Filled by spawn() in start order. An entry stays after its process has ended, until
    // switchOff() empties the list.
    std::vector<Process> running;

    Journal log;
    Journal systemCalls;
    std::function<int(const std::string&)> onSystemCall;
};

namespace {

// Set by moveIn() at the end of its work. From then on bare() and switchOn() refuse to run in this
// process.
constinit const Board* currentBoard = nullptr;

std::vector<Board>& boards()
{
    // Never destroyed: the library's threads use the models until the process is gone.
    static auto* all = new std::vector<Board>;
    return *all;
}

void openLibrary()
{
    // RTLD_GLOBAL puts the library's symbols where the dlsym(RTLD_DEFAULT) in exportedData() can
    // find them.
    if (!dlopen((std::string{kBuildFolder} + "/libkel.so").c_str(), RTLD_LAZY | RTLD_GLOBAL))
        fatal(dlerror());
    // Found now, for a process that is stopped later.
    if (countsReach())
        libraryCounters();
}

} // namespace

void (*loadLibrary)() = openLibrary;

void* exportedData(const char* name)
{
    void* address = dlsym(RTLD_DEFAULT, name);
    if (!address)
        fatal(std::string{"the library does not export "} + name);
    return address;
}

Board Board::bare()
{
    if (!inSandbox() || currentBoard)
        fatal("a board is made inside the sandbox, before any boots in this process");
    // Counts the boards made so far: the first gets "/0" under both folders, the second "/1".
    const std::string number = "/" + std::to_string(boards().size());
    const Board board{new State{.root = kBoardsFolder + number, .kept = kKeptFolder + number}};
    boards().push_back(board);

    furnishRoot(board.state_->root);
    fs::create_directories(board.state_->kept);
    // /mnt is flash, so it is kept where the flash is.
    if (keepsOnMachine()) {
        fs::create_directories(board.state_->kept + "/mnt");
        bindFolder(board.state_->kept + "/mnt", board.path("/mnt"));
    }
    return board;
}

const Board* Board::current()
{
    return currentBoard;
}

const std::vector<Board>& Board::all()
{
    return boards();
}

std::string Board::path(const std::string& file) const
{
    // Compares states rather than handles, because moveIn() stores a copy. Outside, "/etc/x" of
    // the first board is kBoardsFolder + "/0/etc/x"; inside, chroot() has made "/etc/x" that same
    // file.
    return currentBoard && currentBoard->state_ == state_ ? file : state_->root + file;
}

void Board::writeFile(const std::string& file, std::string_view content) const
{
    fs::create_directories(fs::path{path(file)}.parent_path());
    // Through stdio, which passes by the file's model.
    FILE* out = fopen(path(file).c_str(), "we");
    // Empty content skips fwrite(), which would return 0 for it. The result of fclose() counts
    // too, since buffered bytes may fail only when they are flushed.
    require(out && (content.empty() || fwrite(content.data(), content.size(), 1, out) == 1) && fclose(out) == 0,
            "write " + file);
}

void Board::writeFile(const std::string& file, ByteView content) const
{
    writeFile(file, std::string_view{reinterpret_cast<const char*>(content.data()), content.size()});
}

std::string Board::readFile(const std::string& file) const
{
    std::ostringstream content;
    content << std::ifstream{path(file)}.rdbuf();
    return content.str();
}

bool Board::exists(const std::string& file) const
{
    // Looks at a link itself: a dangling one exists, and an absolute one is not followed into the
    // root folder of a process outside the board.
    return fs::exists(fs::symlink_status(path(file)));
}

void Board::makeFolder(const std::string& folder) const
{
    fs::create_directories(path(folder));
}

void Board::remove(const std::string& file) const
{
    fs::remove_all(path(file));
}

void Board::attachDevice(const std::string& file, Device* device) const
{
    if (!exists(file))
        writeFile(file, "");
    registerDevice(path(file), device);
}

Node& Board::node(const std::string& file) const
{
    Device* device = deviceAt(path(file));
    if (!device)
        return attach<Node>(file);
    // Any model class can be registered for a path, so only the cast tells whether this one is a
    // generic Node.
    auto* generic = dynamic_cast<Node*>(device);
    if (!generic)
        fatal(file + " has a model of its own");
    return *generic;
}

std::shared_ptr<void>& Board::partSlot(const std::type_info& type) const
{
    // The first lookup inserts a null pointer, which part() fills through the reference. The
    // reference survives a rehash, so a part's constructor may ask for other parts in the
    // meantime.
    return state_->parts[type];
}

std::span<uint8_t> Board::storage(const std::string& name, size_t size,
                                  const std::function<void(std::span<uint8_t>)>& format) const
{
    const std::string file = state_->kept + "/" + name;
    // Has to be read before open() creates the file, or `format` would never run.
    const bool isNew = !fs::exists(file);
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    require(fd >= 0 && ftruncate(fd, size) == 0, "make " + file);
    // A shared mapping of a file carries writes to other processes and to later calls with the
    // same name. It outlives the descriptor closed below. The size must not be zero, which mmap()
    // refuses.
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    require(memory != MAP_FAILED, "map " + file);
    close(fd);

    const std::span bytes{static_cast<uint8_t*>(memory), size};
    if (isNew && format)
        format(bytes);
    return bytes;
}

void Board::addChip(const Board& chip) const
{
    state_->chips.push_back(chip);
}

Board Board::chip(size_t index) const
{
    // Added chips count from 1, so chip(1) is chips[0]. An index past the last one throws
    // std::out_of_range.
    return index == 0 ? *this : state_->chips.at(index - 1);
}

void Board::onBoot(Body body) const
{
    state_->onBoot = std::move(body);
}

void Board::addPeer(const std::string& name, Body body) const
{
    state_->residents.push_back({name, false, std::move(body)});
}

void Board::addProcess(const std::string& name, Body body) const
{
    state_->residents.push_back({name, true, std::move(body)});
}

void Board::switchOn() const
{
    if (currentBoard)
        fatal("this process runs on a board already; start other processes before boot()");
    // The open descriptor marks the board as on, so start() can be called repeatedly without
    // starting the residents again.
    if (state_->ipcNamespace >= 0)
        return;
    require(unshare(CLONE_NEWIPC) == 0, "make an IPC namespace");
    // Kept open for moveIn(): starting a chip below calls unshare() again in this process, which
    // leaves this board's namespace by doing so.
    state_->ipcNamespace = open((std::string{kRealProc} + "/self/ns/ipc").c_str(), O_RDONLY | O_CLOEXEC);

    for (const State::Resident& resident : state_->residents) {
        spawn(resident.name, resident.loadsLibrary, [&resident] {
            resident.body();
            idle();
        });
        // Lets each resident come to wait before the next one starts, so they come up in the order
        // they were added.
        settle();
    }
    for (const Board& chip : state_->chips) {
        // Switches the chip on as well, with its own residents and chips. Nothing waits for it
        // here; boot() and run() settle later.
        chip.start([&chip] {
            if (chip.state_->onBoot)
                chip.state_->onBoot();
            idle();
        });
    }
}

void Board::switchOff() const
{
    for (const Process& process : std::exchange(state_->running, {}))
        process.stop();
    for (const Board& chip : state_->chips)
        chip.switchOff();
    // The -1 marks the board as off, so the next switchOn() makes a fresh namespace and starts the
    // residents anew.
    close(std::exchange(state_->ipcNamespace, -1));
    for (const char* folder : {"/tmp", "/var/tmp"}) {
        remove(folder);
        makeFolder(folder);
    }
}

void Board::moveIn(const std::string& name) const
{
    require(setns(state_->ipcNamespace, CLONE_NEWIPC) == 0, "join the board's IPC namespace");
    // chroot() leaves the working directory where it was, so without chdir() relative paths would
    // still lead outside the new root.
    require(chroot(state_->root.c_str()) == 0 && chdir("/") == 0, "enter " + state_->root);
    linkOwnProcEntry();
    prctl(PR_SET_NAME, name.c_str());
    // Comes after chroot(), because path() now returns names that are right only inside the root.
    // The copy keeps the handle valid when the caller's own goes away.
    currentBoard = new Board{*this};
}

Process Board::spawn(const std::string& name, bool loadsLibrary, const Body& body) const
{
    return state_->running.emplace_back(Process::fork([&] {
        // Precedes loading, so that code the library runs while it is loaded already finds the
        // board's files and IPC objects.
        moveIn(name);
        if (loadsLibrary)
            loadLibrary();
        body();
    }));
}

void Board::enter(const std::string& name) const
{
    // Must precede moveIn(), which needs the namespace descriptor and sets the current board that
    // switchOn() rejects.
    switchOn();
    moveIn(name);
}

void Board::boot(const std::string& name) const
{
    enter(name);
    loadLibrary();
    // The other chips may still be starting up.
    if (!state_->chips.empty())
        settle();
}

Process Board::start(const Body& body, const std::string& name) const
{
    switchOn();
    return spawn(name, true, body);
}

Ending Board::run(const Body& body, const std::string& name) const
{
    const Ending ending = start(body, name).join();
    // Requests that nobody waited for are still being handled.
    if (state_->running.size() > 1 || !state_->chips.empty())
        settle();
    switchOff();
    return ending;
}

std::vector<std::string> Board::log() const
{
    return state_->log.texts();
}

int Board::logged(std::string_view text) const
{
    // Counts lines, not occurrences: a line that holds the text twice adds one, and an empty text
    // matches every line.
    return std::ranges::count_if(log(), [text](const std::string& line) { return line.find(text) != line.npos; });
}

const Journal& Board::logJournal() const
{
    return state_->log;
}

std::vector<std::string> Board::systemCalls() const
{
    return state_->systemCalls.texts();
}

void Board::onSystemCall(std::function<int(const std::string&)> handler) const
{
    state_->onSystemCall = std::move(handler);
}

int Board::noteSystemCall(const std::string& call) const
{
    // Noted before the handler decides, so calls that it makes fail are listed too.
    state_->systemCalls.append(0, text(call));
    return state_->onSystemCall ? state_->onSystemCall(call) : 0;
}

} // namespace sim

void OSA_logWrite(int /*kind*/, int level, const char* format, ...)
{
    char line[2048];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf() returns the length the whole message would have had. A message of 3000
    // characters is cut to 2047, the most that fits beside the terminator.
    const size_t length = std::min<size_t>(vsnprintf(line, sizeof line, format, arguments), sizeof line - 1);
    va_end(arguments);

    static const bool shown = getenv("KEL_BOARD_LOG") != nullptr;
    if (shown)
        fputs(line, stderr);
    if (const sim::Board* board = sim::Board::current())
        board->logJournal().append(level, {reinterpret_cast<uint8_t*>(line), length});
}
