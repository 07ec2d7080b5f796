#include "tests/test.h"

#include <osa.h>

#include <sys/reboot.h>

TEST(VirtualBoard, KeepsTheMachineOutOfReach)
{
    const Board board = Board::bare();
    board.boot();

    EXPECT_NE(shell("touch /usr/bin/new").status, 0);
    EXPECT_NE(shell("touch /host/build/new").status, 0);
    EXPECT_EQ(shell("ls /dev /proc/sys/vm").output, "/dev:\nnull\nurandom\nzero\n\n/proc/sys/vm:\n");
    EXPECT_THAT(shell("ip -o link show up").output, IsEmpty());
    EXPECT_FALSE(board.exists("/home"));
}

TEST(VirtualBoard, ARebootKeepsOnlyWhatADeviceKeeps)
{
    const Board board = Board::bare();
    const auto flash = board.storage("flash", 1);

    const Ending ending = board.run([&] {
        flash[0] = 7;
        for (const char* file : {"/mnt/file", "/tmp/file", "/var/tmp/file"})
            board.writeFile(file, "x");
        OSA_ipcShmOpen(7, 4, OSA_IPC_CREATE);
        reboot(RB_AUTOBOOT);
    });
    board.boot();

    EXPECT_EQ(ending, Ending::Rebooted);
    EXPECT_EQ(flash[0], 7);
    EXPECT_TRUE(board.exists("/mnt/file"));
    EXPECT_FALSE(board.exists("/tmp/file") || board.exists("/var/tmp/file"));
    EXPECT_EQ(OSA_ipcShmOpen(7, 4, 0), nullptr);
}
