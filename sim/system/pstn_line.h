// The telephone line module's driver behind /dev/kemPstn.
#pragma once

#include "sim/board.h"

#include <map>
#include <mutex>

namespace sim {

inline constexpr char kPstnNode[] = "/dev/kemPstn";

/// The line module's driver: request 0 takes a 24-byte command record (code, two arguments, the result that the
/// driver writes at byte 12, zeros) and answers each code with the result that the test set, 0 otherwise. The bell's
/// command (7) and the raise-or-lower command (9) point at their data in the second argument: the driver reads the
/// 92 bytes of the bell's record, or the one word. The node stays scriptable: refuse(0) makes every command fail.
class PstnLine : public Node {
public:
    PstnLine();

    void setResult(uint32_t code, int32_t result);
    /// Each command as the driver took it, tagged with its code: the record, and for 7 and 9 the data it points at.
    const Journal& commands() const { return commands_; }

private:
    std::mutex mutex_;
    std::map<uint32_t, int32_t> results_;
    Journal commands_;
};

/// The misc node's count of lines, and the line's node.
PstnLine& fitPstnLine(const Board& board, uint32_t lines = 1);
/// The line that fitPstnLine() put there, as on a ready-made board.
PstnLine& pstnLine(const Board& board);

} // namespace sim
