// The small devices of the system services.
#pragma once

#include "sim/board.h"

namespace sim {

inline constexpr char kCryptNode[] = "/dev/kemCrypt";

/// The crypto chip behind /dev/kemCrypt. Its reads take a record {buffer address, length}; the user attribute a word.
struct CryptChip {
    std::string hwid;
    std::string language;
    uint32_t userAttribute = 0;
};
void fitCryptChip(const Board& board, const CryptChip& chip);

/// The reset key of the boards that wire it the second way: held down `afterMs` from now on the board's clock, for
/// `forMs`.
void holdResetKey(const Board& board, uint64_t afterMs, uint64_t forMs);

/// The alarm terminals on the misc node: the inputs that the library reads, and the outputs it sets.
class Alarms {
public:
    explicit Alarms(const Board& board);

    void setInputs(uint32_t bits) const;
    /// The inputs become `bits` `afterMs` from now on the board's clock, as a door opens while the library waits.
    void changeInputs(uint32_t bits, uint64_t afterMs) const;
    /// How often the library has read the inputs.
    int reads() const;

private:
    struct State;
    State* state_;
};

} // namespace sim
