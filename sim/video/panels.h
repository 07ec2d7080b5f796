// The front of a door station: its display panels, its LCD text panel, its LEDs and keys.
#pragma once

#include "sim/board.h"

#include <array>

namespace sim {

inline constexpr char kLcdNode[] = "/dev/kemLcd";

/// What a panel's driver keeps.
struct PanelState {
    int32_t power = 1;
    int32_t backlight = 3;
    int32_t capability = 1;
    int32_t levels = 8;
};

/// The backlight-power node of each panel, "/dev/dispBP" and its number, which keeps the panel's power state and
/// backlight level as the driver does, in memory that all processes see.
class DisplayPanels {
public:
    using State = PanelState;
    static constexpr uint32_t kPanels = 2;

    explicit DisplayPanels(const Board& board) : board_{board} {}

    /// Puts panel `panel`'s node on the board, in that state.
    DisplayPanels& fit(uint32_t panel, State state = {});
    State state(uint32_t panel) const { return (*states_)[panel]; }
    static std::string path(uint32_t panel) { return "/dev/dispBP" + std::to_string(panel); }

private:
    Board board_;
    Shared<std::array<State, kPanels>> states_;
};

/// The LEDs, the five-direction key and the LCD enable switch on the misc node. It records the LED settings and the
/// switch, answers the LED configuration with `ledConfig`, and reports a GPIO key that nobody presses.
void fitLedsAndKeys(const Board& board, const Bytes& ledConfig = Bytes(32));

/// The LCD text panel behind /dev/kemLcd, whose requests the node records; its key answers `key`.
void fitLcdPanel(const Board& board, uint32_t key = 0);

} // namespace sim
