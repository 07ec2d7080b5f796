// A dome's camera module at the far end of its serial line, with the boot loader that takes its firmware: the
// update command, the image type, the erase, the data frames of 1030 bytes (or 4107 for the JQ family) and the end
// command, each answered with an 8-character token inside the library's write (a change of rate a moment later, at
// the new rate). It keeps the image as it arrives.
#pragma once

#include "sim/serial/serial_line.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace sim {

class CameraModule {
public:
    /// What the module answers.
    enum class Step { Version, Baud, Update, Type, Erase, Frame, End };

    /// The module on that line: `CameraModule module{lineAt(board, "/dev/ttyS1")}`.
    explicit CameraModule(SerialLine& line);
    ~CameraModule();
    CameraModule(const CameraModule&) = delete;

    /// The next writes of this step get these replies, one each and in order, before the module answers as it
    /// should again; the version query has no answer but these. A reply may carry noise before its token; an empty
    /// one is silence.
    CameraModule& reply(Step step, std::vector<std::string> replies);
    /// The step goes unanswered from now on, or is answered again.
    CameraModule& silent(Step step, bool on = true);

    /// The code that the data frames carried, from `address` on; 0xEE where none came. A frame sent again replaces
    /// its first copy.
    Bytes image(uint32_t address, size_t size) const;
    /// Frames whose sum was wrong.
    int badFrames() const;

private:
    Bytes answer(ByteView received);
    std::optional<std::string> scripted(Step step);
    void keepFrame(uint32_t address, ByteView data);

    SerialLine& line_;
    mutable std::mutex mutex_;
    std::map<Step, std::deque<std::string>> replies_;
    std::map<Step, bool> silent_;
    std::map<uint32_t, Bytes> frames_;
    std::string type_;
    int badFrames_ = 0;
    std::vector<std::thread> late_;
};

} // namespace sim
