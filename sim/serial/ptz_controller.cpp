#include "sim/serial/ptz_controller.h"

#include <kel/ptz_state.h>

#include <cstring>
#include <thread>

namespace sim {

PtzController::PtzController(const Board& board)
{
    board.addProcess("ptz-control", [this] { serve(); });
}

PtzController& PtzController::on(uint32_t command, Handler handler)
{
    handlers_[command] = std::move(handler);
    return *this;
}

PtzController& PtzController::answer(uint32_t command, const Bytes& answer, int result)
{
    return on(command, [answer, result](ViscaCommHandle*, Record& record) {
        record.put(kAnswerAt, answer).u32(kResultAt, result);
        return true;
    });
}

PtzController& PtzController::ignore(uint32_t command)
{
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

    // On a thread of its own, so that the process can be stopped in the ordinary way.
    std::thread{[this, channel] {
        for (;; sleepMs(kPollMs)) {
            for (PtzCmdRecord taken; KEL_commViscaGet(channel, &taken) == 0;) {
                Record record{sizeof taken};
                journal_.append(taken.command, record.put(0, bytesAt(&taken, sizeof taken)));
                const auto script = handlers_.find(taken.command);
                if (script != handlers_.end() && !script->second(channel, record))
                    continue;
                memcpy(&taken, record.data(), sizeof taken);
                KEL_commViscaAck(channel, &taken);
            }
        }
    }}.detach();
}

void fitDomeController(const Board& board)
{
    constexpr uint32_t kPortWrite = 117;
    board.part<PtzController>().on(kPortWrite, [](ViscaCommHandle* channel, Record& command) {
        const uint32_t count = std::min<uint32_t>(u32At(command, PtzController::kParamsAt), PTZ_QUEUE_SIZE);
        const Bytes line = slice(command, PtzController::kParamsAt + 4, count);
        const std::string answer = line == text("ver\n") ? "DEMO-DOME-MCU 1.0\n" : "err\n";
        KEL_updateProtoData(channel, answer.data(), static_cast<int>(answer.size()));
        return true;
    });
}

} // namespace sim
