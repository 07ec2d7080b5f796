// Images made by the kernel's own cramfs tool, for the readers of the partition text file.
#pragma once

#include "tests/test.h"

#include <string>
#include <utility>
#include <vector>

struct CramfsImage {
    Bytes bytes;
    /// Where the first entry of the root folder, and its name, stand.
    static constexpr size_t kFirstEntry = 76;

    uint32_t dataOfFirstEntry() const { return (u32At(bytes, kFirstEntry + 8) >> 6) * 4; }
};

/// An image as the kernel's tool makes it, of files given by path and content.
inline CramfsImage madeByMkfsCramfs(const Board& board, const std::vector<std::pair<std::string, std::string>>& files,
                                    const std::string& options = "")
{
    board.remove("/tmp/root");
    board.makeFolder("/tmp/root");
    for (const auto& [path, content] : files)
        board.writeFile("/tmp/root/" + path, content);
    const ShellResult made =
        shell("mkfs.cramfs " + options + " " + board.path("/tmp/root") + " " + board.path("/tmp/image") + " 2>&1");
    if (made.status != 0)
        fatal("mkfs.cramfs: " + made.output);
    return {text(board.readFile("/tmp/image"))};
}
