/*
 * Exercises the library's flash objects on simulated boards. A test fits a partition layout or
 * takes the board's own, injects faults, runs library calls as a process inside board.run, and
 * then checks flash contents, recorded operations, system calls or log counts. openFlash gives the
 * object of the local chip, createRawFlash can give a dispatcher over several chips, and
 * createRawFlashAdapter gives the object that talks to another chip. Calls go through the object's
 * function pointers and end with release, which closes an upgrade and lets the next creation go
 * ahead.
 */
#include "sim/core/identity.h"
#include "sim/storage/flash.h"
#include "sim/storage/flash_counters.h"
#include "sim/storage/fpga_flash.h"
#include "tests/storage/flash/shared_flash.h"
#include "tests/test.h"

#include <kel/adapter.h>
#include <kel/flash.h>
#include <kel/product.h>

#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr uint64_t MiB = 0x100000;

/// U-Boot, updateflag, Kernel (with a backup copy, so that a write begins an upgrade), romfs and config.
Flash& fitSmallFlash(const Board& board, Flash::Kind kind)
{
    // The tests use the resulting addresses as numbers: U-Boot at 0, updateflag at 1 MiB, Kernel
    // at 2, romfs from 3 to 5 and config at 5, so 6 MiB is the first address outside.
    return board.part<Flash>().fit(
        kind, {{"U-Boot", MiB}, {"updateflag", MiB}, {"Kernel", MiB, 5 * MiB}, {"romfs", 2 * MiB}, {"config", MiB}});
}

uint8_t backupState()
{
    // Reads a variable of the library by its exported name, and one byte of it.
    return *static_cast<uint8_t*>(exportedData("gBackupState"));
}

RawFlash* openFlash()
{
    RawFlashDesc desc{};
    RawFlash* flash = nullptr;
    // A failed creation is reported without stopping the test, so the result can be null; tests
    // that must not go on then assert it themselves.
    EXPECT_EQ(createRawFlashLocal(&desc, &flash), 0);
    return flash;
}

/// The bytes that a programming device reads from the partitions, bad blocks left out.
Bytes goodBytes(const Flash& flash, std::initializer_list<const char*> names)
{
    // Joins the parts in the order of the names, which must be address order if the result is
    // compared with an image that crosses partitions.
    Bytes all;
    for (const char* name : names) {
        const Bytes part = flash.goodBlocks(name);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::vector<std::string> operationsOn(const Flash& flash, std::string_view name)
{
    std::vector<std::string> found;
    for (const std::string& line : flash.operations()) {
        // The spaces on both sides make the name match as a whole word, so that "Kernel" does not
        // pick up the lines of "Kernel2".
        if (line.find(" " + std::string{name} + " ") != std::string::npos)
            found.push_back(line);
    }
    return found;
}

TEST(RawFlash, WritesAWholeUpgradeOnEachKindAndMarksItsBeginAndEnd)
{
    // The begin and end marks lie one write unit apart: 0x800 on NAND, 0x40 on NOR and 0x200 on
    // eMMC. eMMC shows no erase; a write of 0x4000 clears the area instead.
    const struct {
        Flash::Kind kind;
        std::vector<std::string> flagOperations;
    } cases[] = {
        {Flash::Nand, {"erase updateflag 0 20000", "write updateflag 0 800", "write updateflag 800 800"}},
        {Flash::Nor, {"erase updateflag 0 10000", "write updateflag 0 40", "write updateflag 40 40"}},
        {Flash::Emmc, {"write updateflag 0 4000", "write updateflag 0 200", "write updateflag 200 200"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.kind);
        const Board board = Board::ipCamera();
        Flash& flash = fitSmallFlash(board, each.kind);
        flash.write("romfs", 0x1000, noise(0x100, 9)); // An old image, which NAND must erase first.
        // Kernel has 8 blocks and romfs 16. Kernel 2 and romfs 0 start bad, and romfs 3 is
        // expected to go bad after its failed writes, which leaves 21: exactly what the image
        // needs. One more lost block would make the upgrade fail.
        if (each.kind == Flash::Nand) {
            // The library writes no block whose erase failed until it erases again.
            flash.markBad("Kernel", 2).markBad("romfs", 0).failWrites("romfs", 3, 3).failErases("Kernel", 4, 1);
            flash.shortenWrites("romfs", 6, 1); // A short write is a failed one.
        }
        // 21 blocks of the 24 that the range spans; the last is short and is padded.
        const Bytes image = noise(20 * 0x20000 + 1000, 3);
        const uint64_t kernel = 2 * MiB;

        board.run([&] {
            RawFlash* raw = openFlash();
            ASSERT_NE(raw, nullptr);
            // The image is 2.5 MiB and 1000 bytes long, so this makes three calls, the last with
            // 525288 bytes.
            for (uint64_t done = 0; done < image.size(); done += MiB) {
                // The last two values are the start and end of the whole image and stay the same
                // in each call; the address and length move on. The end, kernel + 3 MiB, is the
                // end of romfs.
                FlashPartWriteInfo info{image.data() + done, kernel + done,
                                        std::min<uint64_t>(MiB, image.size() - done), kernel, kernel + 3 * MiB};
                ASSERT_EQ(raw->writePartition(raw, &info), static_cast<int>(info.length));
            }
            // The state is still START after the last chunk, because the library learns of the end
            // from release.
            EXPECT_EQ(backupState(), UPDATE_STATE_START);
            EXPECT_EQ(raw->release(raw), 0);
            EXPECT_EQ(backupState(), UPDATE_STATE_END);
        });

        const Bytes written = goodBytes(flash, {"Kernel", "romfs"});
        ASSERT_GE(written.size(), image.size());
        EXPECT_EQ(slice(written, 0, image.size()), image);
        // The unit to which the last piece is padded. On eMMC the 2622440 bytes round up to 161
        // units of 0x4000, or 2637824 bytes, and the difference must read as 0xff.
        const size_t chunk = each.kind == Flash::Emmc ? 0x4000 : each.kind == Flash::Nor ? 0x10000 : 0x20000;
        const size_t padded = (image.size() + chunk - 1) / chunk * chunk;
        EXPECT_THAT(slice(written, image.size(), padded - image.size()), Each(0xff));
        if (each.kind == Flash::Nand) {
            EXPECT_TRUE(flash.isBad("romfs", 3));
            // The sum follows the injected faults: three failed writes at romfs 3, the short write
            // at romfs 6, and the write held back at Kernel 4 after its failed erase.
            EXPECT_EQ(board.logged("Flash_doFlashWrite:fd"), 3 + 1 + 1);
            EXPECT_THAT(slice(written, padded, written.size() - padded), Each(0xff)); // The old image was erased.
        }

        EXPECT_EQ(operationsOn(flash, "updateflag"), each.flagOperations);
        // 0x55 marks the begin and 0xaa the end. Both must be present after a complete upgrade.
        EXPECT_EQ(flash.read("updateflag", 0, 1), hex("55"));
        EXPECT_EQ(flash.read("updateflag",
                             each.kind == Flash::Nand  ? 0x800
                             : each.kind == Flash::Nor ? 0x40
                                                       : 0x200,
                             1),
                  hex("aa"));
        // These partitions lie on either side of the written range, so an address that is off by a
        // partition would show here.
        for (const char* untouched : {"U-Boot", "config"})
            EXPECT_THAT(operationsOn(flash, untouched), IsEmpty());
    }
}

// Runs on all three kinds, because the address check and the crossing of a partition border must
// not depend on how a kind erases.
TEST(RawFlash, RefusesAnAddressInNoPartitionAndWritesAcrossPartitions)
{
    for (const Flash::Kind kind : {Flash::Nand, Flash::Nor, Flash::Emmc}) {
        SCOPED_TRACE(kind);
        const Board board = Board::ipCamera();
        Flash& flash = fitSmallFlash(board, kind);
        const Bytes image = noise(0x40000, 5);
        board.run([&] {
            RawFlash* raw = openFlash();
            ASSERT_NE(raw, nullptr);
            // 6 MiB is the first address after config. The next call has a valid address but a
            // negative length.
            EXPECT_EQ(raw->write(raw, image.data(), 6 * MiB, 0x20000), -1);
            EXPECT_EQ(raw->write(raw, image.data(), 0, -1), -1);
            // Both refusals must come before the first erase, and before the begin mark as well.
            EXPECT_THAT(flash.operations(), IsEmpty());

            // From the last block of "Kernel" into "romfs".
            EXPECT_EQ(raw->write64(raw, image.data(), 3 * MiB - 0x20000, image.size()), 0x40000);
            Bytes back(image.size());
            // The write covered 0x2e0000 to 0x320000, half in each partition. It is read back one
            // partition at a time and joined in the buffer.
            EXPECT_EQ(raw->read64(raw, back.data(), 3 * MiB - 0x20000, 0x20000), 0x20000);
            EXPECT_EQ(raw->read64(raw, back.data() + 0x20000, 3 * MiB, 0x20000), 0x20000);
            EXPECT_EQ(back, image);
            raw->release(raw);
        });
        EXPECT_EQ(flash.read("Kernel", MiB - 0x20000, 0x20000), slice(image, 0, 0x20000));
        EXPECT_EQ(flash.read("romfs", 0, 0x20000), slice(image, 0x20000, 0x20000));
    }
}

TEST(RawFlash, RewritesOnNorOnlyTheBlocksThatDiffer)
{
    const Board board = Board::ipCamera();
    Flash& flash = fitSmallFlash(board, Flash::Nor);
    for (const char* mounted : {"/mnt/custom", "/mnt/elum"})
        board.makeFolder(mounted);
    const Bytes image = noise(0x30000, 7);
    Bytes changed = image;
    // Offset 0x10005 lies in the second 64 KiB block, so that block alone may be erased and
    // written, at 0x10000 inside romfs.
    changed[0x10005] ^= 1;
    board.run([&] {
        RawFlash* raw = openFlash();
        ASSERT_EQ(raw->write(raw, image.data(), 3 * MiB, image.size()), 0x30000);
        // Drops the record of the first write and its begin mark, so that the lists below hold
        // just what the repeated writes did.
        flash.forgetOperations();
        // The same bytes again: the call still reports the full length, though nothing is erased
        // or written.
        ASSERT_EQ(raw->write(raw, image.data(), 3 * MiB, image.size()), 0x30000);
        EXPECT_THAT(flash.operations(), IsEmpty());
        ASSERT_EQ(raw->write(raw, changed.data(), 3 * MiB, changed.size()), 0x30000);
        EXPECT_THAT(flash.operations(), ElementsAre("erase romfs 10000 10000", "write romfs 10000 10000"));
        raw->release(raw);
    });
    EXPECT_EQ(flash.read("romfs", 0, changed.size()), changed);
    // Before the first write only, so that they write nothing behind the upgrade's back.
    EXPECT_THAT(board.systemCalls(), Contains(HasSubstr("umount")).Times(2));
    EXPECT_THAT(board.systemCalls(), AllOf(Contains("umount /mnt/custom 2"), Contains("umount /mnt/elum 2")));
}

TEST(RawFlash, RefusesToWriteWhileTheBackupWaitsAndSkipsTheEndAfterAnAbort)
{
    const Board board = Board::ipCamera();
    Flash& flash = fitSmallFlash(board, Flash::Nand);
    const Bytes image = noise(0x20000, 2);
    board.run([&] {
        RawFlash* raw = openFlash();
        EXPECT_EQ(raw->write(raw, image.data(), 2 * MiB, image.size()), 0x20000);
        // Without the abort, the release after it would write the end mark.
        EXPECT_EQ(raw->abort(raw), 0);
        EXPECT_EQ(raw->release(raw), 0);
        EXPECT_EQ(KEL_gotoStateWaitbackup(), 0);
        FILE* file = fopen("/tmp/backupVer", "w");
        // Writes the byte value 2, not the digit.
        fputc(2, file);
        fclose(file);

        raw = openFlash();
        // Refused while the backup waits, and logged once. The address and length are those of the
        // first write, which succeeded, so the waiting state is the one difference.
        EXPECT_EQ(raw->write(raw, image.data(), 2 * MiB, image.size()), -1);
        EXPECT_EQ(Flash_writeUpgradeFlag(2), 0); // Another program upgrades: it may.
        EXPECT_EQ(raw->write(raw, image.data(), 3 * MiB, image.size()), 0x20000);
        EXPECT_EQ(raw->release(raw), 0);
    });
    EXPECT_EQ(board.logged("Should wait backup, can't upgrade now!!!"), 1);
    EXPECT_EQ(flash.read("updateflag", 0, 1), hex("55"));
    // The end mark is missing although two objects were released: the first was aborted, and the
    // second wrote under an upgrade that Flash_writeUpgradeFlag had begun.
    EXPECT_EQ(flash.read("updateflag", 0x800, 1), hex("ff"));
    EXPECT_EQ(flash.read("updateflag", 0x1800, 1), hex("6a"));
    EXPECT_EQ(flash.read("romfs", 0, image.size()), image);
}

TEST(RawFlash, ErasesAgainEachPartitionThatAnImageWithPartOfAWebPartitionReaches)
{
    const Board board = Board::ipCamera();
    // Puts web at 2 MiB and romfs at 3 MiB, next to each other, so that one image can start in the
    // first and run on into the second.
    Flash& flash = board.part<Flash>().fit(
        Flash::Nand, {{"U-Boot", MiB}, {"updateflag", MiB}, {"web", MiB}, {"romfs", MiB}, {"config", MiB}});
    const uint64_t web = 2 * MiB;
    const uint64_t romfs = 3 * MiB;
    const Bytes image = noise(0x20000, 20);
    board.run([&] {
        RawFlash* raw = openFlash();
        // The image begins inside "web", at its second block.
        for (const uint64_t address : {web + 0x20000, romfs}) {
            // Both calls describe the same image, from 0x220000 to 0x400000. The first writes in
            // web and the second at the start of romfs.
            FlashPartWriteInfo info{image.data(), address, image.size(), web + 0x20000, romfs + MiB};
            EXPECT_EQ(raw->writePartition(raw, &info), 0x20000);
        }
        raw->release(raw);
    });
    // The brackets hold the address and size of romfs. One line is expected in all: the partition
    // is erased when the image first reaches it.
    EXPECT_EQ(board.logged("Flash_backUpV4PtErase Partion romfs:[0x300000,0x100000]ver=2-4"), 1);
    EXPECT_EQ(flash.read("romfs", 0, image.size()), image);
}

TEST(RawFlash, GivesUpOnABlockThatFailsAndCannotBeMarkedBad)
{
    const Board board = Board::ipCamera();
    Flash& flash = fitSmallFlash(board, Flash::Nand);
    // The image takes blocks 0 and 1, and the second of them can be neither written nor marked.
    // Without the mark the library could not skip the block on a later read, so the write must
    // fail instead of moving on.
    flash.failWrites("Kernel", 1).failMarking("Kernel", 1);
    const Bytes image = noise(0x40000, 17);
    board.run([&] {
        RawFlash* raw = openFlash();
        EXPECT_EQ(raw->write(raw, image.data(), 2 * MiB, image.size()), -1);
        raw->release(raw);
    });
    EXPECT_EQ(board.logged("MEMSETBADBLOCK error"), 1);
    // Confirms that the marking itself failed, unlike the first test, where the failing block ends
    // up bad.
    EXPECT_FALSE(flash.isBad("Kernel", 1));
}

TEST(RawFlash, ErasesEveryBlockItWritesOfTheNorBootArea)
{
    const Board board = Board::ipCamera();
    Flash& flash = fitSmallFlash(board, Flash::Nor);
    // Zeros stand for an old boot loader, as they can become other values only through an erase.
    // Filling the flash from the test leaves no entry in operations(), which is why the list can
    // be expected empty below.
    flash.write("U-Boot", 0, Bytes(0x30000, 0));
    const Bytes image = noise(0x20000, 4);
    board.run([&] {
        RawFlash* raw = openFlash();
        // Starts in the last block of U-Boot and would run into updateflag. Crossing a border is
        // allowed from Kernel to romfs, but not out of the boot area.
        EXPECT_EQ(raw->write(raw, image.data(), MiB - 0x10000, image.size()), -1);
        EXPECT_THAT(flash.operations(), IsEmpty());
        EXPECT_EQ(raw->write(raw, image.data(), 0x10000, image.size()), 0x20000);
        raw->release(raw);
    });
    // Two blocks are erased first and then written in one piece, without the comparison that
    // spares equal blocks in other NOR partitions.
    EXPECT_THAT(operationsOn(flash, "U-Boot"),
                ElementsAre("erase U-Boot 10000 10000", "erase U-Boot 20000 10000", "write U-Boot 10000 20000"));
    EXPECT_EQ(flash.read("U-Boot", 0x10000, image.size()), image);
    // The block before the written range keeps its zeros, so the erases did not reach below the
    // start address.
    EXPECT_THAT(flash.read("U-Boot", 0, 0x10000), Each(0));
}

TEST(RawFlash, ErasesEachBlockOfAMiniBootAndRefusesToEraseTheFpgaPartition)
{
    const Board board = Board::ipCamera();
    // With this layout fpga starts at 1 MiB, the address of the refused erase.
    Flash& flash = board.part<Flash>().fit(Flash::Nand, {{"mini-Boot", MiB}, {"fpga", MiB}, {"Kernel", MiB}});
    // Three blocks of zeros: NAND programming turns ones into zeros and not back, so the image can
    // match only if each of the three was erased.
    flash.write("mini-Boot", 0, Bytes(0x60000, 0));
    const Bytes image = noise(0x60000, 6);
    board.run([&] {
        RawFlash* raw = openFlash();
        EXPECT_EQ(raw->write(raw, image.data(), 0, image.size()), 0x60000);
        EXPECT_EQ(raw->erase(raw, MiB, 0x20000), -1);
        raw->release(raw);
    });
    EXPECT_EQ(flash.read("mini-Boot", 0, image.size()), image);
    // The first block after the image reads as erased.
    EXPECT_EQ(flash.read("mini-Boot", 0x60000, 0x20000), Bytes(0x20000, 0xff));
    EXPECT_THAT(operationsOn(flash, "fpga"), IsEmpty());
}

TEST(RawFlash, ReadsTheTailOfAnEmmcReadThatIsShorterThanABlock)
{
    const Board board = Board::ipCamera();
    Flash& flash = fitSmallFlash(board, Flash::Emmc);
    // 16484 bytes: one full unit of 16 KiB and 100 bytes that do not fill a sector.
    const Bytes image = noise(0x4000 + 100, 8);
    flash.write("romfs", 0, image);
    board.run([&] {
        RawFlash* raw = openFlash();
        Bytes back(image.size());
        // The result must be the length asked for, without any rounding up of the tail.
        EXPECT_EQ(raw->read(raw, back.data(), 3 * MiB, back.size()), static_cast<int>(back.size()));
        EXPECT_EQ(back, image);
        raw->release(raw);
    });
}

TEST(RawFlash, WritesTheFlashOfEveryChipThroughTheDispatcher)
{
    const Board board = Board::twoChipCamera();
    Flash& slaveFlash = board.chip(1).part<Flash>();
    // One chip alone has the bad block, so the same image lands in different blocks on the two
    // chips. The final check therefore compares the good blocks in order, not fixed offsets.
    slaveFlash.markBad("Kernel", 1);
    const Bytes image = noise(0x80000, 11);
    const uint64_t kernel = 3 * MiB;

    board.run([&] {
        RawFlashDesc desc{};
        RawFlash* raw = nullptr;
        ASSERT_EQ(createRawFlash(&desc, &raw), 0);
        // Two calls of two blocks each. Each call returns the length of one copy, not the sum over
        // the chips.
        for (uint64_t done = 0; done < image.size(); done += 0x40000) {
            FlashPartWriteInfo info{image.data() + done, kernel + done, 0x40000, kernel, kernel + 4 * MiB};
            ASSERT_EQ(raw->writePartition(raw, &info), 0x40000);
        }
        FlashCaps caps{};
        EXPECT_EQ(raw->getCaps(raw, &caps), 0);
        EXPECT_EQ(caps.blockSize, 0x20000U);
        KelUint64 mapped = 0;
        // The call succeeds although the other chip's object has no such function; that is logged
        // once, as checked below.
        EXPECT_EQ(raw->getPartitionMapedAddr(raw, kernel, &mapped), 0); // This chip's alone.
        // A write to no partition stops at this chip's flash.
        EXPECT_EQ(raw->write(raw, image.data(), 0x3c00000, 0x20000), -1);
        EXPECT_EQ(raw->release(raw), 0);
    });

    // Both flashes must end in the same state, with both marks set and the partitions outside
    // Kernel and updateflag untouched.
    for (const Flash* flash : {&board.part<Flash>(), &slaveFlash}) {
        for (const Flash::Partition& partition : flash->layout()) {
            if (partition.name != "Kernel" && partition.name != "updateflag") {
                EXPECT_THAT(operationsOn(*flash, partition.name), IsEmpty()) << partition.name;
            }
        }
        EXPECT_EQ(flash->goodBlocks("Kernel", image.size()), image);
        EXPECT_EQ(flash->read("updateflag", 0, 1), hex("55"));
        EXPECT_EQ(flash->read("updateflag", 0x800, 1), hex("aa"));
    }
    // Index 0 is this chip. A single line shows that the bad address was not sent on to the other
    // chip.
    EXPECT_EQ(board.logged("write[0] err!"), 1);
    EXPECT_EQ(board.logged("getPartitionMapedAddr[1] is null!"), 1);
}

TEST(RawFlash, ShowsTheDispatchersAndTheAdaptersPrivateData)
{
    Board::twoChipCamera().run([] {
        // The nonzero value has to turn up again in the last word of the dispatcher's record.
        RawFlashDesc desc{.keepFileSystems = 1};
        RawFlash* raw = nullptr;
        ASSERT_EQ(createRawFlash(&desc, &raw), 0);
        // The dispatcher's: {count, flashes, their table, the descriptor's third word}.
        const auto* record = static_cast<const uint32_t*>(raw->priv);
        EXPECT_EQ(record[0], 1U);
        ASSERT_EQ(record[1], 2U);
        EXPECT_EQ(record[3], 1U);
        // The table pointer is loaded from the third word and the next field follows in the
        // fourth, which holds where pointers have 32 bits.
        RawFlash* const* flashes = *reinterpret_cast<RawFlash* const* const*>(record + 2);
        // The slave chip's adapter object: {count, chip}.
        const auto* adapter = static_cast<const uint32_t*>(flashes[1]->priv);
        EXPECT_EQ(adapter[0], 1U);
        EXPECT_EQ(adapter[1], 1U);

        ASSERT_EQ(raw->addRef(raw), 0);
        // A reference on the dispatcher is passed on to the chip objects, so both counts move
        // together from 1 to 2 and back.
        EXPECT_EQ(record[0], 2U);
        EXPECT_EQ(adapter[0], 2U);
        EXPECT_EQ(raw->release(raw), 0);
        EXPECT_EQ(adapter[0], 1U);
        // The last release ends both objects; record and adapter point into them and are not read
        // after this.
        EXPECT_EQ(raw->release(raw), 0);
    });
}

TEST(RawFlash, RunsTheProductsUpgradeHookAtEachCreation)
{
    const Board board = Board::ipCamera();
    // The script appends, so the file counts its runs: one line for each creation.
    board.writeFile("/usr/etc/flash_prepare.sh", "echo prepared >> /mnt/hook\n");
    board.run([] {
        ASSERT_EQ(chmod("/usr/etc/flash_prepare.sh", 0755), 0); // The shell runs it as a program.
        for (int round = 0; round < 2; ++round) {
            RawFlash* raw = openFlash();
            // The object is released in each round, as the second creation would otherwise wait
            // for the first object.
            raw->release(raw);
        }
    });
    EXPECT_EQ(board.readFile("/mnt/hook"), "prepared\nprepared\n");
    EXPECT_EQ(board.logged("inclild ppid="), 2);
}

TEST(RawFlash, KeepsTheFlashToOneProcessAtATime)
{
    const Board board = Board::ipCamera();
    // This process takes the flash, keeps it for a second and then releases it, so that the
    // creation in the other process can go on.
    board.addProcess("Ferrow", [] {
        RawFlash* raw = openFlash();
        sleepMs(1000);
        raw->release(raw);
    });
    board.run([] {
        const Stopwatch watch;
        RawFlash* raw = openFlash();
        EXPECT_THAT(watch.elapsedMs(), Ge(1000U));
        raw->release(raw);
    });
}

// A second thread's creation waits for the last release of the first thread's object, and leaves that object's
// references alone meanwhile.
TEST(RawFlash, KeepsTheFlashToOneObjectAtATimeAcrossThreads)
{
    const Board board = Board::ipCamera();
    Flash& flash = fitSmallFlash(board, Flash::Nand);
    const Bytes kernel = noise(0x40000, 21);
    const Bytes romfs = noise(0x40000, 22);
    board.run([&] {
        RawFlash* held = openFlash();
        ASSERT_NE(held, nullptr);
        // The object now has two references and needs two releases before the flash is free.
        EXPECT_EQ(held->addRef(held), 0);
        // Atomic, because one thread sets it while the other reads it.
        std::atomic<bool> created = false;
        std::thread other{[&] {
            RawFlash* raw = openFlash();
            created = true;
            EXPECT_EQ(raw->write(raw, romfs.data(), 3 * MiB, romfs.size()), static_cast<int>(romfs.size()));
            Bytes back(romfs.size());
            EXPECT_EQ(raw->read(raw, back.data(), 3 * MiB, back.size()), static_cast<int>(back.size()));
            EXPECT_EQ(back, romfs);
            EXPECT_EQ(raw->release(raw), 0);
        }};
        sleepMs(2000); // The other thread waits for the flash by now.
        // Drops one of the two references. The write that follows must still work through the same
        // object.
        EXPECT_EQ(held->release(held), 0);
        EXPECT_EQ(held->write(held, kernel.data(), 2 * MiB, kernel.size()), static_cast<int>(kernel.size()));
        // Must be checked before the last release, since the other thread may finish its creation
        // at any time after that.
        EXPECT_FALSE(created);
        EXPECT_EQ(held->release(held), 0);
        // Joined before the next creation is timed, or the measurement could include a wait for
        // the other thread's object.
        other.join();

        const Stopwatch watch;
        RawFlash* last = openFlash();
        EXPECT_THAT(watch.elapsedMs(), AboutMs(1000)); // The page cache is dropped, and nothing is waited for.
        last->release(last);
    });
    EXPECT_EQ(flash.read("Kernel", 0, kernel.size()), kernel);
    EXPECT_EQ(flash.read("romfs", 0, romfs.size()), romfs);
    // Three objects were made and four releases called: the flash closes once per object, on its
    // last release.
    EXPECT_EQ(board.logged("Flash close"), 3);
}

// A traffic camera takes no flash lock, so a second object does not wait for the first: each keeps its own count.
TEST(RawFlash, LeavesTheReferencesOfAnObjectAloneAtASecondCreationWithoutTheLock)
{
    const Board board = Board::ipCamera();
    // Set before the process runs, so that the library finds this product type when it creates its
    // objects.
    board.part<Identity>().setItem(19, PRODUCT_TRAFFIC_CAMERA);
    fitSmallFlash(board, Flash::Nand);
    board.run([] {
        RawFlash* first = openFlash();
        EXPECT_EQ(first->addRef(first), 0);
        RawFlash* second = openFlash();
        // Had the second creation reset the first object's count to 1, this release would close it
        // and the read below would fail.
        EXPECT_EQ(first->release(first), 0);
        Bytes block(0x20000);
        EXPECT_EQ(first->read(first, block.data(), 2 * MiB, block.size()), 0x20000);
        EXPECT_EQ(first->release(first), 0);
        EXPECT_EQ(second->release(second), 0);
    });
    // Two objects and three releases give two closes. The absence of the other message shows that
    // no lock was tried.
    EXPECT_EQ(board.logged("Flash close"), 2);
    EXPECT_EQ(board.logged("Flash try open"), 0);
}

TEST(RawFlash, LeavesOnlyTheBeginOfAnUpgradeThatThePowerCut)
{
    const Board board = Board::ipCamera();
    Flash& flash = fitSmallFlash(board, Flash::Nand);
    const Bytes image = noise(0x80000, 12);
    // The flag takes operations 1 and 2 and the erases 3 to 10. Writes 11 and 12 complete, and
    // number 13 is the one that is cut.
    flash.cutPowerAt(13); // The flag block and page, the 8 blocks of the partition, and then the third chunk.
    EXPECT_EQ(board.run([&] {
        RawFlash* raw = openFlash();
        raw->write(raw, image.data(), 2 * MiB, image.size());
        raw->release(raw);
    }),
              Ending::PowerCut);
    EXPECT_EQ(flash.read("updateflag", 0, 1), hex("55"));
    EXPECT_EQ(flash.read("updateflag", 0x800, 1), hex("ff"));
    // Two chunks of 0x20000 were finished before the cut.
    EXPECT_EQ(slice(flash.read("Kernel"), 0, 0x40000), slice(image, 0, 0x40000));
    // A new run on the same flash finds the interrupted upgrade from its begin mark.
    board.run([&] { EXPECT_EQ(KEL_getUpdateState(), 0x55); });
}

TEST(RawFlash, BuildsTheSpanOfAnImageThatEndsInsideABlock)
{
    const Board board = Board::ipCamera();
    Flash& flash = fitSmallFlash(board, Flash::Nand);
    // One and a half blocks, so the image ends at 0x230000, in the middle of the second block.
    const Bytes image = noise(0x30000, 13);
    board.run([&] {
        RawFlash* raw = openFlash();
        FlashPartWriteInfo info{image.data(), 2 * MiB, image.size(), 2 * MiB, 2 * MiB + image.size()};
        // The returned length is that of the data, not of the two blocks it occupies.
        EXPECT_EQ(raw->writePartition(raw, &info), 0x30000);
        info.address = 2 * MiB + image.size(); // The end address is no address of the image.
        EXPECT_EQ(raw->writePartition(raw, &info), -1);
        raw->release(raw);
    });
    EXPECT_EQ(flash.read("Kernel", 0, image.size()), image);
}

TEST(RawFlash, ReleasesThisChipsFlashWhenASlaveChipsCannotBeMade)
{
    const Board board = Board::twoChipCamera();
    // Replaces the other chip's handler with one that fails on every message, so this chip's flash
    // is made first and then has to be given up.
    board.chip(1).onBoot([] { KEL_adapterSlaveAttachProc([](AdapterMsgHeader*) { return -1; }, 2); });
    board.run([] {
        RawFlashDesc desc{};
        // Starts as a non-null pointer that is no flash object, to show that a failed creation
        // sets the result to null.
        RawFlash* raw = reinterpret_cast<RawFlash*>(&desc);
        EXPECT_EQ(createRawFlash(&desc, &raw), -1);
        EXPECT_EQ(raw, nullptr);
        // The lock is free again: a second creation does not wait.
        const Stopwatch watch;
        raw = openFlash();
        EXPECT_THAT(watch.elapsedMs(), AboutMs(1000)); // The page cache is dropped, and nothing is waited for.
        raw->release(raw);
    });
    EXPECT_EQ(board.logged("createRawFlash[1] err!"), 1);
}

TEST(RawFlash, SlaveRefusesALengthThatItsMessageDoesNotHold)
{
    Board::twoChipCamera().run([] {
        // Chip 1's object alone: the adapter object, not a dispatcher.
        RawFlashDesc desc{.chip = 1, .singleChip = 1};
        RawFlash* raw = nullptr;
        ASSERT_EQ(createRawFlash(&desc, &raw), 0);
        // The object of another chip leaves these two functions out, so a caller has to test the
        // pointers before using them.
        EXPECT_EQ(raw->getPartitionMapedAddr, nullptr);
        EXPECT_EQ(raw->getPrevUpgradedType, nullptr);
        // A read of a whole block, which the slave's flash would give, in a message with room for none of it.
        struct {
            AdapterMsgHeader header;
            uint32_t payload[10];
        } message{{.nChipId = 1, .timeout = -1, .needReply = 1, .module = 2, .command = 3, .length = 40}, {}};
        // Word 2 carries the address and word 4 the length. The message has 10 words, or 40 bytes,
        // while the answer would need 0x20000 bytes.
        message.payload[2] = 3 * MiB;
        message.payload[4] = 0x20000;
        // Two results are involved: the call returns 0 because the message was delivered and
        // answered, while the refusal itself stands in the first payload word.
        EXPECT_EQ(KEL_adapterMasterProc(&message.header), 0);
        EXPECT_EQ(static_cast<int32_t>(message.payload[0]), -1);

        Bytes block(0x20000);
        // The slave still serves a well-formed read of the same block after the refusal.
        EXPECT_EQ(raw->read(raw, block.data(), 3 * MiB, block.size()), 0x20000);
        EXPECT_EQ(raw->release(raw), 0);
    });
}

TEST(RawFlash, SlaveRefusesACommandItDoesNotKnowAndAnyBeforeItsFlashIsMade)
{
    const Board board = Board::twoChipCamera();
    board.run([] {
        struct {
            AdapterMsgHeader header;
            int32_t payload[2];
        } message{{.nChipId = 1, .timeout = -1, .needReply = 1, .module = 2, .command = 1, .length = 8}, {7, 0}};
        EXPECT_EQ(KEL_adapterMasterProc(&message.header), 0);
        // The word went out as 7, so -1 is the slave's answer and not a leftover. No flash object
        // had been made on that chip.
        EXPECT_EQ(message.payload[0], -1);

        // The whole header is set again for the second message, with a command number that the
        // slave has no entry for.
        message.header = {.nChipId = 1, .timeout = -1, .needReply = 1, .module = 2, .command = 9, .length = 8};
        EXPECT_EQ(KEL_adapterMasterProc(&message.header), -1); // The handler failed.
    });
    EXPECT_EQ(board.chip(1).logged("addRef is null !"), 1);
    EXPECT_EQ(board.chip(1).logged("Can't find cmd[9]"), 1);
}

TEST(RawFlash, ReleasesASlaveChipsFlashWithoutWaitingForTheSlave)
{
    const Board board = Board::twoChipCamera();
    board.chip(1).onBoot([] {
        KEL_adapterSlaveAttachProc(
            [](AdapterMsgHeader* message) {
                // Keeps the slave busy for a minute on the release, far longer than the time
                // allowed below.
                if (message->command == 2)
                    sleepMs(60 * 1000);
                // The payload follows directly after the header, and its first word is the result.
                reinterpret_cast<int32_t*>(message + 1)[0] = 0;
                return 0;
            },
            2);
    });
    board.run([] {
        RawFlashDesc desc{.chip = 1};
        RawFlash* raw = nullptr;
        ASSERT_EQ(createRawFlashAdapter(&desc, &raw), 0);
        const Stopwatch watch;
        EXPECT_EQ(raw->release(raw), 0);
        // Creation is left out of the measurement. The limit of 2 ms leaves no room for the
        // slave's reply.
        EXPECT_THAT(watch.elapsedMs(), Le(2U));
    });
}

TEST(RawFlash, KeepsTheBootCopyThatTheFirstStartUpFoundAndWritesItsOppositeBeforeAnUpgrade)
{
    const Board board = Board::ipCamera();
    // Kernel at 2 MiB and Kernel2 at 3 MiB each name the other's address as their backup.
    Flash& flash = board.part<Flash>().fit(
        Flash::Nand,
        {{"U-Boot", MiB}, {"updateflag", MiB}, {"Kernel", MiB, 3 * MiB}, {"Kernel2", MiB, 2 * MiB}, {"config", MiB}});
    board.node(kPartitionNode).answer(0xc0045805, words({1}));
    // Page 4 of the flag partition, offset 0x2000, holds the number of the copy to start.
    flash.write("updateflag", 4 * 0x800, hex("01"));
    board.addProcess("Ferrow", [] {
        uint8_t copy = 0;
        EXPECT_EQ(KEL_bootFromBackupPart(&copy), 0);
        EXPECT_EQ(copy, 1);
        // Changes the flag on the flash after the copy was looked up, so the second process can
        // get 1 only from what the first one kept.
        EXPECT_EQ(KEL_flashClearBackUpFlag(0), 0);
    });
    const Bytes image = noise(0x20000, 14);
    board.run([&] {
        uint8_t copy = 0;
        EXPECT_EQ(KEL_bootFromBackupPart(&copy), 0);
        EXPECT_EQ(copy, 1); // As the first process found, whatever the flag says now.
        RawFlash* raw = openFlash();
        FlashCaps caps{};
        EXPECT_EQ(raw->getCaps(raw, &caps), 0);
        EXPECT_EQ(caps.switchPart, 1);
        EXPECT_EQ(raw->write(raw, image.data(), 2 * MiB, image.size()), 0x20000);
        raw->release(raw);
    });
    // The boot loader is to start the main copies, which the upgrade writes; no partition map was applied.
    EXPECT_EQ(flash.read("updateflag", 4 * 0x800, 8), hex("00000000ffffffff"));
    // Besides the choice of the copy, the write also began an upgrade in the usual way.
    EXPECT_EQ(flash.read("updateflag", 0, 1), hex("55"));
}

TEST(RawFlash, GivesTheCapabilitiesOfEachKindAndSumsThePartitionsWhereTheDriverKnowsNoSize)
{
    // The expected bytes are little-endian words: 00006000 is 0x600000, the 6 MiB that the five
    // partitions add up to, and 00000200 is a block of 0x20000. NOR gets its size from the driver,
    // 0x8000000.
    const struct {
        Flash::Kind kind;
        uint32_t driverSize;
        const char* caps; ///< norFlash, totalSize, blockSize, switchPart.
    } cases[] = {
        {Flash::Nor, 0x8000000, "01000000 00000008 00000100 07"},
        {Flash::Nand, 0, "00000000 00006000 00000200 07"},
        {Flash::Emmc, 0, "00000000 00006000 00400000 07"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.kind);
        const Board board = Board::ipCamera();
        fitSmallFlash(board, each.kind);
        board.node(kPartitionNode).answer(0xc0045802, words({each.driverSize}));
        board.run([&] {
            RawFlash* raw = openFlash();
            FlashCaps caps{.switchPart = 7}; // Left as it was: the boot loader cannot switch copies.
            EXPECT_EQ(raw->getCaps(raw, &caps), 0);
            // Compares 13 bytes: three words and the one byte of switchPart.
            EXPECT_EQ(slice(bytesOf(caps), 0, 13), hex(each.caps));
            raw->release(raw);
        });
    }
}

TEST(RawFlash, PadsTheLastEmmcChunkOnlyUpToTheEndOfItsPartition)
{
    const Board board = Board::ipCamera();
    // The image fills one unit of 0x4000 and 0x100 bytes of the next. A full second unit would end
    // at 0x8000, inside the next partition, so the padding must stop at 0x4200.
    Flash& flash = board.part<Flash>().fit(Flash::Emmc, {{"U-Boot", MiB}, {"tail", 0x4200}, {"next", MiB}});
    const Bytes image = noise(0x4100, 15);
    board.run([&] {
        RawFlash* raw = openFlash();
        EXPECT_EQ(raw->write(raw, image.data(), MiB, image.size()), 0x4100);
        raw->release(raw);
    });
    EXPECT_EQ(flash.read("tail", 0, image.size()), image);
    // The 0x100 bytes between the end of the image and the end of the partition are the padding.
    EXPECT_EQ(flash.read("tail", image.size(), 0x100), Bytes(0x100, 0xff));
    EXPECT_THAT(operationsOn(flash, "next"), IsEmpty());
}

TEST(RawFlash, MasterRefusesASlaveThatAnswersMoreThanItAskedFor)
{
    const Board board = Board::twoChipCamera();
    board.chip(1).onBoot([] {
        KEL_adapterSlaveAttachProc(
            [](AdapterMsgHeader* message) {
                // Every request succeeds; a read claims twice what it asked for.
                auto* payload = reinterpret_cast<int32_t*>(message + 1);
                // For the read below, which asks for 0x1000 bytes, this claims 0x2000.
                payload[0] = message->command == 3 ? 2 * payload[4] : 0;
                return 0;
            },
            2);
    });
    board.run([] {
        RawFlashDesc desc{.chip = 1};
        RawFlash* raw = nullptr;
        ASSERT_EQ(createRawFlashAdapter(&desc, &raw), 0);
        Bytes block(0x1000);
        // The buffer holds 0x1000 bytes, so the claimed length must not be used for copying or
        // returned to the caller.
        EXPECT_EQ(raw->read(raw, block.data(), 0, block.size()), -1);
        raw->release(raw);
    });
    EXPECT_EQ(board.logged("read err"), 1);
}

TEST(RawFlash, UnmountsTheFileSystemsOfAFlashThatTheChipsShareWhileItIsInUse)
{
    const Board board = cameraSharingFlash("mount /dev/mtdblock8 /mnt/data jffs2 0");
    board.run([] {
        RawFlashDesc desc{};
        RawFlash* raw = nullptr;
        ASSERT_EQ(createRawFlash(&desc, &raw), 0);
        const Stopwatch watch;
        EXPECT_EQ(raw->release(raw), 0);
        // The release itself takes a minute, during which the log gets one line a second.
        EXPECT_THAT(watch.elapsedMs(), AboutMs(60 * 1000));
    });
    // Other system calls may occur and the order is left open. The data partition is mounted again
    // at another folder than the one it was unmounted from.
    EXPECT_THAT(board.systemCalls(), testing::IsSupersetOf({"umount /mnt/firmware 0", "umount /mnt/data 0",
                                                            "mount /dev/mtdblock7 /mnt/firmware squashfs 0",
                                                            "mount /dev/mtdblock8 /tmp/data/ jffs2 0"}));
    EXPECT_EQ(board.logged("wait upgrade process"), 60);
}

TEST(RawFlash, MountsAgainWhatItUnmountedBeforeAFailedCreation)
{
    const Board board = Board::twoChipCamera();
    board.part<Identity>().setExtFlash({1});
    board.writeFile("/proc/mounts",
                    "/dev/mtdblock7 /mnt/firmware squashfs ro 0 0\n/dev/mtdblock8 /mnt/data jffs2 rw 0 0\n");
    // The second unmount fails as busy, after the first has already succeeded.
    board.onSystemCall([](const std::string& call) { return call == "umount /mnt/data 0" ? -EBUSY : 0; });
    board.run([] {
        RawFlashDesc desc{};
        RawFlash* raw = nullptr;
        EXPECT_EQ(createRawFlash(&desc, &raw), -1);
    });
    // Firmware is mounted again because it had been unmounted. The data partition was never
    // unmounted, so a mount of it would be wrong.
    EXPECT_THAT(board.systemCalls(), ElementsAre("umount /mnt/firmware 0", "umount /mnt/data 0",
                                                 "mount /dev/mtdblock7 /mnt/firmware squashfs 0"));
}

TEST(RawFlash, MountsOnlyWhatItUnmountedOnAFlashThatTheChipsShare)
{
    const Board board = Board::twoChipCamera();
    board.part<Identity>().setExtFlash({1});
    board.writeFile("/proc/mounts",
                    "/dev/mtdblock7 /mnt/firmware squashfs ro 0 0\n/dev/mtdblock8 /mnt/data jffs2 rw 0 0\n");
    int firmwareUnmounts = 0;
    // The lambda keeps its own copy of the counter between calls. The name is compared first, so
    // other calls do not count.
    board.onSystemCall([firmwareUnmounts](const std::string& call) mutable {
        // The second creation cannot unmount the firmware.
        return call == "umount /mnt/firmware 0" && ++firmwareUnmounts == 2 ? -EBUSY : 0;
    });
    board.writeFile("/usr/etc/config", "VERSION=V2.1\r\nCFGPATH_ORI^/mnt/co.cfg\n");
    board.writeFile("/mnt/co.cfg", "VERSION_CHIP=C7\nVERSION=V2.1\n");
    board.run([] {
        RawFlashDesc desc{};
        RawFlash* raw = nullptr;
        ASSERT_EQ(createRawFlash(&desc, &raw), 0);
        ASSERT_EQ(raw->addRef(raw), 0);
        // With two references this release must leave the file systems unmounted; the next one
        // mounts both.
        EXPECT_EQ(raw->release(raw), 0);
        EXPECT_EQ(raw->release(raw), 0); // Mounts nothing twice, and so frees the flash.
        EXPECT_EQ(createRawFlash(&desc, &raw), -1);
    });
    std::vector<std::string> mounts = board.systemCalls();
    // Drops the unrelated calls; "umount" contains "mount", so both kinds stay.
    std::erase_if(mounts, [](const std::string& call) { return call.find("mount") == std::string::npos; });
    // Each file system is mounted once in spite of two releases. The failed unmount at the end is
    // followed by no mount, since that creation had unmounted nothing.
    EXPECT_THAT(mounts, ElementsAre("umount /mnt/firmware 0", "umount /mnt/data 0",
                                    "mount /dev/mtdblock7 /mnt/firmware squashfs 0",
                                    "mount /dev/mtdblock8 /mnt/data jffs2 0", "umount /mnt/firmware 0"));
    EXPECT_EQ(board.logged("umount /mnt/firmware fail!"), 1);
}

TEST(RawFlash, ErasesTheBlockOfEachWriteToANandPartitionPastTheMarkedOnes)
{
    const Board board = Board::ipCamera();
    Flash::Layout layout;
    // 130 partitions of one block each, so p129 starts at 129 * 0x20000 = 0x1020000.
    for (int index = 0; index < 130; ++index)
        layout.push_back({"p" + std::to_string(index), 0x20000});
    Flash& flash = board.part<Flash>().fit(Flash::Nand, layout);
    flash.write("p129", 0, Bytes(0x20000, 0));
    const uint64_t last = flash.partition("p129").offset;
    const Bytes first = noise(0x20000, 18);
    const Bytes second = noise(0x20000, 19);
    board.run([&] {
        RawFlash* raw = openFlash();
        EXPECT_EQ(raw->write(raw, first.data(), last, first.size()), 0x20000);
        // A second write to the same block through the same object. Without another erase NAND
        // would keep the zeros of the first pattern, and the data would not match.
        EXPECT_EQ(raw->write(raw, second.data(), last, second.size()), 0x20000);
        raw->release(raw);
    });
    EXPECT_EQ(flash.read("p129"), second);
}

TEST(RawFlash, SendsTheFpgaRegionOfANorFlashToTheFpgasOwnFlash)
{
    const Board board = Board::ipCamera();
    Flash& flash = fitSmallFlash(board, Flash::Nor);
    const Bytes image = noise(0x10000, 16);
    board.run([&] {
        RawFlash* raw = openFlash();
        // This address is far above the 6 MiB of the layout, yet it is accepted, unlike other
        // addresses outside the partitions.
        EXPECT_EQ(raw->write(raw, image.data(), 0x4000000, image.size()), 0x10000);
        // The image would end exactly at the start of the region, which makes this the nearest
        // block below it.
        EXPECT_EQ(raw->write(raw, image.data(), 0x3ff0000, image.size()), -1); // Below it: in no partition.
        raw->release(raw);
    });
    EXPECT_EQ(board.logged("---------upgrade Fpga Flash---------"), 1);
    // The accepted write must leave no trace in the main flash, not even a begin mark.
    EXPECT_THAT(flash.operations(), IsEmpty());
    EXPECT_THAT(board.node(kFpgaFlashNode).calls(), Not(IsEmpty())); // The FPGA flash was opened.
}

TEST(FlashCounters, SumsTheDriversCountersOfThePartitionsItServes)
{
    const Board board = Board::ipCamera();
    // Three pairs for config, to be added column by column.
    board.part<FlashCounters>().set("config", {{1, 10}, {2, 20}, {0xffffffff, 5}}).set("syslog2", {{7, 8}});
    board.run([] {
        // Starts at 9, so that the zeros expected for backupX must have been written by the call.
        uint32_t counters[2] = {9, 9};
        EXPECT_EQ(KEL_getFlashPEStatus("config", counters), 0);
        // The sums wrap at 32 bits: 1 + 2 + 0xffffffff gives 2, while 10 + 20 + 5 gives 35.
        EXPECT_THAT(counters, ElementsAre(2, 35));
        EXPECT_EQ(KEL_getFlashPEStatus("syslog2", counters), 0);
        EXPECT_THAT(counters, ElementsAre(7, 8));
        EXPECT_EQ(KEL_getFlashPEStatus("backupX", counters), 0);
        EXPECT_THAT(counters, ElementsAre(0, 0));
        EXPECT_EQ(KEL_getFlashPEStatus("Kernel", counters), -1);
    });
    EXPECT_EQ(board.logged("Not support the partition:Kernel"), 1);
    // Four calls but three requests: the name Kernel is refused before the driver is asked.
    EXPECT_EQ(board.part<FlashCounters>().requests(), 3);
}

} // namespace
