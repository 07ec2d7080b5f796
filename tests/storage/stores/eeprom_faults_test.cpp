/*
 * Puts a stored name of full length on a hand-made chip, has the library hand it back, and passes
 * it to the calls that take a name.
 */
#include "tests/storage/stores/eeprom_images.h"

namespace {

using namespace eeprom;

} // namespace

// A stored name fills all 40 bytes, and comes back without a terminator. Refusing it must not read past it.
TEST(EepromFaults, RefusesANameOfFortyCharactersWithoutReadingPastIt)
{
    const Board board = Board::ipCamera();
    const Eeprom chip{board, 0, {.pageSize = 64, .capacity = kCapacity}};
    const std::string stored(EEFS_NAME_SIZE, 'n');
    chip.write(0, imageOf({{0, head(176, kCapacity - 176, {{120, 0}})}, {120, newInode(0, 1000, stored)}}));
    board.boot();
    EepromChipAttr attr{};
    ASSERT_EQ(EEFS_LibInit(&attr), 0);

    // The after field directly follows the 40 bytes of the name, so a call that read past them
    // would bring !after into the log searched below.
    struct {
        char name[EEFS_NAME_SIZE];
        char after[8];
    } caller{{}, "!after"};
    ASSERT_EQ(EEFS_LibGetFileInfo_new(0, caller.name, nullptr), 0);
    uint32_t size = 0;
    uint32_t date = 0;
    EXPECT_EQ(EEFS_LibStat_new(caller.name, &size, &date), -1);
    EXPECT_EQ(EEFS_LibFileSpace_new(caller.name, &size), -1);
    EXPECT_EQ(EEFS_LibOpen_new(caller.name), -1);

    EXPECT_EQ(board.logged("filename " + stored + " is too long"), 3);
    EXPECT_EQ(board.logged("!after"), 0);
}
