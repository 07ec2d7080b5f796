// The pan-tilt head's geometry: steps and angles at their edges, and the step offsets that centre a point of the
// picture, with and without the lens's calibration table.
#include "tests/test.h"

#include <kel/ptz_geometry.h>

#include <cstring>

namespace {

// PTZ_algInit() reads both files, so a test has to write them before it loads. Without the first
// the load fails; without the second it succeeds and shifts go uncorrected.
constexpr const char* kConfig = "/var/tmp/ptz_cfg.bin";
constexpr const char* kCalibration = "/var/tmp/ptz_cal.bin";

// Copies the double's bytes as they lie in memory, so the record has the host's byte order. The
// same record comes back, which lets a call stand inside a comparison.
Record& f64(Record& record, size_t offset, double value)
{
    return record.put(offset, bytesAt(&value, sizeof value));
}

// The steps at the two ends of each axis. Their difference sets the scale and its sign the
// direction: panAt360 below panAt0 makes a head whose steps fall while the angle grows.
struct Head {
    uint32_t panAt0, panAt360, tiltAt0, tiltAt90;
};

/// A 4 mm lens over a 1920 × 1080 sensor of 3 µm pixels, in millimetres, with 25 user presets and marked spare bytes.
Record config(Head head)
{
    // The load needs all 128 bytes; a file of 127 is refused. The text in the spare bytes lets the
    // comparison of the whole record show that those come back as well.
    Record record{128};
    f64(record, 0, 4.0);
    f64(record, 8, 0.003);
    f64(record, 16, 0.003);
    record.u32(24, 1920).u32(28, 1080);
    record.u32(32, head.panAt0).u32(36, head.panAt360).u32(40, head.tiltAt0).u32(44, head.tiltAt90);
    record.u32(48, 25).text(100, "spare");
    return record;
}

/// One step a tenth of a degree on either axis.
constexpr Head kCoarse{1000, 4600, 500, 1400};
/// 64000 steps a turn, pan counted the other way.
constexpr Head kFine{100000, 100000 - 64000, 20000, 36000};

/// Radii 0 to 3 mm, the distortion growing to -12 %.
Bytes calibration(std::vector<std::pair<double, double>> entries, uint32_t count = 0)
{
    // A count word, then three doubles an entry, packed without padding: the five entries of kLens
    // make 4 + 24 × 5 = 124 bytes.
    Record record{4 + 24 * entries.size()};
    // A count other than 0 goes into the file in place of the true number, for files that promise
    // more than they hold. As 0 means the true number, a file that says 0 comes from an empty
    // list.
    record.u32(0, count ? count : uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        // Radius and distortion are the second and third double of an entry. The 99.0 before them
        // must not be taken for a radius, since a table whose first radius is not 0 is refused.
        f64(record, 4 + 24 * i, 99.0);
        f64(record, 12 + 24 * i, entries[i].first);
        f64(record, 20 + 24 * i, entries[i].second);
    }
    return record;
}

// Pairs of radius in millimetres and distortion in percent. A usable table starts at radius 0 and
// its radii grow strictly. The picture's corner lies at 3.3 mm (2.88 across, 1.62 up), so it falls
// outside this one.
const std::vector<std::pair<double, double>> kLens{{0.0, 0.0}, {0.75, -1.0}, {1.5, -3.5}, {2.25, -7.0}, {3.0, -12.0}};

// Leaves the board without a calibration file; a test that wants the correction adds the file
// before PTZ_algInit().
Board headWith(Head head)
{
    const Board board = Board::ipCamera();
    board.writeFile(kConfig, config(head));
    return board;
}

// Shifts count 8192 to the picture's width or height. So h = -2000 is 2000 / 8192 × 5.76 mm =
// 1.406 mm on the sensor, which a 4 mm lens sees at 19.37 degrees. At 64000 steps a turn that
// makes 3443 steps, positive because kFine counts pan downwards.
struct Shift {
    int32_t h, v;
    uint32_t tiltStep;
    int32_t pan, tilt;
};

// A failed ASSERT in here ends only this helper, so the remaining cases are skipped but the
// calling test goes on.
void expectShifts(const std::vector<Shift>& cases)
{
    for (const Shift& shift : cases) {
        SCOPED_TRACE(testing::Message() << shift.h << ", " << shift.v << " at tilt step " << shift.tiltStep);
        // Starts from 7 so that a call which returns 0 without writing does not pass for one that
        // found no shift.
        int32_t pan = 7, tilt = 7;
        // The pan step is an arbitrary number: turning about the vertical axis is the same from
        // any pan position, so the expected offsets depend on the shift and the tilt step alone.
        ASSERT_EQ(PTZ_algConvShift(shift.h, shift.v, 0xDEAD, shift.tiltStep, &pan, &tilt), 0);
        EXPECT_EQ(pan, shift.pan);
        EXPECT_EQ(tilt, shift.tilt);
    }
}

// The expected steps below were computed outside the library, with a short Python script that applies the formulas
// (sensor position, Catmull-Rom distortion, the ray rotated by the current tilt) in double precision to the kFine
// head and the kLens table. Tilt steps 4000, 12000, 20000, 25000, 34000 and 36000 are -90, -45, 0, 28.125, 78.75 and
// 90 degrees.
const std::vector<Shift> kUncorrected{
    {0, 0, 20000, 0, 0},
    {0, 0, 36000, 0, 0},
    {0, 0, 4000, 0, 0},
    {0, 0, 12000, 0, 0},
    {1000, -500, 25000, -1953, -575},
    {-2000, 1500, 20000, 3443, 1416},
    {4096, 4096, 12000, -6387, 4635},
    {-3000, -4000, 34000, 7489, -5292},
};
// (1000, -500) lies in the first interval, (-2000, 1500) in a middle one, (-3000, -4000) in the last; (4096, 4096) is
// beyond the table's last radius, and takes its distortion as it stands.
const std::vector<Shift> kCorrected{
    {0, 0, 20000, 0, 0},
    {0, 0, 36000, 0, 0},
    {0, 0, 4000, 0, 0},
    {0, 0, 12000, 0, 0},
    {1000, -500, 25000, -1971, -581},
    {-2000, 1500, 20000, 3562, 1462},
    {4096, 4096, 12000, -6825, 5127},
    {-3000, -4000, 34000, 7659, -5771},
};

} // namespace

TEST(PtzGeometry, StepsAndAnglesAtTheirEdges)
{
    const Board board = headWith(kCoarse);
    board.boot();
    ASSERT_EQ(PTZ_algInit(), 0);

    // Angles are in tenths of a degree. With kCoarse a step is one tenth, so the expected values
    // are plain differences from 1000 and 500: tilt step 2310 is 1810 tenths, brought into the
    // range around zero as 1810 - 3600 = -1790.
    struct Angles {
        uint32_t pan, tilt;
        int32_t panAngle, tiltAngle;
    };
    for (const Angles& c : std::vector<Angles>{
             {4600, 500, 3600, 0},        // a full turn stays 3600
             {4601, 2310, 1, -1790},      // one step more; a tilt of 181 degrees
             {999, 100, 3599, -400},      // below the origins
             {0, 0xFFFFFFFF, 2600, -501}, // steps that wrap around as unsigned words
             {8200, 4100, 0, 0},          // two turns
         }) {
        SCOPED_TRACE(testing::Message() << c.pan << ", " << c.tilt);
        int32_t pan = 0, tilt = 0;
        ASSERT_EQ(PTZ_algStep2Angle(c.pan, c.tilt, &pan, &tilt), 0);
        EXPECT_EQ(pan, c.panAngle);
        EXPECT_EQ(tilt, c.tiltAngle);
    }

    // The way back brings the angles into range first: 1900 becomes -1700, and -7210 becomes 3590
    // after whole turns are added. Here 3600 does become 0, although a step a full turn from the
    // origin reads as 3600. A tilt step below 0 is expected as the wrapped unsigned word.
    struct Steps {
        int32_t h, v;
        uint32_t pan, tilt;
    };
    for (const Steps& c : std::vector<Steps>{
             {-10, 1900, 4590, 500U - 1700}, // pan 3590, tilt -1700
             {3600, -1800, 1000, 2300},      // pan 0; -1800 is 1800
             {-7210, 1801, 4590, 500U - 1799},
         }) {
        SCOPED_TRACE(testing::Message() << c.h << ", " << c.v);
        uint32_t pan = 0, tilt = 0;
        ASSERT_EQ(PTZ_algAngle2Step(c.h, c.v, &pan, &tilt), 0);
        EXPECT_EQ(pan, c.pan);
        EXPECT_EQ(tilt, c.tilt);
    }
    // The log shows the angles as the caller gave them, before they are brought into range.
    EXPECT_EQ(board.logged("[libkel] Input: hAngle=-10, vAngle=1900\n"), 1);

    // 9 is neither of the two possible answers, so both words must have been written.
    uint32_t panReverse = 9, tiltReverse = 9;
    ASSERT_EQ(PTZ_algGetReverse(&panReverse, &tiltReverse), 0);
    EXPECT_EQ(panReverse, 0U);
    EXPECT_EQ(tiltReverse, 0U);
}

TEST(PtzGeometry, AReversedAxisCountsTheOtherWay)
{
    // Pan runs from 5000 down to 1400, so 90 degrees are 5000 - 900 = 4100 and one step above the
    // origin is 3599 tenths. Tilt keeps counting upwards, which shows that each axis has its own
    // direction.
    const Board board = headWith({5000, 1400, 500, 1400});
    board.boot();
    ASSERT_EQ(PTZ_algInit(), 0);

    uint32_t panReverse = 9, tiltReverse = 9;
    ASSERT_EQ(PTZ_algGetReverse(&panReverse, &tiltReverse), 0);
    EXPECT_EQ(panReverse, 1U);
    EXPECT_EQ(tiltReverse, 0U);
    int32_t pan = 0, tilt = 0;
    ASSERT_EQ(PTZ_algStep2Angle(1400, 500, &pan, &tilt), 0);
    EXPECT_EQ(pan, 3600);
    ASSERT_EQ(PTZ_algStep2Angle(5001, 500, &pan, &tilt), 0);
    EXPECT_EQ(pan, 3599);
    uint32_t panStep = 0, tiltStep = 0;
    ASSERT_EQ(PTZ_algAngle2Step(900, 450, &panStep, &tiltStep), 0);
    EXPECT_EQ(panStep, 4100U);
    EXPECT_EQ(tiltStep, 950U);
}

TEST(PtzGeometry, ShiftsWithoutACalibrationTable)
{
    const Board board = headWith(kFine);
    board.boot();
    ASSERT_EQ(PTZ_algInit(), 0);
    // A missing table is a warning and not an error, as a head can work without one.
    EXPECT_EQ(board.logged("[libkel] WARN  : PTZ Alg: failed to open calibration file!\n"), 1);

    expectShifts(kUncorrected);
    // Each conversion reports the missing table and the focal length it used, hence one line for
    // each case, centre points included.
    EXPECT_EQ(board.logged("[libkel] PTZ Alg: No distortion calibration data!\n"), int(kUncorrected.size()));
    EXPECT_EQ(board.logged("[libkel] hShift = 1000, vShift = -500\n"), 1);
    EXPECT_EQ(board.logged("[libkel] r = 4.000000\n"), int(kUncorrected.size()));
}

TEST(PtzGeometry, ShiftsCorrectedByTheCalibrationTable)
{
    const Board board = headWith(kFine);
    board.writeFile(kCalibration, calibration(kLens));
    board.boot();
    ASSERT_EQ(PTZ_algInit(), 0);
    EXPECT_EQ(board.logged("[libkel] PTZ Alg: calibration table is set\n"), 1);

    // A negative distortion means that the lens draws a point nearer to the centre than it
    // belongs, so the correction divides by 1 + distortion / 100. At about -3.6 % the 1.406 mm of
    // h = -2000 become 1.459 mm, and 3443 steps become 3562.
    expectShifts(kCorrected);
    EXPECT_EQ(board.logged("No distortion calibration data"), 0);
    // The four cases with a shift of 0, 0. Their radius is 0, and the corrected position has to
    // stay exactly 0 there.
    EXPECT_EQ(board.logged("[libkel] Disto: h[0.000000 --> 0.000000] v[0.000000 --> 0.000000]\n"), 4);

    // The focal length that the lens reports takes the file's place (computed as above, with 8 mm).
    ASSERT_EQ(PTZ_algSetFocalLength(8.0F), 0);
    // Twice the focal length roughly halves the offsets, -1971 to -1008 in pan. The table that was
    // loaded stays in use.
    expectShifts({{1000, -500, 25000, -1008, -274}});
    EXPECT_EQ(board.logged("[libkel] r = 8.000000\n"), 1);
}

TEST(PtzGeometry, ABadCalibrationFileLeavesTheHeadWorkingUncorrected)
{
    // A bad table costs only the correction: the load still returns 0, but logs an error where a
    // missing file gets a warning.
    struct Case {
        const char* what;
        Bytes file;
        const char* error;
    };
    // Promises 7 entries, 172 bytes, in a file that holds 5 in 124.
    auto shortTable = calibration(kLens, 7);
    // A count that cannot be used gives the message with "size"; entries that are missing or out
    // of order give the other. Neither text contains the other, so a case cannot pass on the wrong
    // message. Equal radii are refused like descending ones, as an interval without width has
    // nothing to interpolate over.
    const std::vector<Case> cases{
        {"count 1", calibration({{0.0, 0.0}}), "PTZ Alg: invalid cal table size!"},
        {"count 0", calibration({}), "PTZ Alg: invalid cal table size!"},
        {"short count", hex("05 00"), "PTZ Alg: invalid cal table size!"},
        // 0x0AAAAAAB entries of 24 bytes are 8 bytes once the product wraps at 32 bits.
        {"wrapping count", calibration(kLens, 0x0AAAAAAB), "PTZ Alg: invalid cal table size!"},
        {"entries missing", shortTable, "PTZ Alg: invalid cal table!"},
        {"first radius 0.5", calibration({{0.5, 0.0}, {1.0, -1.0}, {2.0, -3.0}}), "PTZ Alg: invalid cal table!"},
        {"radii descending", calibration({{0.0, 0.0}, {2.0, -1.0}, {1.0, -3.0}}), "PTZ Alg: invalid cal table!"},
        {"radius repeated", calibration({{0.0, 0.0}, {1.0, -1.0}, {1.0, -3.0}}), "PTZ Alg: invalid cal table!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Board board = headWith(kFine);
        board.writeFile(kCalibration, c.file);
        // The ASSERT inside leaves only the lambda, so it is the lambda's own expectations that
        // report a failed load.
        EXPECT_EQ(board.run([&] {
            ASSERT_EQ(PTZ_algInit(), 0);
            EXPECT_EQ(board.logged("[libkel] ERROR  (PTZ_algInit|"), 1);
            EXPECT_EQ(board.logged(c.error), 1);
            EXPECT_EQ(board.logged("calibration table is set"), 0);
            EXPECT_EQ(board.logged("[libkel] PTZ Alg: initialized!\n"), 1);
            // Results equal to those without a file show that nothing of the refused table is
            // used, even where its first entries were good.
            expectShifts(kUncorrected);
            EXPECT_EQ(board.logged("No distortion calibration data!"), int(kUncorrected.size()));
        }),
                  Ending::Finished);
    }
}

TEST(PtzGeometry, ConfigurationAndFocalLength)
{
    const Board board = headWith(kFine);
    board.boot();
    ASSERT_EQ(PTZ_algInit(), 0);
    EXPECT_EQ(board.logged("[libkel] PTZ Alg: Config is set\n"), 1);

    uint32_t presets = 0;
    ASSERT_EQ(PTZ_algGetCfg(PTZ_ALG_CFG_PRESET_COUNT, &presets), 0);
    EXPECT_EQ(presets, 25U);
    // This item fills all 128 bytes, where the preset count above writes a single word, so the
    // caller's buffer must suit the item.
    Bytes whole(128);
    ASSERT_EQ(PTZ_algGetCfg(PTZ_ALG_CFG_WHOLE, whole.data()), 0);
    EXPECT_EQ(whole, config(kFine));

    ASSERT_EQ(PTZ_algSetFocalLength(6.5F), 0);
    ASSERT_EQ(PTZ_algGetCfg(PTZ_ALG_CFG_WHOLE, whole.data()), 0);
    Record expected = config(kFine);
    // Only the first double changes. The setter takes a float and the record holds a double; 6.5
    // is exact in both, so the bytes can be compared.
    EXPECT_EQ(whole, f64(expected, 0, 6.5));

    for (const uint32_t item : {0U, 3U}) {
        // The fill shows that a refused item writes nothing into the caller's buffer.
        Bytes untouched(128, 0xEE);
        EXPECT_EQ(PTZ_algGetCfg(item, untouched.data()), -1);
        EXPECT_THAT(untouched, Each(0xEE));
    }
    EXPECT_THAT(board.log(), Contains(HasSubstr("[libkel] WARN  (PTZ_algGetCfg|")));
    EXPECT_EQ(board.logged("): Invalid cfg item!\n"), 2);
}

TEST(PtzGeometry, AFocalLengthNotAbove0ShiftsNothing)
{
    const Board board = headWith(kFine);
    board.boot();
    ASSERT_EQ(PTZ_algInit(), 0);
    // The setter accepts all three, and it is the conversion that refuses them. NaN is in the list
    // because it compares false with everything: a test for "0 or less" would let it through.
    for (const float focalLength : {0.0F, -4.0F, __builtin_nanf("")}) {
        SCOPED_TRACE(focalLength);
        ASSERT_EQ(PTZ_algSetFocalLength(focalLength), 0);
        int32_t pan = 7, tilt = 7;
        EXPECT_EQ(PTZ_algConvShift(1000, -500, 0, 25000, &pan, &tilt), -1);
        EXPECT_EQ(pan, 7);
        EXPECT_EQ(tilt, 7);
    }
    // A good focal length is enough to recover, without loading the files again.
    ASSERT_EQ(PTZ_algSetFocalLength(4.0F), 0);
    expectShifts(kUncorrected);
}

TEST(PtzGeometry, EqualEndStepsLoadButDoNotConvert)
{
    // One head has no pan range and the other no tilt range. With 0 steps between the ends there
    // is no scale to divide by, and a single such axis is enough to refuse every conversion, for
    // both axes.
    for (const Head head : {Head{1000, 1000, 500, 1400}, Head{1000, 4600, 500, 500}}) {
        const Board board = headWith(head);
        EXPECT_EQ(board.run([&] {
            ASSERT_EQ(PTZ_algInit(), 0);
            int32_t angles[2] = {7, 7};
            uint32_t steps[2] = {7, 7};
            EXPECT_EQ(PTZ_algStep2Angle(1200, 600, &angles[0], &angles[1]), -1);
            EXPECT_EQ(PTZ_algAngle2Step(100, 100, &steps[0], &steps[1]), -1);
            EXPECT_EQ(PTZ_algConvShift(1000, 1000, 0, 600, &angles[0], &angles[1]), -1);
            EXPECT_THAT(angles, Each(7));
            EXPECT_THAT(steps, Each(7U));
            uint32_t presets = 0;
            // The load itself succeeded, so the rest of the configuration can still be read.
            EXPECT_EQ(PTZ_algGetCfg(PTZ_ALG_CFG_PRESET_COUNT, &presets), 0);
            EXPECT_EQ(presets, 25U);
        }),
                  Ending::Finished);
    }
}

TEST(PtzGeometry, NothingWorksUntilLoadedOrOnceUnloaded)
{
    // Every call but loading, unloading and the focal length.
    auto expectUnavailable = [](const Board& board, int times) {
        int32_t angles[2] = {7, 7};
        uint32_t words[2] = {7, 7};
        EXPECT_EQ(PTZ_algStep2Angle(1200, 600, &angles[0], &angles[1]), -1);
        EXPECT_EQ(PTZ_algAngle2Step(100, 100, &words[0], &words[1]), -1);
        EXPECT_EQ(PTZ_algConvShift(0, 0, 0, 600, &angles[0], &angles[1]), -1);
        EXPECT_EQ(PTZ_algGetReverse(&words[0], &words[1]), -1);
        EXPECT_EQ(PTZ_algGetCfg(PTZ_ALG_CFG_PRESET_COUNT, &words[0]), -1);
        EXPECT_THAT(angles, Each(7));
        EXPECT_THAT(words, Each(7U));
        // The log keeps growing, so the counts are totals: five refused calls for each use of this
        // check so far. The uses must therefore pass 1, 2, 3 and so on, in order.
        EXPECT_EQ(board.logged("): PTZ Alg: not available!\n"), 5 * times);
        EXPECT_EQ(board.logged("[libkel] ERROR  (PTZ_algConvShift|"), times);
    };

    const Board board = Board::ipCamera();
    // One byte short of a whole configuration.
    board.writeFile(kConfig, slice(config(kCoarse), 0, 127));
    board.boot();
    EXPECT_EQ(PTZ_algExit(), 0);
    // The focal length can be set with nothing loaded, but that does not make the geometry
    // available.
    EXPECT_EQ(PTZ_algSetFocalLength(4.0F), 0);
    expectUnavailable(board, 1);

    EXPECT_EQ(PTZ_algInit(), -1);
    EXPECT_EQ(board.logged("): PTZ Alg: failed to read config file!\n"), 1);
    expectUnavailable(board, 2);

    board.remove(kConfig);
    EXPECT_EQ(PTZ_algInit(), -1);
    EXPECT_EQ(board.logged("): PTZ Alg: failed to open config file!\n"), 1);
    expectUnavailable(board, 3);

    board.writeFile(kConfig, config(kCoarse));
    board.writeFile(kCalibration, calibration(kLens));
    ASSERT_EQ(PTZ_algInit(), 0);
    int32_t pan = 0, tilt = 0;
    // The failed loads before this one leave nothing that hinders a good one: step 4601 is again
    // one tenth past a full turn.
    ASSERT_EQ(PTZ_algStep2Angle(4601, 500, &pan, &tilt), 0);
    EXPECT_EQ(pan, 1);
    EXPECT_EQ(PTZ_algExit(), 0);
    expectUnavailable(board, 4);
    // Loading again takes the files afresh, and unloading twice is harmless.
    ASSERT_EQ(PTZ_algInit(), 0);
    ASSERT_EQ(PTZ_algInit(), 0);
    EXPECT_EQ(PTZ_algExit(), 0);
    EXPECT_EQ(PTZ_algExit(), 0);
}
