#include "sim/video/sdi_nodes.h"

#include "sim/bytes.h"

namespace sim {

Node& fitSdi(const Board& board)
{
    return board.node(kSdiNode).accept(kSdiConfigure).accept(kSdiEnable, kSdiEnableSize);
}

Node& fitSerializer(const Board& board, uint32_t pocStatus)
{
    Node& node = board.node(kSerializerNode);
    for (const uint32_t request : {kSensorPower, kSensorReset, kSensorSetPll, kSensorReadSwitch})
        node.onValue(request);
    return node.answer(kSensorPocStatus, Record{4}.u32(0, pocStatus));
}

} // namespace sim
