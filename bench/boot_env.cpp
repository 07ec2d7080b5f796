#include "bench/figure.h"
#include "sim/storage/flash.h"

#include <kel/boot_env.h>

#include <libuboot.h>
#include <sys/sem.h>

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

    // The reference reads the same image once, outside the timing, as a long-lived context would; each get then
    // takes and gives back a System V semaphore, as the library's get must, since other processes share the image.
    uboot_ctx* context = nullptr;
    const std::string config = board.path("/tmp/fw_env.config");
    require(libuboot_initialize(&context, nullptr) == 0 && libuboot_read_config(context, config.c_str()) == 0 &&
                libuboot_open(context) == 0,
            "open the image with libubootenv");
    const int semaphore = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    require(semaphore >= 0 && semctl(semaphore, 0, SETVAL, 1) == 0, "make a semaphore");
    const auto step = [semaphore](short change) {
        sembuf operation{.sem_num = 0, .sem_op = change, .sem_flg = 0};
        if (semop(semaphore, &operation, 1) != 0)
            fatal("semop failed");
    };

    bench::compare(
        state, 200,
        [&] {
            if (getBootParameter(kName, value, sizeof value) != 0)
                fatal("the get failed");
        },
        [&] {
            step(-1);
            char* found = libuboot_get_env(context, kName);
            if (!found)
                fatal("libubootenv cannot find the parameter");
            free(found);
            step(1);
        });
    libuboot_close(context);
    libuboot_exit(context);
    semctl(semaphore, 0, IPC_RMID);
}

const bench::Figure getFigure{"env-get", 1.5, measureGet};

} // namespace
