#include "sim/system/memory_map.h"

#include "sim/net/programs.h"

#include <unistd.h>

namespace sim {

void giveMemoryMap(const Board& board, const std::string& text)
{
    const std::string entry = "/proc/" + std::to_string(getpid());
    makeOwnFolder(board, entry);
    board.remove(entry + "/maps");
    board.writeFile(entry + "/maps", text);
}

} // namespace sim
