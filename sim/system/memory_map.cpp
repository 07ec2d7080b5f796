/*
 * Keeps a given map in a file named maps.given beside this process's own maps entry, and redirects
 * a path to it if that file exists.
 */
#include "sim/system/memory_map.h"

#include "sim/net/programs.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace sim {

void giveMemoryMap(const Board& board, const std::string& text)
{
    const std::string entry = "/proc/" + std::to_string(getpid());
    makeOwnFolder(board, entry);
    board.writeFile(entry + "/maps.given", text);
}

const char* givenMemoryMap(const char* path, std::string& given)
{
    char own[32];
    std::snprintf(own, sizeof own, "/proc/%d/maps", int(getpid()));
    if (!path || std::strcmp(path, own) != 0)
        return path;
    // The returned pointer may point into `given`, so the caller must keep that string unchanged
    // meanwhile.
    given = std::string{own} + ".given";
    return access(given.c_str(), F_OK) == 0 ? given.c_str() : path;
}

} // namespace sim
