#pragma once

#include "sim/board.h"

struct ViscaCommHandle;

namespace sim {

/// The program that drives a dome's micro-controller: a process of its own, which takes and answers commands through
/// the library's exports. `board.part<PtzController>()` adds it; script it before the board starts.
///
/// A command without a script is answered with zeros and success. When the input of a fuzz target gives the PTZ
/// control's answers (sim/fuzzed.h), the input has it publish states and line bytes, and answer or stay silent, in
/// place of the scripts.
class PtzController {
public:
    /// Gets the 648 bytes of the command and writes its answer into them. False leaves the sender without one.
    using Handler = std::function<bool(ViscaCommHandle* channel, Record& command)>;

    static constexpr uint32_t kPollMs = 10;
    static constexpr size_t kParamsAt = 16;
    static constexpr size_t kAnswerAt = 272;
    static constexpr size_t kResultAt = 528;
    /// No command of the dome's has this code.
    static constexpr uint32_t kOnOpen = 0xffffffff;

    explicit PtzController(const Board& board);

    PtzController& on(uint32_t command, Handler handler);
    PtzController& answer(uint32_t command, const Bytes& answer, int result = 0);
    /// Takes the command, and never answers.
    PtzController& ignore(uint32_t command);
    /// Publishes the alarm record, whose first word is the dome's alarm inputs, once the process has opened its
    /// channel.
    PtzController& publishAlarm(uint32_t inputs);

    /// The commands that were taken, in order.
    std::vector<Bytes> commands() const;

private:
    void serve() const;

    /// By command; kOnOpen is run once, when the process has opened its channel.
    std::map<uint32_t, Handler> handlers_;
    Journal journal_;
};

/// A speed dome's micro-controller, behind the board's PTZ-control process. What the library writes to the dome's
/// virtual port reaches it as command 117, a u32 count and the bytes; it queues its answer for the port's readers. It
/// answers the line "ver\n" with "DEMO-DOME-MCU 1.0\n", and any other line with "err\n".
/// Its pan-tilt head goes at once where command 100 sends it and publishes that position; command 102 answers the
/// maximum speeds 24000 and 12000 and the tilt range 1500 and 9000, and command 105 the type it is asked and
/// "DEMO-DOME-PT 1.0".
void fitDomeController(const Board& board);

} // namespace sim
