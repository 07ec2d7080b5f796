#pragma once

#include "sim/clock.h"
#include "sim/node.h"
#include "sim/process.h"
#include "sim/sandbox.h"

#include <memory>
#include <optional>
#include <typeinfo>

namespace sim {

inline constexpr char kMainApplication[] = "marlo";
inline constexpr char kVideoDaemon[] = "Ferrow";

/// One chip with its devices, files and processes. A Board is a handle: copies mean the same board, which lasts as long
/// as the sandbox.
///
/// Describe the board first, then boot() it in this process, or start() or run() other processes on it. Those are forks
/// of this one, so they must come before boot(), and they see the description as it stood at that moment.
class Board {
public:
    using Body = std::function<void()>;

    /// A board without a single device node.
    static Board bare();
    /// The ready-made boards are defined in ready_made.cpp.
    static Board ipCamera();
    static Board twoChipCamera();
    /// The master chip of the two-chip camera alone, for a peer in the slave chip's place.
    static Board twoChipMaster();
    static Board speedDome();
    static std::optional<Board> named(std::string_view name);
    /// The board that this process runs on, or null.
    static const Board* current();

    // Files. A path is the one that the library sees.

    /// Where this process finds the board's file.
    std::string path(const std::string& file) const;
    /// Makes the folders on the way.
    void writeFile(const std::string& file, std::string_view content) const;
    void writeFile(const std::string& file, ByteView content) const;
    /// Empty when the file is absent.
    std::string readFile(const std::string& file) const;
    bool exists(const std::string& file) const;
    void makeFolder(const std::string& folder) const;
    /// Takes a file, a folder or a node away.
    void remove(const std::string& file) const;

    // Devices.

    /// The generic model of a node. It is made when the board does not have the node yet.
    Node& node(const std::string& file) const;
    /// Puts a new model behind a file, which is made empty when it is absent.
    template <class Model, class... Arguments>
    Model& attach(const std::string& file, Arguments&&... arguments) const
    {
        auto* model = new Model(std::forward<Arguments>(arguments)...);
        attachDevice(file, model);
        return *model;
    }
    /// The board's one `Part`, a model that spans nodes or needs none. It is made at first use, as `Part{board}`.
    template <class Part>
    Part& part() const
    {
        std::shared_ptr<void>& held = partSlot(typeid(Part));
        if (!held)
            held = std::make_shared<Part>(*this);
        return *static_cast<Part*>(held.get());
    }
    /// Memory that all processes share and that lasts over a reboot. It is zero when new; `format` is then called.
    std::span<uint8_t> storage(const std::string& name, size_t size,
                               const std::function<void(std::span<uint8_t>)>& format = {}) const;

    // What starts with the board.

    /// Adds a chip, or a second board, whose main application starts and stops with this one.
    void addChip(const Board& chip) const;
    /// 0 is this board.
    Board chip(size_t index) const;
    /// For an added chip: what its main application does once it has loaded the library.
    void onBoot(Body body) const;
    /// Adds a process that does not load the library. It runs, and has come to wait, before the library starts.
    void addPeer(const std::string& name, Body body) const;
    /// Adds a process that loads the library. It too has come to wait before this board's own processes start.
    void addProcess(const std::string& name, Body body) const;

    // Running.

    /// Switches the board on and loads the library in this process, under that process name.
    void boot(const std::string& name = kMainApplication) const;
    /// As boot(), without loading the library.
    void enter(const std::string& name) const;
    /// Switches the board on, and starts a process that loads the library and runs `body`.
    Process start(const Body& body, const std::string& name = kMainApplication) const;
    /// One life of the board: start(), the end of that process, switchOff().
    Ending run(const Body& body, const std::string& name = kMainApplication) const;
    /// Stops the board's processes, and clears /tmp, /var/tmp and the System V objects.
    void switchOff() const;

    // What happened.

    /// The library's log lines, from all processes of this board.
    std::vector<std::string> log() const;
    /// The number of log lines that contain the text.
    int logged(std::string_view text) const;
    /// The same lines with their times; an entry's tag is the log level.
    const Journal& logJournal() const;

    /// "mount SOURCE TARGET TYPE FLAGS", "umount TARGET FLAGS", "sync", "reboot" and "power off", in order.
    std::vector<std::string> systemCalls() const;
    /// Decides the result of those calls: 0, or a negative errno. Without it they all succeed.
    void onSystemCall(std::function<int(const std::string& call)> handler) const;
    int noteSystemCall(const std::string& call) const;

    /// Every board of this process.
    static const std::vector<Board>& all();

private:
    struct State;

    explicit Board(State* state) : state_{state} {}

    void attachDevice(const std::string& file, Device* device) const;
    std::shared_ptr<void>& partSlot(const std::type_info& type) const;
    void switchOn() const;
    void moveIn(const std::string& name) const;
    Process spawn(const std::string& name, bool loadsLibrary, const Body& body) const;

    State* state_;
};

/// Starts the library in this process. Set by the preloaded board, where the library is in memory already.
extern void (*loadLibrary)();
/// The address of data that the library exports.
void* exportedData(const char* name);

} // namespace sim
