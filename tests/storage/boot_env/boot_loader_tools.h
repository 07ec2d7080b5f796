// The boot loader's own tools, which judge the images that the library writes to the boot environment.
#pragma once

#include "sim/storage/flash.h"
#include "tests/test.h"

inline constexpr size_t kEnvSize = 0x20000;

/// An image as the boot loader's own tool makes it: CRC, entries, and 0xFF after them.
inline Bytes madeByMkenvimage(const Board& board, const std::string& entries, const char* padding = "0xff")
{
    board.writeFile("/tmp/env.txt", entries);
    const ShellResult made = shell("mkenvimage -s 131072 -p " + std::string{padding} + " -o " +
                                   board.path("/tmp/env.img") + " " + board.path("/tmp/env.txt"));
    if (made.status != 0)
        fatal("mkenvimage: " + made.output);
    return text(board.readFile("/tmp/env.img"));
}

/// What the boot loader's tool reads from the partition, or its complaint.
inline std::string printedByFwPrintenv(const Board& board)
{
    board.writeFile("/tmp/hwid.img", board.part<Flash>().goodBlocks("hwid", kEnvSize));
    board.writeFile("/tmp/fw_env.config", board.path("/tmp/hwid.img") + " 0x0 0x20000 0x20000\n");
    const ShellResult printed = shell("fw_printenv -c " + board.path("/tmp/fw_env.config"));
    return printed.status == 0 ? printed.output : "refused: " + printed.output;
}
