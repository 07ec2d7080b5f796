/*
 * Boots simulated one-chip and two-chip cameras whose drivers return noise, and compares the
 * records that the library builds with what the drivers gave. Records are read by offset, and
 * their blocks are followed through 32-bit pointers. For the video records, driver contents,
 * channel maps and refusals are set before boot, so that they are in place when the records are
 * built. The two-chip tests show which bytes cross from chip 1 to the master and where they lie in
 * the message. The faceboard getters ask the driver at each call, so there the answers also change
 * after boot.
 */
#include "tests/test.h"

#include "sim/core/video_config.h"

#include <kel/adapter.h>
#include <kel/boot_env.h>
#include <kel/video_config.h>

#include <algorithm>
#include <cstring>

namespace {

// Third value of a channel map entry: 41 for the channels of chip 1, in that chip's own map too,
// and 40 for those of the first chip.
constexpr uint32_t kSlaveSoc = 41;

// The library's records are read by offset, as the driver and the other chip see them.
uint32_t wordOf(const void* record, size_t word)
{
    return u32At(bytesAt(record, 4 * (word + 1)), 4 * word);
}

const uint8_t* pointerOf(const void* record, size_t word)
{
    // A record keeps an address in a single 32-bit word, so this works only while the library's
    // blocks lie below 4 GiB.
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(wordOf(record, word)));
}

Bytes blockOf(const void* record, size_t word, size_t size)
{
    // A null pointer gives an empty result instead of a read, so a block that was never attached
    // fails the comparison with its expected bytes.
    const uint8_t* block = pointerOf(record, word);
    return block ? bytesAt(block, size) : Bytes{};
}

/// The splice entries of format `entry` of table `table` (word 1 or 2).
Bytes splicesOf(const VinCfg* cfg, size_t table, size_t entry, size_t size)
{
    return blockOf(pointerOf(cfg, table) + 128 * entry, 15, size);
}

/// A record's bytes with the words that hold the library's pointers set to 0.
Bytes withoutPointers(Bytes bytes, std::initializer_list<size_t> words)
{
    for (const size_t word : words)
        memset(bytes.data() + 4 * word, 0, 4);
    return bytes;
}

Bytes formatsWithoutPointers(const uint8_t* table)
{
    // A table has 32 entries of 128 bytes. Word 15 of an entry, at byte 60, points to its splice
    // array, so it is blanked on both sides before tables are compared.
    Bytes bytes = bytesAt(table, 4096);
    for (size_t entry = 0; entry < 32; ++entry)
        memset(bytes.data() + 128 * entry + 60, 0, 4);
    return bytes;
}

VinCfg* inputRecord(unsigned channel)
{
    VinCfg* cfg = nullptr;
    // ASSERT macros need a function that returns void, so a failed lookup is recorded here and the
    // test goes on.
    EXPECT_EQ(KEL_videoGetConfigByChn(channel, &cfg), 0) << channel;
    return cfg;
}

/// Irregular bytes everywhere, as a driver that fills every field.
VideoConfig::Input& fillWithNoise(VideoConfig::Input& input, uint32_t seed)
{
    // Seeds from seed to seed + 10 are used up, so two calls need seeds further apart than that to
    // differ throughout. The noise also lands in the format count, byte 34 of the caps, and in the
    // splice count, byte 35 of a format entry, so a test that depends on them sets them after this
    // call.
    input.words = Record{128};
    input.words.put(0, noise(128, seed));
    input.caps.put(0, noise(128, seed + 1));
    input.formats[0].put(0, noise(4096, seed + 2));
    input.formats[1].put(0, noise(4096, seed + 3));
    input.capsEx.put(0, noise(1024, seed + 4));
    input.fishEye.put(0, noise(128, seed + 5));
    input.conflicts.put(0, noise(32, seed + 6));
    input.dynamicCaps.put(0, noise(1024, seed + 7));
    input.lighting.put(0, noise(64, seed + 8));
    input.lighting16.put(0, noise(16, seed + 9));
    input.lighting32.put(0, noise(32, seed + 10));
    return input;
}

} // namespace

TEST(BoardConfig, ReadsEachLocalChannelWithItsBlocksAndSplices)
{
    const Board board = Board::ipCamera();
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 0, 40, 1, 2}});
    VideoConfig::Input& first = fillWithNoise(board.part<VideoConfig>().input(0), 10);
    // With two formats in a table, entries 0 and 1 count. Entry 1 of the second table announces 3
    // splices, which need an array of 3 * 128 = 384 bytes.
    first.caps.u8(34, 2);
    first.formats[0].u8(35, 0).u8(128 + 35, 0);
    first.formats[1].u8(128 + 35, 3).u8(35, 0).u8(5 * 128 + 35, 7); // entry 5 lies beyond the count
    first.splices[{1, 1}] = noise(384, 99);
    fillWithNoise(board.part<VideoConfig>().input(1), 30).caps.u8(34, 0);
    board.boot();

    const VinCfg* cfg = inputRecord(0);
    const VideoConfig::Input& driver = board.part<VideoConfig>().input(0);
    // Words 0 to 3, 9 and 11 to 13 are left out because they hold pointers, which are followed
    // below.
    for (const size_t word : {4, 5, 6, 7, 8, 10, 14, 15, 16, 17, 18, 31})
        EXPECT_EQ(wordOf(cfg, word), u32At(driver.words, 4 * word)) << word;
    EXPECT_EQ(blockOf(cfg, 0, 128), driver.caps);
    EXPECT_EQ(formatsWithoutPointers(pointerOf(cfg, 1)), formatsWithoutPointers(driver.formats[0].data()));
    EXPECT_EQ(formatsWithoutPointers(pointerOf(cfg, 2)), formatsWithoutPointers(driver.formats[1].data()));
    EXPECT_EQ(blockOf(cfg, 3, 1024), driver.capsEx);
    EXPECT_EQ(blockOf(cfg, 9, 128), driver.fishEye);
    EXPECT_EQ(blockOf(cfg, 11, 32), driver.conflicts);
    EXPECT_EQ(blockOf(cfg, 12, 1024), driver.dynamicCaps);
    EXPECT_EQ(withoutPointers(blockOf(cfg, 13, 64), {11, 13}), withoutPointers(driver.lighting, {11, 13}));
    EXPECT_EQ(blockOf(pointerOf(cfg, 13), 11, 16), driver.lighting16);
    EXPECT_EQ(blockOf(pointerOf(cfg, 13), 13, 32), driver.lighting32);

    // Only the format with splices has an array, and the driver has filled it.
    EXPECT_EQ(splicesOf(cfg, 2, 1, 384), noise(384, 99));
    for (const auto& [table, entry] : {std::pair{1, 0}, {1, 1}, {2, 0}, {2, 5}})
        EXPECT_EQ(wordOf(pointerOf(cfg, table) + 128 * entry, 15), 0U) << table << " " << entry;
    const std::vector<Bytes> spliceRequests = board.node(kHwidNode).calls(0xc0044805);
    ASSERT_EQ(spliceRequests.size(), 2U);
    // The request holds the channel and then 32 array addresses for each of the two tables. Entry
    // 1 of the second table is at 4 + 128 + 4 = 136. Channel 1 has no splices, yet its request is
    // still sent, without an address.
    Record expected{292};
    expected.u32(4 + 128 + 4, wordOf(pointerOf(cfg, 2) + 128, 15));
    EXPECT_EQ(spliceRequests[0], expected);
    EXPECT_EQ(spliceRequests[1], Record{292}.u32(0, 1));

    const VinCfg* second = inputRecord(1);
    // This request is sent for channel 1 and not for channel 0; it carries the channel and the
    // address of its record.
    EXPECT_EQ(board.node(kHwidNode).calls(0xc0044804),
              std::vector<Bytes>{words({1, static_cast<uint32_t>(uintptr_t(second))})});
    EXPECT_EQ(blockOf(second, 0, 128), board.part<VideoConfig>().input(1).caps);
    EXPECT_THAT(board.node(kHwidNode).calls(0xc0044803), IsEmpty()) << "without the override file";
    EXPECT_EQ(board.logged("Vin has 2 Cfg(s)"), 1);
}

// The driver claims 200 formats where a table has room for 32. The count has to be cut before the
// tables are walked, and the record shows the cut count, so a caller that loops up to it stays
// inside the table. Both full tables give 2 * 32 = 64 addresses in one request.
TEST(BoardConfig, WalksNoMoreThanTheTablesHold)
{
    const Board board = Board::ipCamera();
    VideoConfig::Input& driver = board.part<VideoConfig>().input(0);
    driver.caps.u8(34, 200);
    for (Record& table : driver.formats) {
        for (size_t entry = 0; entry < 32; ++entry)
            table.u8(128 * entry + 35, 1);
    }
    board.boot();

    EXPECT_EQ(blockOf(inputRecord(0), 0, 128)[34], 32);
    const std::vector<Bytes> requests = board.node(kHwidNode).calls(0xc0044805);
    ASSERT_EQ(requests.size(), 1U);
    for (size_t slot = 0; slot < 64; ++slot)
        EXPECT_NE(u32At(requests[0], 4 + 4 * slot), 0U) << slot;
}

TEST(BoardConfig, TakesTheOverrideFilesValuesAsDecimalFractions)
{
    const Board board = Board::ipCamera();
    // With this file present the library asks the driver for overrides; the numbers come from the
    // driver's record set below.
    board.writeFile("/var/custom/kemConfig/Videoin_CFG.xml", "");
    // The format count does not limit the overrides: entries 2 and 31 change although the count is
    // 1.
    board.part<VideoConfig>().input(0).caps.u8(34, 1);
    // An override is a pair of words, the integer part and the decimal digits: 3 and 125 give
    // 3.125, and 2 and 5 give 2.5. The digits carry no scale, so a zero right after the point, as
    // in 2.05, cannot be expressed.
    const struct {
        size_t at;
        uint32_t integer;
        uint32_t digits;
        size_t word;
        size_t offset;
        float value;
    } cases[] = {
        {0, 3, 125, 0, 88, 3.125F},                   // the capability block
        {8 + 8 * 2, 7, 0, 1, 128 * 2 + 24, 7.0F},     // first table, frame rate of entry 2
        {264 + 8 * 31, 2, 5, 1, 128 * 31 + 28, 2.5F}, // first table, second rate of entry 31
        {520, 2, 25, 2, 24, 2.25F},                   // second table, entry 0
        {776 + 8, 0, 1, 2, 128 + 28, 0.1F},
        {1032 + 8 * 15, 10, 0, 12, 64 * 15 + 12, 10.0F}, // the rules
        {1160, 1, 999, 12, 16, 1.999F},
    };
    // One pair for the caps comes first, then runs of 32 pairs at 8, 264, 520 and 776, then runs
    // of 16 at 1032 and 1160, which end at 1160 + 16 * 8 = 1288.
    Record overrides{1288};
    for (const auto& example : cases)
        overrides.u32(example.at, example.integer).u32(example.at + 4, example.digits);
    board.part<VideoConfig>().overrides = overrides;
    board.boot();

    const VinCfg* cfg = inputRecord(0);
    for (const auto& example : cases) {
        float value = 0;
        memcpy(&value, pointerOf(cfg, example.word) + example.offset, sizeof value);
        // The comparison is exact. 0.1 and 1.999 have no exact float, so the library must round to
        // the same value as the literal.
        EXPECT_EQ(value, example.value) << example.at;
    }
}

TEST(BoardConfig, AChannelThatFailsIsLoggedAndLeftEmpty)
{
    const Board board = Board::ipCamera();
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 0, 40, 1, 2}});
    // Refusing this request fails channel 0 alone; channel 1, which goes through 0xc0044804, still
    // gets its blocks.
    board.node(kHwidNode).refuse(0xc0044801);
    board.boot();

    // The lookup succeeds even for a failed channel, so a caller has to test the block pointers
    // and not just the return value.
    const VinCfg* failed = inputRecord(0);
    for (const size_t word : {0, 1, 2, 3, 9, 11, 12, 13})
        EXPECT_EQ(wordOf(failed, word), 0U) << word;
    EXPECT_EQ(board.logged("Init vinCfg[0] Failed"), 1);
    EXPECT_NE(pointerOf(inputRecord(1), 0), nullptr);

    VinCfg* cfg = nullptr;
    VoutCfg* vout = nullptr;
    EXPECT_EQ(KEL_videoGetConfigByChn(2, &cfg), -1);
    EXPECT_EQ(KEL_videoGetConfigByChn(0, nullptr), -1);
    EXPECT_EQ(KEL_getVoutConfigByChn(1, &vout), -1);
    EXPECT_EQ(KEL_configGetVinCfg(0, nullptr), -1);
    EXPECT_EQ(board.logged("para: id:2 err"), 1);
    EXPECT_EQ(board.logged("para: id:1 err nVoutCfgNum:1"), 1);
}

// Outputs are numbered by chip. From the slave come words 0 and 3 to 6 and the two blocks behind
// words 1 and 2; words 7 to 31 read 0 there, while the local output keeps the driver's values.
TEST(BoardConfig, ReadsTheOutputOfEachChip)
{
    const Board board = Board::twoChipCamera();
    for (const uint32_t chip : {0, 1}) {
        VideoConfig::Output& output = board.chip(chip).part<VideoConfig>().output;
        output.words.put(0, noise(128, 50 + chip));
        output.caps.put(0, noise(128, 60 + chip));
        output.modes.put(0, noise(2052, 70 + chip));
    }
    board.boot();

    for (const uint32_t chip : {0, 1}) {
        VoutCfg* cfg = nullptr;
        ASSERT_EQ(KEL_getVoutConfigByChn(chip, &cfg), 0);
        const VideoConfig::Output& driver = board.chip(chip).part<VideoConfig>().output;
        for (const size_t word : {0, 3, 4, 5, 6})
            EXPECT_EQ(wordOf(cfg, word), u32At(driver.words, 4 * word)) << chip << " " << word;
        for (size_t word = 7; word < 32; ++word)
            EXPECT_EQ(wordOf(cfg, word), chip == 0 ? u32At(driver.words, 4 * word) : 0U) << chip << " " << word;
        EXPECT_EQ(blockOf(cfg, 1, 128), driver.caps) << chip;
        EXPECT_EQ(blockOf(cfg, 2, 2052), driver.modes) << chip;
    }
    VoutCfg* first = nullptr;
    VoutCfg* byChip = nullptr;
    EXPECT_EQ(KEL_getVoutConfig(&first), 0);
    EXPECT_EQ(KEL_getVoutConfigByChn(0, &byChip), 0);
    // Both getters give the same record, so a change made through one pointer shows through the
    // other.
    EXPECT_EQ(first, byChip);
}

namespace {

/// Copies the bytes of a record that travel between chips: [offset, end) ranges.
Bytes travelled(ByteView from, std::initializer_list<std::pair<size_t, size_t>> ranges)
{
    Bytes bytes(from.size());
    for (const auto& [begin, end] : ranges)
        std::copy(from.begin() + begin, from.begin() + end, bytes.begin() + begin);
    return bytes;
}

} // namespace

TEST(BoardConfig, ASlavesChannelArrivesWithWhatTravelsAndZeroElsewhere)
{
    const Board board = Board::twoChipCamera();
    // The master asks for the channel by its number on the slave.
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 1, kSlaveSoc, 1, 2}});
    // In its own map the slave's channels are on chip 0, that is local, while the master's map
    // places channel 1 on chip 1.
    setChannelMap(board.chip(1), {{0, 0, kSlaveSoc, 0, 2}, {1, 0, kSlaveSoc, 1, 2}});
    VideoConfig::Input& slave = fillWithNoise(board.chip(1).part<VideoConfig>().input(1), 100);
    slave.caps.u8(34, 3);
    // At most ten splices of a format cross: 10 is the limit itself, 3 leaves room, and 12 has to
    // be cut.
    const uint8_t counts[] = {10, 3, 12};
    for (size_t table = 0; table < 2; ++table) {
        for (size_t entry = 0; entry < 3; ++entry) {
            slave.formats[table].u8(128 * entry + 35, counts[entry]);
            slave.splices[{table, entry}] = noise(128 * counts[entry], 200 + 3 * table + entry);
        }
    }
    board.boot();

    const VinCfg* cfg = inputRecord(1);
    for (const size_t word : {4, 5, 6, 7, 8, 10, 14, 15})
        EXPECT_EQ(wordOf(cfg, word), u32At(slave.words, 4 * word)) << word;
    // Words 16 to 18 and 31, which a local channel does fill, do not cross.
    for (size_t word = 16; word < 32; ++word)
        EXPECT_EQ(wordOf(cfg, word), 0U) << word;
    EXPECT_EQ(blockOf(cfg, 0, 128), slave.caps);
    EXPECT_EQ(blockOf(cfg, 3, 1024), slave.capsEx);
    EXPECT_EQ(blockOf(cfg, 9, 128), slave.fishEye);
    EXPECT_EQ(blockOf(cfg, 11, 32), slave.conflicts);
    EXPECT_EQ(blockOf(cfg, 12, 1024), slave.dynamicCaps);
    // The lighting block crosses up to its first pointer, word 11 at byte 44. The master still
    // attaches the blocks of 16 and 32 bytes, but they stay 0.
    EXPECT_EQ(withoutPointers(blockOf(cfg, 13, 64), {11, 13}), travelled(slave.lighting, {{0, 44}}));
    EXPECT_EQ(blockOf(pointerOf(cfg, 13), 11, 16), Bytes(16));
    EXPECT_EQ(blockOf(pointerOf(cfg, 13), 13, 32), Bytes(32));

    for (size_t table = 0; table < 2; ++table) {
        const uint8_t* formats = pointerOf(cfg, 1 + table);
        for (size_t entry = 0; entry < 32; ++entry) {
            Bytes expected(128);
            if (entry < 3) {
                // Byte 35 is kept out of the ranges because it can arrive changed, 12 splices
                // becoming 10. Entries past the format count must be 0 throughout.
                expected = travelled(slice(slave.formats[table], 128 * entry, 128), {{0, 35}, {40, 50}, {52, 60}});
                expected[35] = std::min<uint8_t>(counts[entry], 10);
            }
            EXPECT_EQ(withoutPointers(bytesAt(formats + 128 * entry, 128), {15}), expected) << table << " " << entry;
        }
        for (size_t entry = 0; entry < 3; ++entry) {
            const size_t size = 128 * std::min<size_t>(counts[entry], 10);
            Bytes expected = slice(slave.splices.at({table, entry}), 0, size);
            // The master's array has ten places whatever the count: with 3 splices, 384 bytes are
            // filled and the other 896 are 0.
            expected.resize(1280);
            EXPECT_EQ(splicesOf(cfg, 1 + table, entry, 1280), expected) << table << " " << entry;
        }
    }
}

namespace {

/// The offset of the first byte in which two runs of bytes differ, or their size when they are the same.
size_t firstDifference(ByteView actual, ByteView expected)
{
    // std::mismatch reads as many bytes of the second run as of the first, so both are held to the
    // shorter length.
    const size_t size = std::min(actual.size(), expected.size());
    const auto [at, unused] = std::mismatch(actual.begin(), actual.begin() + size, expected.begin());
    return actual.size() == expected.size() ? static_cast<size_t>(at - actual.begin()) : size;
}

/// Sends a request of the configuration module to chip 1 as the master does, and gives the payload of the reply.
Bytes askSlave(uint32_t command, ByteView payload)
{
    // The reply overwrites the payload in this buffer, so the caller has to pass a payload of the
    // size the reply will have. The first 32 bytes are the header's.
    Bytes message(32 + payload.size());
    const AdapterMsgHeader header{.nChipId = 1,
                                  .timeout = -1,
                                  .needReply = 1,
                                  .module = ADAPTER_MODULE_CONFIG,
                                  .command = command,
                                  .length = static_cast<uint32_t>(payload.size())};
    memcpy(message.data(), &header, sizeof header);
    std::ranges::copy(payload, message.begin() + 32);
    EXPECT_EQ(KEL_adapterMasterProc(reinterpret_cast<AdapterMsgHeader*>(message.data())), 0) << command;
    return slice(message, 32, payload.size());
}

// A run of bytes that stays in one piece but changes its place between the library's record and
// the message.
struct Moved {
    size_t from;
    size_t to;
    size_t size;
};

} // namespace

TEST(BoardConfig, ASlaveAnswersInTheFormThatTheMasterReads)
{
    const Board board = Board::twoChipCamera();
    VideoConfig::Input& slave = fillWithNoise(board.chip(1).part<VideoConfig>().input(0), 300);
    slave.caps.u8(34, 2);
    // Entry 2 lies beyond the count: neither it nor its splices travel.
    const uint8_t counts[2][3] = {{3, 0, 5}, {12, 1, 5}};
    for (size_t table = 0; table < 2; ++table) {
        for (size_t entry = 0; entry < 3; ++entry) {
            slave.formats[table].u8(128 * entry + 35, counts[table][entry]);
            slave.splices[{table, entry}] = noise(128 * counts[table][entry], 400 + 3 * table + entry);
        }
    }
    VideoConfig::Output& output = board.chip(1).part<VideoConfig>().output;
    output.words.put(0, noise(128, 500));
    output.caps.put(0, noise(128, 501));
    output.modes.put(0, noise(2052, 502));
    board.boot();

    // Capability block and format entry: from the record's offset to the payload's.
    constexpr Moved caps[] = {{0, 8, 12},    {12, 24, 4},    {16, 28, 4},   {20, 32, 16},  {36, 48, 4},  {40, 56, 10},
                              {50, 66, 2},   {52, 68, 2},    {54, 70, 2},   {56, 72, 2},   {58, 74, 2},  {60, 80, 4},
                              {64, 88, 4},   {68, 96, 4},    {72, 100, 4},  {76, 104, 12}, {88, 116, 4}, {92, 120, 4},
                              {96, 124, 16}, {112, 140, 12}, {124, 152, 2}, {126, 154, 2}};
    // An entry shrinks from 128 to 124 bytes. The splice count at byte 35 and the pointer at byte
    // 60 are left out; the counts travel in a list at the end of the message.
    constexpr Moved format[] = {{0, 0, 8},   {8, 8, 16},  {24, 24, 8}, {32, 32, 2},
                                {34, 34, 1}, {40, 36, 8}, {48, 44, 2}, {52, 48, 8}};
    // The caps start at 8, the two tables at 160 with 32 * 124 = 3968 bytes each, the other blocks
    // at 8096, the splices at 10380 with 32 * 1280 = 40960 bytes for a table, and the splice
    // counts at 92300. Bytes that are not set below must be 0 in the answer.
    Record expectedInput{92368};
    for (const Moved& field : caps)
        expectedInput.put(field.to, slice(slave.caps, field.from, field.size));
    for (size_t table = 0; table < 2; ++table) {
        for (size_t entry = 0; entry < 2; ++entry) {
            for (const Moved& field : format) {
                expectedInput.put(160 + 3968 * table + 124 * entry + field.to,
                                  slice(slave.formats[table], 128 * entry + field.from, field.size));
            }
            const uint8_t count = std::min<uint8_t>(counts[table][entry], 10);
            // An entry has a fixed place for ten splices, however many it uses. Entry 1 of the
            // second table starts at 10380 + 40960 + 1280 = 52620, and its count is at 92300 + 32
            // + 1 = 92333.
            expectedInput.put(10380 + 40960 * table + 1280 * entry,
                              slice(slave.splices.at({table, entry}), 0, 128 * count));
            expectedInput.u8(92300 + 32 * table + entry, count);
        }
    }
    // These pieces follow each other without gaps, from 8096 + 1024 = 9120 up to 10372 + 8 =
    // 10380, where the splices begin.
    expectedInput.put(8096, slave.capsEx).put(9120, slice(slave.words, 16, 20)).put(9140, slave.fishEye);
    expectedInput.put(9268, slice(slave.words, 40, 4)).put(9272, slave.conflicts).put(9304, slave.dynamicCaps);
    expectedInput.put(10328, slice(slave.lighting, 0, 44)).put(10372, slice(slave.words, 56, 8));
    const Bytes answer = askSlave(0, Record{92368});
    EXPECT_EQ(firstDifference(answer, expectedInput), expectedInput.size());

    // The sizes add up to 4 + 4 + 128 + 2052 + 16 = 2204. Words 1 and 2 are pointers and do not
    // travel.
    const Bytes expectedOutput =
        join({Bytes(4), slice(output.words, 0, 4), output.caps, output.modes, slice(output.words, 12, 16)});
    EXPECT_EQ(askSlave(1, Record{2204}), expectedOutput);
}

TEST(BoardConfig, ASlaveRefusesARecordItCouldNotBuildAndMessagesThatAreTooShort)
{
    const Board board = Board::twoChipCamera();
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 1, kSlaveSoc, 0, 2}});
    board.chip(1).node(kHwidNode).refuse(0xc0044801).refuse(0xc0044802);
    board.boot();

    EXPECT_EQ(wordOf(inputRecord(1), 0), 0U);
    VoutCfg* output = nullptr;
    ASSERT_EQ(KEL_getVoutConfigByChn(1, &output), 0);
    EXPECT_EQ(wordOf(output, 1), 0U);
    EXPECT_EQ(wordOf(output, 2), 0U);
    EXPECT_EQ(board.logged("Init vinCfg[1] Failed"), 1);
    EXPECT_EQ(board.logged("Init voutCfg[1] Failed"), 1);
    EXPECT_EQ(board.chip(1).logged("pSlave config is null!"), 2);

    struct {
        AdapterMsgHeader header{.nChipId = 1, .timeout = -1, .needReply = 1, .module = ADAPTER_MODULE_CONFIG};
        uint32_t words[8]{};
    } message;
    for (const uint32_t command : {0, 1, 2}) {
        // The reply comes back in the message itself, so the header is set anew for each command.
        // The 32 bytes announced are far below the 92368 and 2204 of commands 0 and 1.
        message.header.command = command;
        message.header.needReply = 1;
        message.header.isReply = 0;
        message.header.length = sizeof message.words;
        EXPECT_EQ(KEL_adapterMasterProc(&message.header), -1) << command;
    }
    EXPECT_EQ(board.chip(1).logged("ioctl xcc cmd:2 err"), 1);
    EXPECT_EQ(board.chip(1).logged("pSlave config is null!"), 2) << "a short message reached a record";
}

TEST(Faceboard, AdjustsTheDriversCapabilitiesToTheProductAndKeepsTheLastExtension)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setItem(19, 1); // a traffic camera, which has no iBeacon node
    const Bytes caps = Record{32}.put(0, noise(32, 7)).u8(29, 1);
    // The capabilities follow a leading word, 36 bytes in all. With the 96 bytes of the extension
    // they make up the 128-byte record.
    board.node(kMiscNode).answer(0xc0044d06, join({Bytes(4), caps}), 36).answer(0xc0044d46, noise(96, 8));
    board.boot();

    FaceboardCfg* driver = nullptr;
    ASSERT_EQ(KEL_getKEMFacebdCfg(&driver), 0);
    EXPECT_EQ(bytesAt(driver, 128), join({caps, noise(96, 8)}));

    FaceboardCfg* adjusted = nullptr;
    // With the extension refused, KEL_getFaceboardCfg still succeeds and keeps the 96 bytes read
    // earlier, while KEL_getKEMFacebdCfg returns -1. Both hand out the same record, so the
    // adjusted byte 29 also shows through the pointer obtained first.
    board.node(kMiscNode).refuse(0xc0044d46);
    ASSERT_EQ(KEL_getFaceboardCfg(&adjusted), 0);
    EXPECT_EQ(adjusted, driver);
    EXPECT_EQ(bytesAt(adjusted, 128), join({Record{32}.put(0, caps).u8(29, 0), noise(96, 8)}));
    EXPECT_EQ(KEL_getKEMFacebdCfg(&driver), -1);
    EXPECT_EQ(board.logged("Fail to get  FaceBoardCfgExt "), 2);
    // The request goes out with its 36 bytes cleared, so no earlier answer may be left in the
    // buffer.
    EXPECT_THAT(board.node(kMiscNode).calls(0xc0044d06), Each(Bytes(36)));

    board.node(kMiscNode).refuse(0xc0044d06);
    EXPECT_EQ(KEL_getFaceboardCfg(&adjusted), -1);
    EXPECT_EQ(KEL_getFaceboardCfg(nullptr), -1);
    EXPECT_EQ(KEL_getKEMFacebdCfg(nullptr), -1);
}

TEST(Faceboard, TakesTheAlarmCountsOfTheProductOrTheSmallerForListedModels)
{
    // The field is hexadecimal: 24 means 2 inputs and 4 outputs. The unlisted product takes these
    // as they are. The listed one takes the smaller of them and the board's own 3 and 0, so 24
    // gives 2 and 0, and f7, which is 15 and 7, gives 3 and 0.
    const struct {
        const char* product;
        const char* peripheral; // alarm inputs in bits 4 to 7 of field 9, outputs in bits 0 to 3
        uint8_t inputs;
        uint8_t outputs;
    } cases[] = {
        {"IPC-UNLISTED", "1:0:0:0:0:0:0:0:0:24", 2, 4},
        {"DEMO-CLAMPED-ALARMS", "1:0:0:0:0:0:0:0:0:24", 2, 0},
        {"DEMO-CLAMPED-ALARMS", "1:0:0:0:0:0:0:0:0:f7", 3, 0},
        {"IPC-UNLISTED", "0:0:0:0:0:0:0:0:0:24", 3, 0}, // no valid description: the board's own counts
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.product + std::string{" "} + example.peripheral);
        const Board board = Board::ipCamera();
        board.part<Identity>().setName(example.product);
        const Bytes caps = Record{32}.put(0, noise(32, 9)).u8(0, 3).u8(1, 0);
        board.node(kMiscNode).answer(0xc0044d06, join({Bytes(4), caps}), 36);
        board.run([&] {
            ASSERT_EQ(setBootParameter("peripheral", example.peripheral), 0);
            FaceboardCfg* cfg = nullptr;
            ASSERT_EQ(KEL_getFaceboardCfg(&cfg), 0);
            EXPECT_EQ(bytesAt(cfg, 32), Record{32}.put(0, caps).u8(0, example.inputs).u8(1, example.outputs));
        });
    }
}
