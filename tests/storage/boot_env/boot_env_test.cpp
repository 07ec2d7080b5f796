#include "sim/storage/rtc.h"
#include "tests/storage/boot_env/boot_loader_tools.h"

#include <kel/adapter.h>
#include <kel/boot_env.h>

using namespace std::string_literals;

namespace {

std::string valueOf(const char* name, int size = 512)
{
    std::vector<char> value(std::max(size, 1), '#');
    if (getBootParameter(name, value.data(), size) != 0)
        return "(none)";
    return value.data();
}

Board cameraWith(Flash::Kind kind)
{
    const Board board = Board::ipCamera();
    board.part<Flash>().fit(kind);
    return board;
}

TEST(BootEnvironment, ReadsAndWritesWhatTheBootLoadersToolsKnowOnEachFlash)
{
    for (const Flash::Kind kind : {Flash::Nor, Flash::Nand, Flash::Emmc}) {
        SCOPED_TRACE(kind);
        const Board board = cameraWith(kind);
        if (kind == Flash::Nand)
            board.part<Flash>().markBad("hwid", 0);
        board.part<Flash>().write("hwid", kind == Flash::Nand ? 0x20000 : 0,
                                  madeByMkenvimage(board, "ethaddr1=02:00:00:00:00:02\nethaddr=02:00:00:00:00:01\n"
                                                          "bootargs=mem=64M console=ttyS0\nHWID=IPC-1\n"));
        board.run([] {
            EXPECT_EQ(valueOf("ethaddr"), "02:00:00:00:00:01");
            EXPECT_EQ(valueOf("ethaddr="), "02:00:00:00:00:01");
            EXPECT_EQ(valueOf("ethaddr1"), "02:00:00:00:00:02");
            EXPECT_EQ(valueOf("ethadd"), "(none)");
            EXPECT_EQ(valueOf("bootargs"), "mem=64M console=ttyS0");

            EXPECT_EQ(setBootParameter("ethaddr", "02:00:00:00:00:03"), 0);
            EXPECT_EQ(KEL_delBootParameter("bootargs"), 0);
            EXPECT_EQ(setBootParameter("BSN", ""), 0);
            EXPECT_EQ(KEL_delBootParameter("absent"), 0);
            EXPECT_EQ(valueOf("ethaddr"), "02:00:00:00:00:03");
            EXPECT_EQ(valueOf("bootargs"), "(none)");
        });
        EXPECT_EQ(printedByFwPrintenv(board),
                  "BSN=\nHWID=IPC-1\nethaddr=02:00:00:00:00:03\nethaddr1=02:00:00:00:00:02\n");
        // A replaced entry moves to the end; the others keep their order.
        const std::string entries = "ethaddr1=02:00:00:00:00:02\0HWID=IPC-1\0ethaddr=02:00:00:00:00:03\0BSN=\0\0"s;
        EXPECT_EQ(slice(board.part<Flash>().goodBlocks("hwid", kEnvSize), 4, entries.size()), text(entries));
        board.run([] { EXPECT_EQ(valueOf("HWID"), "IPC-1"); });
    }
}

TEST(BootEnvironment, ReturnsAValueOnlyWhenItFitsTheBufferAndTheLimit)
{
    const Board board = Board::ipCamera();
    board.boot();
    const std::string longest(511, 'v');
    ASSERT_EQ(setBootParameter("long", longest.c_str()), 0);
    ASSERT_EQ(setBootParameter("longer", (longest + "v").c_str()), 0);
    ASSERT_EQ(setBootParameter("four", "four"), 0);

    EXPECT_EQ(valueOf("long", 512), longest);
    EXPECT_EQ(valueOf("long", 511), "(none)");
    EXPECT_EQ(valueOf("longer", 4096), "(none)");
    EXPECT_EQ(valueOf("four", 5), "four");
    EXPECT_EQ(valueOf("four", 4), "(none)");
    EXPECT_EQ(valueOf("four", 0), "(none)");
    EXPECT_EQ(valueOf("four", -1), "(none)");
    EXPECT_EQ(getBootParameter(nullptr, nullptr, 8), -1);
    EXPECT_EQ(setBootParameter("four", nullptr), -1);
}

TEST(BootEnvironment, SurvivesAnErasedOrDamagedImage)
{
    const Board board = Board::ipCamera();
    const struct {
        const char* name;
        Bytes image;
        const char* kept;
    } cases[] = {
        {"erased", {}, nullptr},
        {"no entry", words({0, 0}), nullptr},
        {"noise without a NUL", Bytes(kEnvSize, 'x'), nullptr},
        {"an entry and then noise", join({words({0}), text("a=1"), Bytes(1), Bytes(kEnvSize - 8, 'x')}), "a=1"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        board.part<Flash>().fit(Flash::Nand).write("hwid", 0, each.image);
        board.run([&] {
            EXPECT_EQ(valueOf("b"), "(none)");
            EXPECT_EQ(valueOf("a"), each.kept ? "1" : "(none)");
            EXPECT_EQ(KEL_delBootParameter("b"), 0);
            EXPECT_EQ(setBootParameter("b", "2"), 0);
            EXPECT_EQ(valueOf("b"), "2");
        });
        const Bytes written = board.part<Flash>().read("hwid", 4, 12);
        if (each.kept)
            EXPECT_EQ(written, join({text("a=1"), Bytes(1), text("b=2"), Bytes(2), slice(written, 9, 3)}));
        else
            EXPECT_EQ(slice(written, 0, 5), join({text("b=2"), Bytes(2)}));
        EXPECT_EQ(printedByFwPrintenv(board), each.kept ? "a=1\nb=2\n" : "b=2\n");
    }
}

TEST(BootEnvironment, AValueThatDoesNotFitIsGoneFromTheCopyAndNotFromTheFlash)
{
    const Board board = Board::ipCamera();
    board.part<Flash>().write("hwid", 0, madeByMkenvimage(board, "a=1\nb=2\n"));
    board.run([] {
        EXPECT_EQ(setBootParameter("a", std::string(kEnvSize, 'v').c_str()), -1);
        EXPECT_EQ(valueOf("a"), "(none)");
    });
    EXPECT_EQ(printedByFwPrintenv(board), "a=1\nb=2\n");
    board.run([] { EXPECT_EQ(valueOf("a"), "1"); });
}

TEST(BootEnvironment, ErasesAndWritesTheWholeImageEvenToDeleteAnAbsentName)
{
    // eMMC is written over, in blocks of 16 KiB, without an erase.
    std::vector<std::string> emmcWrites;
    for (int at = 0; at < 0x20000; at += 0x4000) {
        char line[32];
        snprintf(line, sizeof line, "write hwid %x 4000", at);
        emmcWrites.emplace_back(line);
    }
    const struct {
        Flash::Kind kind;
        std::vector<std::string> operations;
    } cases[] = {
        {Flash::Nor, {"erase hwid 0 20000", "write hwid 0 10000", "write hwid 10000 10000"}},
        // Every good block of the partition is erased; the image goes into the first good one.
        {Flash::Nand,
         {"erase hwid 20000 20000", "erase hwid 40000 20000", "erase hwid 60000 20000", "write hwid 20000 20000"}},
        {Flash::Emmc, emmcWrites},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.kind);
        const Board board = cameraWith(each.kind);
        if (each.kind == Flash::Nand)
            board.part<Flash>().markBad("hwid", 0);
        board.part<Flash>().write("hwid", each.kind == Flash::Nand ? 0x20000 : 0, madeByMkenvimage(board, "a=1\n"));
        board.part<Flash>().forgetOperations();
        board.run([] { EXPECT_EQ(KEL_delBootParameter("absent"), 0); });
        EXPECT_EQ(board.part<Flash>().operations(), each.operations);
        EXPECT_EQ(printedByFwPrintenv(board), "a=1\n");
    }
}

TEST(BootEnvironment, TwoProcessesThatSetAtOnceLoseNeither)
{
    const Board board = Board::ipCamera();
    const auto setter = [](const char* name) {
        return [name] {
            for (int round = 0; round < 8; ++round)
                EXPECT_EQ(setBootParameter(name, std::to_string(round).c_str()), 0);
        };
    };
    const Process first = board.start(setter("first"), kMainApplication);
    const Process second = board.start(setter("second"), kVideoDaemon);
    first.join();
    second.join();
    board.switchOff();
    EXPECT_THAT(printedByFwPrintenv(board), AllOf(HasSubstr("first=7\n"), HasSubstr("second=7\n")));
}

TEST(BootEnvironment, APowerCutLeavesAnImageThatTheBootLoaderRefuses)
{
    const struct {
        int cutAt;
        std::vector<std::string> operations;
        const char* read;
    } cases[] = {
        {1, {"erase hwid 0 20000"}, "(none)"},
        {2, {"erase hwid 0 20000", "write hwid 0 10000"}, "1"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.cutAt);
        const Board board = Board::ipCamera();
        board.part<Flash>().fit(Flash::Nor).write("hwid", 0, madeByMkenvimage(board, "a=1\n", "0"));
        board.part<Flash>().cutPowerAt(each.cutAt);
        EXPECT_EQ(board.run([] { setBootParameter("b", "2"); }), Ending::PowerCut);
        EXPECT_EQ(board.part<Flash>().operations(), each.operations);
        EXPECT_THAT(printedByFwPrintenv(board), HasSubstr("refused"));
        // The library does not check the CRC: it reads what the first half of the write left.
        board.run([&] { EXPECT_EQ(valueOf("a"), each.read); });
    }
}

TEST(BootEnvironment, ReportsAFlashThatFails)
{
    const Board board = Board::ipCamera();
    board.part<Flash>().write("hwid", 0, madeByMkenvimage(board, "a=1\n"));
    board.part<Flash>().shortenWrites("hwid", 0, 1);
    board.run([] {
        EXPECT_EQ(setBootParameter("b", "2"), -1);
        // The copy keeps the change, and the next one writes it all again.
        EXPECT_EQ(setBootParameter("c", "3"), 0);
    });
    EXPECT_EQ(printedByFwPrintenv(board), "a=1\nb=2\nc=3\n");
}

TEST(BootEnvironment, TellsTheRecordOfANewMacAddress)
{
    const Board board = Board::ipCamera();
    board.boot();
    ASSERT_EQ(setBootParameter("ethaddr", "02:1a:b3:04:05:f6"), 0);
    ASSERT_EQ(setBootParameter("wifiaddr", "0a-0b"), 0);
    ASSERT_EQ(setBootParameter("ethaddr1=", "1:2:3:4:5:6"), 0);
    ASSERT_EQ(setBootParameter("ethaddr2", "1:2:3:4:5:6"), 0);

    std::vector<Bytes> changes;
    for (const Bytes& call : board.node(kRecordNode).calls(0xc0045205))
        changes.push_back(slice(call, 28, 7));
    EXPECT_THAT(changes,
                ElementsAre(hex("00 02 1a b3 04 05 f6"), hex("02 0a 0b 00 00 00 00"), hex("01 01 02 03 04 05 06")));
}

TEST(BootEnvironment, ATrafficCameraChangesItsMacAddressesOnlyWithTheMarker)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setItem(19, 1);
    board.run([&] {
        for (const char* name : {"ethaddr", "ethaddr1", "wifiaddr", "ethaddr="})
            EXPECT_EQ(setBootParameter(name, "02:00:00:00:00:09"), -1) << name;
        EXPECT_EQ(setBootParameter("other", "1"), 0);
        fclose(fopen("/var/tmp/ethaddr", "w"));
        EXPECT_EQ(setBootParameter("ethaddr", "02:00:00:00:00:09"), 0);
    });
    EXPECT_EQ(printedByFwPrintenv(board), "ethaddr=02:00:00:00:00:09\nother=1\n");
}

TEST(BootEnvironment, UndoesTheWordReversalOfTheSocWhoseNorReadsThemSo)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setItem(5, 18);
    // The NOR of that SoC hands each word of a read over reversed, so the cells hold the image as the tool made it.
    board.part<Flash>().fit(Flash::Nor).write("hwid", 0, madeByMkenvimage(board, "name=value\nold=1\n"));
    board.run([] {
        EXPECT_EQ(valueOf("name"), "value");
        // Both changes are checked by reading them back.
        EXPECT_EQ(setBootParameter("b", "2"), 0);
        EXPECT_EQ(KEL_delBootParameter("old"), 0);
        EXPECT_EQ(valueOf("b"), "2");
        EXPECT_EQ(valueOf("old"), "(none)");
    });
    const std::string entries = "name=value\0b=2\0\0"s;
    EXPECT_EQ(board.part<Flash>().read("hwid", 4, entries.size()), text(entries));
    EXPECT_EQ(board.run([] { EXPECT_EQ(valueOf("b"), "2"); }), Ending::Finished);
}

TEST(BootEnvironment, ReadsAParameterOfTheChipThatCarriesAChannel)
{
    const Board board = Board::twoChipCamera();
    board.part<Flash>().write("hwid", 0, madeByMkenvimage(board, "HWID=master\n"));
    const Board slave = board.chip(1);
    const std::string longName(31, 'n');
    slave.part<Flash>().write("hwid", 0, madeByMkenvimage(slave, "HWID=slave\n" + longName + "=long\n"));
    board.boot();

    char value[300];
    EXPECT_EQ(getBootParameterByChn(0, "HWID", value, sizeof value), 0);
    EXPECT_STREQ(value, "master");
    EXPECT_EQ(getBootParameterByChn(1, "HWID", value, sizeof value), 0);
    EXPECT_STREQ(value, "slave");
    EXPECT_EQ(getBootParameterByChn(1, "HWID", value, 5), -1);
    EXPECT_EQ(getBootParameterByChn(1, longName.c_str(), value, sizeof value), 0);
    EXPECT_STREQ(value, "long");
    EXPECT_EQ(getBootParameterByChn(1, (longName + "n").c_str(), value, sizeof value), -1);
    EXPECT_EQ(board.logged("getBootParameterByChn params is too long"), 1);
    EXPECT_EQ(getBootParameterByChn(7, "HWID", value, sizeof value), -1);

    // A master that breaks the protocol gets no more than the value's field, for a name cut to its field.
    Bytes sent = join({Record{32}.u32(0, 1).u32(4, 0xffffffff).u32(8, 1).u32(16, 8).u32(20, 1).u32(24, 304),
                       Record{304}.text(264, longName + "n").u32(296, 0xffffffff)});
    ASSERT_EQ(KEL_adapterMasterProc(reinterpret_cast<AdapterMsgHeader*>(sent.data())), 0);
    EXPECT_EQ(u32At(sent, 32), 0U);
    EXPECT_EQ(textAt(sent, 32 + 8), "long");
}

} // namespace
