// A camera whose two chips share one flash, so that a raw-flash object takes its file systems away while it is in use.
#pragma once

#include "tests/test.h"

/// Its firmware and data partitions are mounted, the mount that `refused` names fails with EBUSY, and its coprocessor
/// never reports its upgrade done.
inline Board cameraSharingFlash(const std::string& refused)
{
    const Board board = Board::twoChipCamera();
    board.part<Identity>().setExtFlash({1});
    board.writeFile("/proc/mounts", "proc /proc proc rw 0 0\n"
                                    "/dev/mtdblock7 /mnt/firmware squashfs ro 0 0\n"
                                    "/dev/mtdblock8 /mnt/data jffs2 rw 0 0\n");
    board.onSystemCall([refused](const std::string& call) { return call == refused ? -EBUSY : 0; });
    board.writeFile("/usr/etc/config", "VERSION=V2.1\r\nCFGPATH_ORI^/mnt/co.cfg\n");
    board.writeFile("/mnt/co.cfg", "VERSION_CHIP=C7\nVERSION=V2.1\n");
    return board;
}
