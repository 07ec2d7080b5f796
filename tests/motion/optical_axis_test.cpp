// The optical-axis store: what the storage programs are run with and what they are given, the fall-backs of a read,
// the deviation from the centre of the picture, and the backup that runs once.
#include "sim/motion/optics_boards.h"
#include "tests/test.h"

#include <kel/optical_axis.h>

namespace {

/// {type 1, x 1000, y 500, 1920, 1080} with its check word.
const Bytes kRecord = words({1, 1000, 500, 1920, 1080, 4501});
/// The same point's deviation from the centre of 1920 x 1080.
constexpr int16_t kDeviation = 40;

/// A camera whose flash has the folders of its optical-axis copies.
Board opticsCamera(uint32_t eepromCount, Program programs = Program::Stores)
{
    // The flash has to be laid out before the camera runs, so callers get a board that is not
    // started yet and then choose boot() or run() themselves.
    const Board board = Board::ipCamera();
    setEepromCount(board, eepromCount);
    addStoragePrograms(board, programs);
    board.makeFolder("/mnt/mtd/3A");
    board.makeFolder("/mnt/backup/3A");
    return board;
}

// The resolution goes first because the record written by the second call carries it: 1920 and
// 1080 come from here, the point and the type from the arguments. The result is that of the write,
// where 1 means stored and 0 means failed, unlike the reads, which give 0 and -1.
int storeTheRecord(uint32_t channel)
{
    EXPECT_EQ(KEL_setMutLightCenterEncParam(channel, 1920, 1080), 0);
    return KEL_setMutiOpticalAxis(channel, 1000, 500, 1);
}

} // namespace

TEST(OpticalAxis, GoesThroughTheProgramsOfEachEepromCountAndIsBackedUp)
{
    // The EEPROM count picks the program: lensFsProc for 0, eepromProc for 1, multEepromProc for
    // 2. Only the last is told the channel, as the 1 in "1 0". The list of runs is compared whole,
    // so an extra run or a changed order fails the case.
    const struct {
        uint32_t eepromCount;
        uint32_t channel;
        const char* stored;  // where the storing program keeps it
        const char* working; // the working copy's name, also the flash copies'
        std::vector<std::string> runs;
    } cases[] = {
        {0,
         0,
         "/mnt/lens/lensfs/Lightcenter_config.bin",
         "Lightcenter_config.bin",
         {"lensFsProc write /var/tmp/Lightcenter_config.bin", "lensFsProc read /var/"}},
        {1,
         0,
         "/mnt/lens/eeprom.bin",
         "Lightcenter_config.bin",
         {"eepromProc write /var/tmp/Lightcenter_config.bin", "eepromProc read /var/tmp/",
          "lensFsProc write /var/Lightcenter_config.bin"}},
        {2,
         1,
         "/mnt/lens/eeprom-1.bin",
         "Lightcenter_config_1.bin",
         {"multEepromProc write /var/tmp/Lightcenter_config.bin 1 0", "multEepromProc read /var/tmp/1 1 0",
          "lensFsProc write /var/Lightcenter_config_1.bin"}},
    };
    for (const auto& [eepromCount, channel, stored, working, runs] : cases) {
        const Board board = opticsCamera(eepromCount);
        board.run([&] {
            ASSERT_EQ(storeTheRecord(channel), 1);
            EXPECT_EQ(text(board.readFile(stored)), kRecord);
            // With one EEPROM the staging file has done its work once the EEPROM holds the record.
            EXPECT_EQ(board.exists("/var/tmp/Lightcenter_config.bin"), eepromCount != 1);

            int16_t x = 0;
            int16_t y = 0;
            // With an EEPROM, this first read does three things: it fetches the record through the
            // program, leaves the working copy in /var/, and writes the backups. That is why the
            // runs for counts 1 and 2 end with a lensFsProc write of the working copy, after the
            // EEPROM read.
            ASSERT_EQ(KEL_getMutiOpticalAxis(channel, &x, &y, 0), 0);
            EXPECT_EQ(x, kDeviation);
            EXPECT_EQ(y, kDeviation);
            EXPECT_EQ(KEL_getLightCenterAvailable(channel), 0);
            const std::string name = working;
            for (const std::string copy : {"/var/", "/mnt/mtd/3A/", "/mnt/backup/3A/"})
                EXPECT_EQ(text(board.readFile(copy + name)), kRecord) << copy << name;
            EXPECT_EQ(storageRuns(board), runs) << "EEPROM count " << eepromCount;

            // The cache answers now, and the backup is done for this record; neither allocates.
            const size_t heap = heapInUse();
            // The outputs are reused without a reset, so this call is judged by its result, the
            // heap and the unchanged list of runs, not by the values.
            ASSERT_EQ(KEL_getMutiOpticalAxis(channel, &x, &y, 0), 0);
            EXPECT_EQ(KEL_backUpOpticalAxis(channel), 0);
            EXPECT_EQ(heapInUse(), heap);
            EXPECT_EQ(board.logged("KEL_backUpOpticalAxis success: already bakeup!"), 2);
            EXPECT_EQ(storageRuns(board), runs);
        });
    }
}

TEST(OpticalAxis, AProgramThatCannotRunFailsTheWriteAndOtherExitCodesDoNot)
{
    // Only a program that could not be run to its end counts as a failure. One that ends with a
    // failing exit code still gives 1, so the result does not prove that the EEPROM took the
    // record.
    const struct {
        Program program;
        int result;
    } cases[] = {{Program::Stores, 1},
                 {Program::Fails, 1},
                 {Program::Missing, 0},
                 {Program::NotRunnable, 0},
                 {Program::Killed, 0}};
    for (const auto& [program, result] : cases) {
        const Board board = opticsCamera(1, program);
        board.run([&] {
            EXPECT_EQ(storeTheRecord(0), result) << int(program);
            // Turns the result into the number of failure messages to expect: 0 for a stored
            // record, 1 for a failed one. The error prefix is expected twice, since one failed
            // write logs two error lines under that name.
            const int failed = result == 1 ? 0 : 1;
            EXPECT_EQ(board.logged("ERROR  (KEL_lightCenterWrite|"), 2 * failed);
            EXPECT_EQ(board.logged("run_sys(/var/tmp/eepromProc write /var/tmp/Lightcenter_config.bin) failed"),
                      failed);
            EXPECT_EQ(board.logged("step 6 Failed: Failed to write in single eeprom"), failed);
            EXPECT_EQ(board.logged("KEL_lightCenterWrite error! chn 0"), failed);
            // The staging file stays for another try when the EEPROM did not take the record.
            EXPECT_EQ(board.exists("/var/tmp/Lightcenter_config.bin"), failed == 1);
        });
    }

    // Without a lens EEPROM, a lens-data program that is not there fails too, and the read with it.
    const Board board = opticsCamera(0, Program::Missing);
    board.run([&] {
        EXPECT_EQ(storeTheRecord(0), 0);
        EXPECT_EQ(board.logged("Failed to write in lensFsProc"), 1);
        int16_t x = 0;
        int16_t y = 0;
        EXPECT_EQ(KEL_getMutiOpticalAxis(0, &x, &y, 0), -1);
        EXPECT_NE(KEL_getLightCenterAvailable(0), 0);
    });
}

TEST(OpticalAxis, RefusesWhatItCannotStoreAndTouchesNothing)
{
    // Each refusal must come before a storage program runs or a staging file appears, which the
    // last two checks confirm. The programs are in place here, so an empty list of runs is not due
    // to a lack of them.
    const Board board = opticsCamera(1);
    board.boot();
    // Type 3 is refused while types 0 and 1 are stored elsewhere in these tests. A refused write
    // gives 0, the same value that means success for the reads.
    EXPECT_EQ(KEL_setMutiOpticalAxis(0, 1000, 500, 3), 0);
    EXPECT_EQ(board.logged("Kel_opticalAxis,"), 1);
    EXPECT_EQ(KEL_setMutiOpticalAxis(5, 1000, 500, 1), 0);
    EXPECT_EQ(KEL_setMutLightCenterEncParam(5, 1920, 1080), -1);
    // 7 is a marker: a refused read must leave the caller's outputs as they were, also when only
    // one of the two pointers is null.
    int16_t x = 7;
    int16_t y = 7;
    EXPECT_EQ(KEL_getMutiOpticalAxis(5, &x, &y, 0), -1);
    EXPECT_EQ(KEL_getMutiOpticalApp(5, &x, &y, 0), -1);
    EXPECT_EQ(KEL_backUpOpticalAxis(5), -1);
    EXPECT_EQ(KEL_getMutiOpticalAxis(0, nullptr, &y, 0), -1);
    EXPECT_EQ(KEL_getMutiOpticalApp(0, &x, nullptr, 0), -1);
    EXPECT_TRUE(x == 7 && y == 7);
    EXPECT_THAT(storageRuns(board), IsEmpty());
    EXPECT_FALSE(board.exists("/var/tmp/Lightcenter_config.bin"));
}

TEST(OpticalAxis, TheApplicationsReadFallsBackPastDamagedCopies)
{
    // {0, 900, 600, 1920, 1080}: 60 pixels left of and below the centre.
    const Bytes sound = words({0, 900, 600, 1920, 1080, 4500});
    // The words add up to 4500, so a check word of 4501 is one too high.
    const Bytes damaged = words({0, 900, 600, 1920, 1080, 4501});
    // Six words make 24 bytes; the first 20 leave out the check word. Such a copy is passed over
    // for its length and logs no sum error.
    const Bytes shorter = slice(sound, 0, 20);
    // Both reads look at the working copy, so a damaged one is counted twice. First row: two
    // errors from the working copy, none from the sound flash copy, 2 in all. Second row: the
    // short working copy adds none and the damaged flash copy, which only the application's read
    // reaches, adds 1.
    const struct {
        Bytes working;
        Bytes flash;
        Bytes backup;
        const char* taken;
        int sumErrors;
    } cases[] = {
        {damaged, sound, damaged, "/mnt/mtd/3A/Lightcenter_config.bin", 2},
        {shorter, damaged, sound, "/mnt/backup/3A/Lightcenter_config.bin", 1},
        {damaged, {}, damaged, nullptr, 3},
    };
    for (const auto& [working, flash, backup, taken, sumErrors] : cases) {
        // Without a lens EEPROM, and with a lens-data program that gives nothing, the working copy is the store.
        const Board board = opticsCamera(0, Program::Fails);
        board.writeFile("/var/Lightcenter_config.bin", working);
        if (!flash.empty())
            board.writeFile("/mnt/mtd/3A/Lightcenter_config.bin", flash);
        board.writeFile("/mnt/backup/3A/Lightcenter_config.bin", backup);
        board.run([&] {
            int16_t x = 0;
            int16_t y = 0;
            // The plain read stops at the working copy and fails, even where a sound copy lies in
            // flash. Only KEL_getMutiOpticalApp goes on to the flash copy and then to the backup.
            EXPECT_EQ(KEL_getMutiOpticalAxis(0, &x, &y, 0), -1);
            if (taken == nullptr) {
                EXPECT_EQ(KEL_getMutiOpticalApp(0, &x, &y, 0), -1);
                return;
            }
            ASSERT_EQ(KEL_getMutiOpticalApp(0, &x, &y, 0), 0) << taken;
            // 900 - 960 and 540 - 600 are both -60, which in twelve bits is 4096 - 60 = 4036.
            EXPECT_EQ(x, 4036);
            EXPECT_EQ(y, 4036);
            EXPECT_EQ(board.logged(std::string{"Successed read LightCenter in path: "} + taken), 1);
            EXPECT_EQ(board.logged("Sum check error of LightCenter data: 0x1194 to 0x1195!"), sumErrors);
            EXPECT_NE(KEL_getLightCenterAvailable(0), 0) << "the fall-back does not make the channel available";
        });
    }
}

TEST(OpticalAxis, TheDeviationIsTwelveBitWithinTheLimitOfItsResolution)
{
    const Board board = Board::ipCamera();
    board.boot();
    // The limit is inclusive: 150 passes at 1920 x 1080 and 151 fails, 230 passes at 2560 x 1440
    // and 231 fails. At 1600 x 1200 and 4000 x 2160 the result is 0 with no deviation, although
    // the points lie 400 and 48 pixels right of the centre. The check words are 0 throughout, so
    // the calculation does not verify them.
    const struct {
        OpticalAxisRecord record;
        int result;
        int16_t x;
        int16_t y;
    } cases[] = {
        {{0, 900, 600, 1920, 1080, 0}, 0, 4036, 4036}, {{0, 1110, 390, 1920, 1080, 0}, 0, 150, 150},
        {{0, 1200, 600, 1920, 1080, 0}, -1, 0, 0},     {{0, 960, 691, 1920, 1080, 0}, -1, 0, 0},
        {{0, 1200, 600, 1600, 1200, 0}, 0, 0, 0},      {{0, 1510, 490, 2560, 1440, 0}, 0, 230, 230},
        {{0, 1511, 720, 2560, 1440, 0}, -1, 0, 0},     {{0, 2048, 1100, 4096, 2160, 0}, 0, 0, 4076},
        {{0, 1900, 1080, 3840, 2160, 0}, 0, 4076, 0},  {{0, 2048, 1080, 4000, 2160, 0}, 0, 0, 0},
        {{2, 1296, 1296, 2592, 2592, 0}, 0, 0, 0},     {{0, 640, 240, 1280, 720, 0}, 0, 0, 120},
    };
    for (const auto& [record, result, x, y] : cases) {
        // Starting from 1 shows that an expected 0 was really written. For a refused record the
        // outputs are not compared.
        int16_t dx = 1;
        int16_t dy = 1;
        EXPECT_EQ(KEL_opticalCal(record, &dx, &dy), result) << record.x << "," << record.y << " at " << record.height;
        if (result == 0) {
            EXPECT_TRUE(dx == x && dy == y) << dx << "," << dy << " at " << record.height;
        }
    }
    // This is the third record, logged before any folding to twelve bits: 1200 - 960 = 240 = 0xf0
    // and 540 - 600 = -60 = 0xffffffc4.
    EXPECT_EQ(board.logged("LightCenter.type 0,x_temp ==0xf0,y_temp==0xffffffc4"), 1);
}

TEST(OpticalAxis, ANewRecordIsReadAgainAndBackedUpAgain)
{
    const Board board = opticsCamera(1);
    board.boot();
    ASSERT_EQ(storeTheRecord(0), 1);
    int16_t x = 0;
    int16_t y = 0;
    ASSERT_EQ(KEL_getMutiOpticalApp(0, &x, &y, 0), 0);

    // The resolution is not set again: the channel keeps 1920 x 1080 from the first store, as the
    // backup's words show. The store must also drop the cached record, or the next read would
    // still give 40 instead of 4036.
    ASSERT_EQ(KEL_setMutiOpticalAxis(0, 900, 600, 0), 1);
    ASSERT_EQ(KEL_getMutiOpticalApp(0, &x, &y, 0), 0);
    EXPECT_EQ(x, 4036);
    EXPECT_EQ(text(board.readFile("/mnt/backup/3A/Lightcenter_config.bin")), words({0, 900, 600, 1920, 1080, 4500}));
    // Both reads follow a new record, so neither may find its backup already done.
    EXPECT_EQ(board.logged("already bakeup"), 0);
}

TEST(OpticalAxis, AChannelsEepromThatCannotBeReadFailsTheReadAfterItsPause)
{
    const Board board = opticsCamera(2);
    board.run([&] {
        ASSERT_EQ(storeTheRecord(1), 1);
        // Replaced only after the store, because the same program also writes the record and would
        // have failed there.
        addStorageProgram(board, kMultiEepromProgram, Program::Killed);
        int16_t x = 0;
        int16_t y = 0;
        const Stopwatch watch;
        EXPECT_EQ(KEL_getMutiOpticalAxis(1, &x, &y, 0), -1);
        EXPECT_THAT(watch.elapsedMs(), AboutMs(1000)) << "one pause, for the failed run";
        EXPECT_EQ(board.logged("run_sys(/var/tmp/multEepromProc read /var/tmp/1 1 0) failed"), 1);
        EXPECT_EQ(board.logged("ERROR  (KEL_lightCenterRead|"), 2);
        EXPECT_EQ(board.logged("KEL_lightCenterRead step 2 Failed: Failed to read eeprom"), 1);
        EXPECT_EQ(board.logged("KEL_lightCenterRead error! chn 1"), 1);
        EXPECT_FALSE(board.exists("/var/Lightcenter_config_1.bin")) << "no working copy comes of it";
        EXPECT_NE(KEL_getLightCenterAvailable(1), 0);
    });
}
