/*
 * Runs a board process that takes commands from the PTZ channel and answers them. Handlers are
 * stored by command code first; the process then opens the channel, runs the opening handler if
 * there is one, and polls on a detached thread. Each command is copied into a record and
 * journalled. Then either its handler or the fuzzer's input fills in the answer, and the record is
 * copied back as the acknowledgement. Handlers may also publish states on the same channel, and
 * one that returns false leaves the sender without an answer.
 */
#include "sim/serial/ptz_controller.h"
#include "sim/fuzzed.h"

#include <kel/ptz_state.h>

#include <cstring>
#include <thread>

namespace sim {
namespace {

constexpr int kPublishTimeoutMs = 100;

template <class State>
State stateFromInput()
{
    // Zeroed first, so that bytes the fill leaves alone are zeros and not whatever was on the
    // stack. State has to be a plain struct, since it is filled byte by byte.
    State state{};
    fuzzed::fill(fuzzed::PtzControl, {reinterpret_cast<uint8_t*>(&state), sizeof state});
    return state;
}

/// Bytes for one of the dome's lines, a few more at times than its queue holds.
Bytes lineBytes()
{
    // Without a frame from the input the line is empty, and the publication still goes out, with
    // length 0.
    return fuzzed::frame(fuzzed::PtzControl, PTZ_QUEUE_SIZE + 8).value_or(Bytes{});
}

/// What the process publishes besides its answers, each from the input.
constexpr void (*kPublications[])(ViscaCommHandle*) = {
    [](ViscaCommHandle* channel) {
        const auto position = stateFromInput<PtzAbsPos>();
        KEL_updateAbsPositon(channel, &position, kPublishTimeoutMs);
    },
    [](ViscaCommHandle* channel) {
        const auto progress = stateFromInput<PtzPatternProgress>();
        KEL_updatePatternProgress(channel, &progress, kPublishTimeoutMs);
    },
    [](ViscaCommHandle* channel) { KEL_updateAlarmIO(channel, stateFromInput<uint32_t>(), kPublishTimeoutMs); },
    [](ViscaCommHandle* channel) {
        const auto switches = stateFromInput<PtzSwitchStatus>();
        KEL_updateSwitchStatus(channel, &switches, kPublishTimeoutMs);
    },
    [](ViscaCommHandle* channel) {
        const auto north = stateFromInput<PtzNorthPosition>();
        KEL_updateNorthPosition(channel, &north, kPublishTimeoutMs);
    },
    [](ViscaCommHandle* channel) {
        const auto status = stateFromInput<PtzSetStatus>();
        KEL_updatePtzSetStatus(channel, &status, kPublishTimeoutMs);
    },
    [](ViscaCommHandle* channel) {
        const auto parameter = stateFromInput<PtzUpdateParam>();
        KEL_putUpdateParam(channel, &parameter, kPublishTimeoutMs);
    },
    [](ViscaCommHandle* channel) {
        const auto status = stateFromInput<uint32_t>();
        KEL_phyStatusSet(channel, &status);
    },
    // Lambdas that call, and no pointers to the library's functions: the library is loaded after the board's program.
    [](ViscaCommHandle* channel) {
        const Bytes bytes = lineBytes();
        KEL_updateProtoData(channel, bytes.data(), static_cast<int>(bytes.size()));
    },
    [](ViscaCommHandle* channel) {
        const Bytes bytes = lineBytes();
        KEL_updateProtoGpsData(channel, bytes.data(), static_cast<int>(bytes.size()));
    },
    [](ViscaCommHandle* channel) {
        const Bytes bytes = lineBytes();
        KEL_updateProtoPtzlogData(channel, bytes.data(), static_cast<int>(bytes.size()));
    },
    [](ViscaCommHandle* channel) {
        const Bytes bytes = lineBytes();
        KEL_updatePeripheralFuncData(channel, bytes.data(), static_cast<int>(bytes.size()));
    },
};

/// The input's part in a command: up to three publications first, then an answer from the input, or none. False
/// leaves the sender without one.
bool answerFromInput(ViscaCommHandle* channel, Record& command)
{
    constexpr unsigned kSilent = 0x01;
    constexpr unsigned kPublicationsShift = 4;
    constexpr unsigned kMostPublications = 3;
    // Bit 0 asks for silence and bits 4 and 5 give the number of publications: 0x21 publishes
    // twice and stays silent, 0x30 publishes three times and answers. An exhausted input counts as
    // 0, which publishes nothing and answers.
    const uint8_t choice = fuzzed::byte(fuzzed::PtzControl).value_or(0);
    for (unsigned left = (choice >> kPublicationsShift) & kMostPublications; left > 0; --left)
        kPublications[fuzzed::byte(fuzzed::PtzControl).value_or(0) % std::size(kPublications)](channel);
    // Tested after the publications, so that a command left without an answer can still have
    // published states.
    if ((choice & kSilent) != 0)
        return false;
    // The filled range runs from 272 up to 532: the answer and the four-byte result after it. The
    // command and its parameters, which lie before 272, stay as the sender wrote them.
    const size_t answerEnd = PtzController::kResultAt + sizeof(int32_t);
    fuzzed::fill(fuzzed::PtzControl,
                 std::span{command}.subspan(PtzController::kAnswerAt, answerEnd - PtzController::kAnswerAt));
    return true;
}

} // namespace

PtzController::PtzController(const Board& board)
{
    // The process keeps a pointer to this object, and serve() reads the handlers without a lock,
    // so they have to be in place before it runs.
    board.addProcess("ptz-control", [this] { serve(); });
}

PtzController& PtzController::on(uint32_t command, Handler handler)
{
    // A second script for the same command replaces the first.
    handlers_[command] = std::move(handler);
    return *this;
}

PtzController& PtzController::answer(uint32_t command, const Bytes& answer, int result)
{
    // Both values are captured by copy because the handler runs long after this call returns.
    // There are 256 bytes between the answer at 272 and the result at 528.
    return on(command, [answer, result](ViscaCommHandle*, Record& record) {
        record.put(kAnswerAt, answer).u32(kResultAt, result);
        return true;
    });
}

PtzController& PtzController::publishAlarm(uint32_t inputs)
{
    // Takes the single opening slot, so it replaces an earlier opening handler. A failed
    // publication returns false, which serve() treats as fatal to the opening.
    return on(kOnOpen, [inputs](ViscaCommHandle* channel, Record&) {
        constexpr int kPublishMs = 100;
        return KEL_updateAlarmIO(channel, inputs, kPublishMs) == 0;
    });
}

PtzController& PtzController::ignore(uint32_t command)
{
    // Returning false skips only the acknowledgement: the command has been journalled by then and
    // still shows up in commands().
    return on(command, [](ViscaCommHandle*, Record&) { return false; });
}

std::vector<Bytes> PtzController::commands() const
{
    std::vector<Bytes> commands;
    for (const Journal::Entry& entry : journal_.entries())
        commands.push_back(entry.data);
    return commands;
}

void PtzController::serve() const
{
    const ViscaCommDesc desc{.createFlag = 1};
    ViscaCommHandle* channel = nullptr;
    require(KEL_commViscaInitLocal(&desc, &channel) == 0, "open the PTZ command channel");
    // Runs before polling starts, so what it publishes comes ahead of every answer. Its record
    // holds no command, and the handler must not look for parameters in it.
    if (const auto onOpen = handlers_.find(kOnOpen); onOpen != handlers_.end()) {
        Record none{0};
        require(onOpen->second(channel, none), "publish on opening");
    }

    // On a thread of its own, so that the process can be stopped in the ordinary way.
    std::thread{[this, channel] {
        for (;; sleepMs(kPollMs)) {
            // Takes commands until none is left, and only then sleeps for the poll interval. A
            // continue therefore goes straight to the next waiting command.
            for (PtzCmdRecord taken; KEL_commViscaGet(channel, &taken) == 0;) {
                Record record{sizeof taken};
                // Journalled before any handler runs, so the entry shows the command as it was
                // sent, without the answer that is written into the same record.
                journal_.append(taken.command, record.put(0, bytesAt(&taken, sizeof taken)));
                const auto script = handlers_.find(taken.command);
                // The fuzzer's input goes before the scripts, even for a command that has one.
                if (fuzzed::consults(fuzzed::PtzControl)) {
                    if (!answerFromInput(channel, record))
                        continue;
                } else if (script != handlers_.end() && !script->second(channel, record)) {
                    continue;
                }
                // The whole record goes back, not just the answer. A command without a script gets
                // here unchanged and is acknowledged with the bytes it came with.
                memcpy(&taken, record.data(), sizeof taken);
                KEL_commViscaAck(channel, &taken);
            }
        }
    }}.detach();
}

void fitDomeController(const Board& board)
{
    constexpr uint32_t kPortWrite = 117;
    constexpr uint32_t kMoveAbs = 100, kGetMaxSpeed = 102, kGetVersion = 105;
    // The head goes where it is sent at once, and publishes its position.
    board.part<PtzController>().on(kMoveAbs, [](ViscaCommHandle* channel, Record& command) {
        constexpr int kPublishMs = 100;
        PtzAbsPos position{};
        // Only the first four parameter bytes are taken over; the rest of the published position
        // stays zero.
        memcpy(&position, command.data() + PtzController::kParamsAt, 4);
        return KEL_updateAbsPositon(channel, &position, kPublishMs) == 0;
    });
    // 240 and 120 degrees a second; tilt from -15 to 90 degrees.
    board.part<PtzController>().answer(kGetMaxSpeed, join({words({24000, 12000}), hex("dc 05 28 23")}));
    board.part<PtzController>().on(kGetVersion, [](ViscaCommHandle*, Record& command) {
        command.u8(PtzController::kAnswerAt, command[PtzController::kParamsAt])
            .text(PtzController::kAnswerAt + 1, "DEMO-DOME-PT 1.0");
        return true;
    });
    board.part<PtzController>().on(kPortWrite, [](ViscaCommHandle* channel, Record& command) {
        // The count is the sender's own, so it is capped before it is used as a length. For
        // "ver\n" the word at 16 is 4 and the text lies at 20 to 23.
        const uint32_t count = std::min<uint32_t>(u32At(command, PtzController::kParamsAt), PTZ_QUEUE_SIZE);
        const Bytes line = slice(command, PtzController::kParamsAt + 4, count);
        const std::string answer = line == text("ver\n") ? "DEMO-DOME-MCU 1.0\n" : "err\n";
        // The reply travels through the channel's line data and not in the record, and it is
        // queued before the command is acknowledged.
        KEL_updateProtoData(channel, answer.data(), static_cast<int>(answer.size()));
        return true;
    });
}

} // namespace sim
