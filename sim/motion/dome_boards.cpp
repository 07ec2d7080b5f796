/*
 * Builds the dome boards by changing ready-made ones, and reads line switches back from the misc
 * node's journal. The node has to be fitted or made to refuse before the library sends a switch;
 * networkDome() fits it itself, twoChipDome() does not.
 */
#include "sim/motion/dome_boards.h"

#include "sim/bytes.h"
#include "sim/core/identity.h"
#include "sim/node.h"
#include "sim/ready_made.h"

#include <kel/product.h>

namespace sim {
namespace {

constexpr size_t kLineSwitchSize = 8;

} // namespace

void fitLineSwitches(const Board& board)
{
    board.node(kMiscNode).accept(kLineSwitchRequest, kLineSwitchSize);
}

void refuseLineSwitches(const Board& board)
{
    board.node(kMiscNode).on(kLineSwitchRequest, kLineSwitchSize, [](void*) { return -EIO; });
}

std::vector<LineSwitch> lineSwitches(const Board& board)
{
    std::vector<LineSwitch> switches;
    for (const Journal::Entry& entry : board.node(kMiscNode).journal().entries()) {
        // The journal may hold other requests, so the tag selects. The size check keeps both
        // reads, at 0 and 4, within the record's 8 bytes.
        if (entry.tag == kLineSwitchRequest && entry.data.size() >= kLineSwitchSize)
            switches.push_back({entry.timeMs, u32At(entry.data, 0), u32At(entry.data, 4)});
    }
    return switches;
}

Board networkDome()
{
    const Board board = Board::speedDome();
    board.part<Identity>().setItem(HWID_SUB_CATEGORY, kNetworkDome);
    fitLineSwitches(board);
    return board;
}

Board twoChipDome(bool domeOnSlave)
{
    const Board board = Board::twoChipCamera();
    const uint8_t slaveCategory = domeOnSlave ? PRODUCT_SPEED_DOME : PRODUCT_IP_CAMERA;
    board.chip(1).part<Identity>().setItem(HWID_CATEGORY, slaveCategory).setItem(HWID_SUB_CATEGORY, kNetworkDome);
    // The same category goes into the slave's identity and its channel's entry, so the two agree
    // for a dome and for a camera.
    setChannelMap(board, {{0, 0, kMasterSoc, 0, PRODUCT_IP_CAMERA}, {1, 1, kSlaveSoc, 0, slaveCategory}});
    return board;
}

} // namespace sim
