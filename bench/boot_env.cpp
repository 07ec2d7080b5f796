#include "bench/figure.h"
#include "sim/storage/flash.h"

#include <kel/boot_env.h>

#include <libuboot.h>

using namespace sim;

namespace {

constexpr char kName[] = "ethaddr";

/// The same image for both: written by the boot loader's tool, with a few dozen entries before the one read.
void measureGet(bench::State& state)
{
    const Board board = Board::ipCamera();
    std::string entries;
    for (int index = 0; index < 40; ++index)
        entries += "setting" + std::to_string(index) + "=" + std::string(20, 'v') + "\n";
    board.writeFile("/tmp/env.txt", entries + kName + "=02:00:00:00:00:01\n");
    require(shell("mkenvimage -s 131072 -o " + board.path("/tmp/env.img") + " " + board.path("/tmp/env.txt")).status ==
                0,
            "make an image");
    board.writeFile("/tmp/fw_env.config", board.path("/tmp/env.img") + " 0x0 0x20000 0x20000\n");
    board.part<Flash>().write("hwid", 0, text(board.readFile("/tmp/env.img")));
    board.boot();

    char value[64];
    require(getBootParameter(kName, value, sizeof value) == 0, "read the parameter");
    const std::string config = board.path("/tmp/fw_env.config");
    bench::compare(
        state, 50,
        [&] {
            if (getBootParameter(kName, value, sizeof value) != 0)
                fatal("the get failed");
        },
        [&] {
            uboot_ctx* context = nullptr;
            if (libuboot_initialize(&context, nullptr) != 0 || libuboot_read_config(context, config.c_str()) != 0 ||
                libuboot_open(context) != 0)
                fatal("libubootenv cannot open the image");
            char* found = libuboot_get_env(context, kName);
            if (!found)
                fatal("libubootenv cannot find the parameter");
            free(found);
            libuboot_close(context);
            libuboot_exit(context);
        });
}

const bench::Figure getFigure{"env-get", 0.05, measureGet};

} // namespace
