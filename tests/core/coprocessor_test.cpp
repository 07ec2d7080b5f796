#include "tests/test.h"

#include <kel/coprocessor.h>

#include <cstring>

namespace {

constexpr char kStateFile[] = "/var/tmp/coprocessorState";

Board cameraWithCoprocessor()
{
    const Board board = Board::ipCamera();
    board.writeFile("/usr/etc/config", "VERSION=V2.1\r\nCFGPATH_ORI^/mnt/co.cfg\n");
    board.writeFile("/mnt/co.cfg", "VERSION_CHIP=C7\nVERSION=V2.1.5\n");
    return board;
}

void expectInfo(const Board& board, const Bytes& expected)
{
    board.run([&] {
        CoprocInfo info{};
        EXPECT_EQ(KEL_coprocGetInfo(&info), 0);
        EXPECT_EQ(bytesOf(info), expected);
    });
}

/// The chip version as a record that held other bytes before gets it.
void expectChipVersion(const Board& board, const Bytes& expected)
{
    board.run([&] {
        CoprocInfo info;
        std::memset(&info, 0xee, sizeof info);
        EXPECT_EQ(KEL_coprocGetInfo(&info), 0);
        EXPECT_EQ(Bytes(std::begin(info.chipVersion), std::end(info.chipVersion)), expected);
    });
}

} // namespace

TEST(Coprocessor, ComparesTheInstalledVersion)
{
    const Board board = cameraWithCoprocessor();
    expectInfo(board, Record{88}.u32(0, 1).text(4, "C7").text(20, "V2.1.5").u32(84, 1));

    board.writeFile("/mnt/co.cfg", "VERSION=V2.0\nVERSION_CHIP=0123456789abcdef\n");
    expectInfo(board, Record{88}.u32(0, 1).text(20, "V2.0"));
    expectChipVersion(board, Bytes(16, 0)); // Nothing of the caller's record is left in its place.

    board.part<Identity>().setItem(19, 1);
    expectInfo(board, Record{88});

    board.part<Identity>().setItem(19, 4);
    board.remove("/mnt/co.cfg");
    expectInfo(board, Record{88});
    EXPECT_EQ(board.logged("KEL_coprocInit failed!"), 1);
}

TEST(Coprocessor, KeepsTheRunAndUpgradeStatesApart)
{
    const Board board = cameraWithCoprocessor();
    board.boot();

    const struct {
        CoprocState request;
        int result;
        Bytes stored;
    } steps[] = {{{2, 6, 9}, 0, words({2, 0, 0})},
                 {{4, 3, 50}, 0, words({2, 3, 50})},
                 {{5, 0, 0}, -1, words({2, 3, 50})},
                 {{4, 8, 0}, -1, words({2, 3, 50})}};
    for (const auto& [request, result, stored] : steps) {
        EXPECT_EQ(KEL_coprocSetState(&request), result);
        EXPECT_EQ(text(board.readFile(kStateFile)), Record{64}.put(0, stored));
    }

    CoprocState state{};
    EXPECT_TRUE(KEL_coprocGetState(&state) == 0 && state.upgradeDetail == 50);
    board.writeFile(kStateFile, Bytes(63));
    EXPECT_EQ(KEL_coprocGetState(&state), -1);
}
