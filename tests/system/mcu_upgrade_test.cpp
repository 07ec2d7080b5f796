#include "tests/test.h"

#include "sim/clock.h"
#include "sim/process.h"
#include "sim/serial/mcu_loaders.h"

#include <kel/system.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kCmdUpgrade = 8;
constexpr uint8_t kCmdData = 9;
constexpr uint8_t kCmdState = 10;
constexpr uint8_t kCmdGetId = 0x21;

SystemWrapper* systemObject()
{
    static const uint32_t desc = 0;
    SystemWrapper* object = nullptr;
    EXPECT_EQ(createSystemWrapper(&desc, &object), 0);
    return object;
}

/// Whether the process holds no reference to the transport's local part: a fresh one is made with one, and a second
/// release is refused.
bool transportUnheld()
{
    const PeripheralUpgradeDesc desc{};
    PeripheralUpgrade* local = nullptr;
    if (createPeripheralUpgradeLocal(&desc, &local) != 0)
        return false;
    return local->release(local) == 0 && local->release(local) != 0;
}

const SystemUpgradeMcu& transferState()
{
    return *static_cast<const SystemUpgradeMcu*>(exportedData("gSystemUpgradeMcu"));
}

/// A door station with these MCUs behind its node.
struct Station {
    explicit Station(const std::vector<uint8_t>& types)
        : board{Board::named("door-station").value()}, mcus{fitMcuLoaders(board, types)}
    {
    }

    void boot()
    {
        board.boot();
        open();
    }
    /// In a life of the board that run() began.
    void open() { system = systemObject(); }

    int upgrade(ByteView image, uint32_t& progress) const
    {
        return system->upgradeMCU(system, image.data(), static_cast<uint32_t>(image.size()), &progress);
    }

    Board board;
    McuLoaders& mcus;
    SystemWrapper* system = nullptr;
};

/// A multi-MCU image: the magic, then the data.
Bytes multiImage(ByteView data)
{
    Bytes image = text("QX-UPMCU");
    image.insert(image.end(), data.begin(), data.end());
    return image;
}

/// Data with @p id at @p at.
Bytes dataWith(size_t size, const std::string& id, size_t at, uint32_t seed = 3)
{
    Bytes data = noise(size, seed);
    std::ranges::copy(id, data.begin() + static_cast<ptrdiff_t>(at));
    return data;
}

int upgradeV(const Station& station, const std::vector<Bytes>& parts, uint32_t& progress)
{
    std::vector<McuImageBlock> blocks;
    for (const Bytes& part : parts)
        blocks.push_back({part.data(), static_cast<uint32_t>(part.size())});
    return station.system->upgradeMCUV(station.system, blocks.data(), static_cast<uint32_t>(blocks.size()), &progress);
}

size_t framesOf(const McuLoader& loader, uint8_t command)
{
    return static_cast<size_t>(std::ranges::count_if(
        loader.writes(), [&](const Bytes& frame) { return frame.size() > 1 && frame[1] == command; }));
}

using Session = std::pair<bool, std::pair<uint32_t, uint32_t>>;

} // namespace

TEST(McuUpgrade, SendsARawImageToAnOrdinaryMcuInAcknowledgedPieces)
{
    Station station{{2}};
    station.boot();
    const Bytes image = noise(300);

    uint32_t progress = 0xeeee;
    ASSERT_EQ(station.upgrade(image, progress), 0);

    const McuLoader& mcu = station.mcus.at(0);
    const std::vector<Bytes> writes = mcu.writes();
    ASSERT_EQ(writes.size(), 5U);
    EXPECT_EQ(writes[0], hex("5a 08 0c 2c 01 00 00 00 00 00 00 00 00 00 00 9b"));
    EXPECT_EQ(slice(writes[1], 0, 7), hex("5a 09 84 00 00 00 00"));
    EXPECT_EQ(slice(writes[3], 0, 7), hex("5a 09 30 02 00 00 00"));
    EXPECT_EQ(writes[4], hex("5a 0a 01 00 65"));
    EXPECT_EQ(mcu.pieces(), (std::vector<std::pair<uint32_t, size_t>>{{0, 128}, {1, 128}, {2, 44}}));
    EXPECT_EQ(mcu.image(), image);
    EXPECT_EQ(progress, 300U);
    EXPECT_EQ(station.mcus.sessions(), (std::vector<Session>{{true, {2, 0}}, {false, {2, 0}}}));
    EXPECT_EQ(station.board.logged("upgrade mcu index is 0, type is 2."), 1);
    EXPECT_EQ(transferState().upgrade, nullptr);
}

TEST(McuUpgrade, SendsATw88xxMcuLongFramesWithoutAnswers)
{
    Station station{{4}};
    station.boot();
    const Bytes image = noise(8000);

    uint32_t progress = 0;
    ASSERT_EQ(station.upgrade(image, progress), 0);

    const McuLoader& mcu = station.mcus.at(0);
    EXPECT_EQ(mcu.pieces(), (std::vector<std::pair<uint32_t, size_t>>{{0, 3840}, {1, 3840}, {2, 320}}));
    const std::vector<Bytes> writes = mcu.writes();
    ASSERT_EQ(writes.size(), 5U);
    EXPECT_EQ(slice(writes[1], 0, 10), hex("5a 09 00 00 00 00 00 0f 00 00"));
    EXPECT_EQ(slice(writes[3], 0, 10), hex("5a 09 02 00 00 00 40 01 00 00"));
    EXPECT_EQ(writes[3].size(), 330U);
    EXPECT_EQ(mcu.image(), image);
    EXPECT_EQ(progress, 8000U);
}

TEST(McuUpgrade, AnEmptyImageFailsOnAnOrdinaryMcuAndCompletesOnATw88xx)
{
    const struct {
        uint8_t type;
        int result;
        size_t writes;
    } cases[] = {{2, -1, 1}, {5, 0, 2}};
    for (const auto& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.type));
        Station station{{row.type}};
        station.board.run([&] {
            station.open();
            uint32_t progress = 7;
            EXPECT_EQ(station.upgrade({}, progress), row.result);
            EXPECT_EQ(progress, 0U);
            EXPECT_EQ(station.mcus.at(0).writes().size(), row.writes);
            EXPECT_EQ(station.mcus.sessions().size(), 2U);
        });
    }

    // The long-frame sender with nothing to send succeeds without a transport; the ordinary one refuses.
    uint32_t pieces = 0;
    uint32_t progress = 0;
    Station station{{4}};
    station.board.run([&] {
        EXPECT_EQ(System_upgradeMcuSendForTW88xx(nullptr, 0, &pieces, &progress, nullptr, nullptr), 0);
        EXPECT_EQ(System_upgradeMcuSendForGeneral(nullptr, 0, &pieces, &progress), -1);
        const Bytes data = noise(10);
        EXPECT_EQ(System_upgradeMcuSendForTW88xx(data.data(), 10, &pieces, &progress, nullptr, nullptr), -1);
        EXPECT_EQ(pieces, 0U);
        EXPECT_EQ(progress, 0U);
    });
}

TEST(McuUpgrade, TakesAnAnswerThatStartsWellAndWritesTheFrameAgainAfterTenPolls)
{
    const Bytes right = hex("5a 08 00 62");
    const struct {
        const char* name;
        std::optional<Bytes> answer;
        uint32_t lateMs;
        std::optional<size_t> gapAt;
        int result;
        size_t starts;
    } cases[] = {
        {"prompt", right, 0, {}, 0, 1},
        {"late within the polls", right, 450, {}, 0, 1},
        // The first attempt's polls are spent; its answer comes during the second's.
        {"late past the polls", right, 600, {}, 0, 2},
        {"missing echo", hex("5a 00 62"), 0, 1, 0, 1},
        {"another command's echo first", hex("5a 09 00 63 5a 08 00 62"), 0, {}, 0, 1},
        {"no length", hex("5a 08"), 0, {}, -1, 10},
        {"only another command's echo", hex("5a 09 00 63"), 0, {}, -1, 10},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Station station{{1}};
        station.board.run([&] {
            station.mcus.at(0).script(kCmdUpgrade, row.answer, row.lateMs, row.gapAt);
            station.open();
            uint32_t progress = 0;
            EXPECT_EQ(station.upgrade(noise(10), progress), row.result);
            EXPECT_EQ(framesOf(station.mcus.at(0), kCmdUpgrade), row.starts);
        });
    }
}

TEST(McuUpgrade, ASilentMcuCostsFiveSecondsAndTheTransportIsReleasedOnce)
{
    Station station{{1}};
    station.mcus.at(0).script(kCmdUpgrade, std::nullopt);
    station.boot();
    const int descriptors = sim::openDescriptorCount();

    for (int round = 0; round < 3; ++round) {
        const uint64_t start = nowMs();
        uint32_t progress = 0;
        EXPECT_EQ(station.upgrade(noise(10), progress), -1);
        EXPECT_EQ(nowMs() - start, 5000U);
    }
    EXPECT_EQ(station.board.logged("mcu can't response CMD_UPGRADE."), 3);
    EXPECT_EQ(station.board.logged("(System_upgradeMcuCmdData|"), 3);
    EXPECT_EQ(station.mcus.sessions().size(), 6U);
    EXPECT_EQ(transferState().upgrade, nullptr);
    EXPECT_EQ(sim::openDescriptorCount(), descriptors);
    EXPECT_TRUE(transportUnheld());
}

TEST(McuUpgrade, RefusesAnOversizedPayloadAndABoardWithoutTheNode)
{
    Station station{{1}};
    station.board.run([&] {
        station.open();
        const Bytes payload(256);
        EXPECT_EQ(System_upgradeMcuCmdData(kCmdData, payload.data(), 256), -1);
        EXPECT_EQ(station.board.logged("dataLen = 256 is too big!"), 1);
        // Outside an upgrade there is no transport to write to.
        EXPECT_EQ(System_upgradeMcuCmdData(kCmdState, payload.data(), 1), -1);
    });

    const Board camera = Board::ipCamera();
    camera.boot();
    uint32_t progress = 0;
    const Bytes image = noise(10);
    EXPECT_EQ(System_upgradeMCU(nullptr, image.data(), 10, &progress), -1);
    EXPECT_EQ(camera.logged("can not upgrade mcu."), 1);
    EXPECT_EQ(camera.logged("createPeripheralUpgrade"), 0);
}

TEST(MultiMcuUpgrade, RefusesAnImageWithoutItsMagicBeforeMakingATransport)
{
    Station station{{1, 2}};
    station.boot();
    const Bytes shortBlock = text("QX-UPMC");
    const Bytes otherMagic = multiImage(noise(20));
    Bytes wrong = otherMagic;
    wrong[2] = '_';
    uint32_t progress = 0;
    const McuImageBlock blocks[] = {{shortBlock.data(), 7}, {wrong.data(), static_cast<uint32_t>(wrong.size())}};

    EXPECT_EQ(station.system->upgradeMCUV(station.system, &blocks[0], 1, &progress), -1);
    EXPECT_EQ(station.system->upgradeMCUV(station.system, &blocks[1], 1, &progress), -1);
    EXPECT_EQ(station.system->upgradeMCUV(station.system, &blocks[1], 0, &progress), -1);
    EXPECT_EQ(station.system->upgradeMCUV(station.system, nullptr, 1, &progress), -1);
    EXPECT_EQ(station.board.logged("(System_upgradeMCUVParamCheck|"), 4);
    EXPECT_EQ(station.board.logged("upgradeMCUV param check failed, Ret=0, count=0, blocks="), 1);
    EXPECT_TRUE(station.mcus.sessions().empty());
    EXPECT_TRUE(station.mcus.at(0).writes().empty());
}

TEST(MultiMcuUpgrade, FlashesALoneMcuWithoutAskingItsId)
{
    Station station{{3}};
    station.boot();
    const Bytes data = noise(200);

    uint32_t progress = 5;
    ASSERT_EQ(upgradeV(station, {multiImage(data)}, progress), 0);

    const McuLoader& mcu = station.mcus.at(0);
    EXPECT_EQ(framesOf(mcu, kCmdGetId), 0U);
    EXPECT_EQ(mcu.image(), data);
    EXPECT_EQ(mcu.writes().front(), hex("5a 08 0c c8 00 00 00 00 00 00 00 00 00 00 00 36"));
    // The state query carries the low byte of the length.
    EXPECT_EQ(mcu.writes().back(), hex("5a 0a 01 c8 2d"));
    EXPECT_EQ(progress, 205U);
    EXPECT_EQ(station.mcus.sessions(), (std::vector<Session>{{true, {3, 0}}, {false, {3, 0}}}));
}

TEST(MultiMcuUpgrade, FlashesOnlyTheMcuWhoseIdTheImageHolds)
{
    Station station{{2, 2, 3}};
    station.mcus.at(0).identify({"LOCK-A"});
    station.mcus.at(1).identify({"LOCK-B", "LOCK-B-CHILD"});
    station.mcus.at(2).identify({"READER"});
    station.boot();
    const Bytes data = dataWith(1000, "LOCK-B", 400);

    uint32_t progress = 0;
    ASSERT_EQ(upgradeV(station, {multiImage(data)}, progress), 0);

    for (size_t position = 0; position < 3; ++position) {
        const McuLoader& mcu = station.mcus.at(position);
        SCOPED_TRACE(position);
        EXPECT_EQ(mcu.writes().front(), hex("5a 21 02 01 00 7e"));
        EXPECT_EQ(framesOf(mcu, kCmdUpgrade), position == 1 ? 1U : 0U);
        EXPECT_EQ(mcu.image(), position == 1 ? data : Bytes{});
    }
    EXPECT_EQ(station.mcus.sessions(), (std::vector<Session>{{true, {2, 0}},
                                                             {true, {2, 1}},
                                                             {true, {3, 0}},
                                                             {false, {2, 0}},
                                                             {false, {2, 1}},
                                                             {false, {3, 0}},
                                                             {true, {2, 1}},
                                                             {false, {2, 1}}}));
    EXPECT_EQ(station.board.logged("mcu index 1 type 2 get id:LOCK-B-CHILD."), 1);
    EXPECT_EQ(station.board.logged("add main index = 1, child index = 0."), 1);
    EXPECT_EQ(station.board.logged("upgrade mcu type is 2, index is 1."), 1);
    EXPECT_EQ(progress, 1000U);
}

TEST(MultiMcuUpgrade, ChoosesTheFirstPositionThatMatchesAndMissesAnIdEndingTheData)
{
    const struct {
        const char* name;
        Bytes data;
        int result;
        int chosen;
    } cases[] = {
        {"both", dataWith(300, "AAAAAA", 250, 1), 0, 0},
        {"the second's", dataWith(300, "BBBBBB", 10), 0, 1},
        {"the first's, a child", dataWith(300, "AAAA-C", 10), 0, 0},
        {"the first's at the end", dataWith(300, "AAAAAA", 294), -1, -1},
        {"none", noise(300), -1, -1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Station station{{1, 1}};
        station.board.run([&] {
            station.mcus.at(0).identify({"AAAAAA", "AAAA-C"});
            station.mcus.at(1).identify({"BBBBBB"});
            station.open();
            Bytes data = row.data;
            if (std::string{row.name} == "both")
                std::ranges::copy(std::string{"BBBBBB"}, data.begin());
            uint32_t progress = 0;
            EXPECT_EQ(upgradeV(station, {multiImage(data)}, progress), row.result);
            for (int position = 0; position < 2; ++position)
                EXPECT_EQ(framesOf(station.mcus.at(static_cast<size_t>(position)), kCmdUpgrade),
                          position == row.chosen ? 1U : 0U);
            EXPECT_EQ(station.board.logged("nothing match mcu ID!"), row.result == 0 ? 0 : 1);
        });
    }
}

TEST(MultiMcuUpgrade, ParsesTheIdAnswerOnlyAsFarAsItHolds)
{
    const struct {
        const char* name;
        Bytes answer;
        const char* logged;
    } cases[] = {
        {"one text", hex("5a 21 05 01 03 41 42 43 00"), "mcu index 0 type 1 get id:ABC."},
        {"an entry past the length", hex("5a 21 05 01 03 41 42 43 01 05 44 00"), "mcu index 0 type 1 get id:ABC."},
        {"other tags and an empty text", hex("5a 21 09 02 02 58 58 01 00 01 01 5a 00"), "get id:Z."},
        // The stated length runs past the buffer: only the bytes held are parsed, the rest are read and dropped.
        {"longer than the buffer",
         [] {
             Bytes answer = hex("5a 21 c8");
             for (int entry = 0; entry < 5; ++entry) {
                 const Bytes part = hex("01 26");
                 answer.insert(answer.end(), part.begin(), part.end());
                 const Bytes id = text(std::string(38, static_cast<char>('a' + entry)));
                 answer.insert(answer.end(), id.begin(), id.end());
             }
             answer.resize(3 + 0xc8 + 1);
             return answer;
         }(),
         "not enough len, need = 204, has = 128!"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Station station{{1, 2}};
        station.board.run([&] {
            station.mcus.at(0).script(kCmdGetId, row.answer);
            station.mcus.at(1).identify({"SECOND"});
            station.open();
            uint32_t progress = 0;
            (void)upgradeV(station, {multiImage(noise(100))}, progress);
            EXPECT_EQ(station.board.logged(row.logged), 1);
        });
    }
    // Texts only past the 128 bytes held: none is taken.
    Bytes late = hex("5a 21 c8");
    for (const uint8_t tag : {2, 2, 2, 1, 1}) {
        late.push_back(tag);
        late.push_back(38);
        late.insert(late.end(), 38, 'd');
    }
    late.resize(3 + 0xc8 + 1);
    Station station{{1, 2}};
    station.board.run([&] {
        station.mcus.at(0).script(kCmdGetId, late);
        station.mcus.at(1).script(kCmdGetId, std::nullopt);
        station.open();
        uint32_t progress = 0;
        EXPECT_EQ(upgradeV(station, {multiImage(dataWith(100, std::string(38, 'd'), 20))}, progress), -1);
        EXPECT_EQ(station.board.logged("get Mcu ID failed!"), 1);
    });
}

TEST(MultiMcuUpgrade, ASilentMcuCostsTwoAndAHalfSecondsAndKeepsItsEarlierIds)
{
    Station station{{1, 2}};
    station.mcus.at(0).identify({"FIRST-ID"});
    station.mcus.at(1).script(kCmdGetId, std::nullopt);
    station.boot();
    const Bytes image = multiImage(dataWith(100, "FIRST-ID", 10));
    uint32_t progress = 0;
    const uint64_t start = nowMs();
    ASSERT_EQ(upgradeV(station, {image}, progress), 0);
    // 2.5 s for the silent one, 50 ms for each answered request and the 500 ms before the state query.
    EXPECT_EQ(nowMs() - start, 2500U + 4 * 50U + 500U);
    EXPECT_EQ(framesOf(station.mcus.at(1), kCmdGetId), 5U);
    EXPECT_EQ(station.board.logged("mcu index = 1, type = 2, get ID failed!"), 1);

    // Now only the second answers, with no text; the first's text from before still chooses it.
    station.mcus.at(0).script(kCmdGetId, std::nullopt);
    station.mcus.at(1).script(kCmdGetId, hex("5a 21 00 00"));
    EXPECT_EQ(upgradeV(station, {image}, progress), -1);
    EXPECT_EQ(station.board.logged("get Mcu ID failed!"), 1);
    station.mcus.at(1).identify({"OTHER"});
    EXPECT_EQ(upgradeV(station, {image}, progress), 0);
    EXPECT_EQ(framesOf(station.mcus.at(0), kCmdUpgrade), 2U);
    EXPECT_EQ(framesOf(station.mcus.at(1), kCmdUpgrade), 0U);
}

TEST(MultiMcuUpgrade, CarriesPiecesAcrossBlocks)
{
    const Bytes data = noise(300);
    const Bytes first = multiImage(slice(data, 0, 100));
    const Bytes second = slice(data, 100, 200);
    const struct {
        uint8_t type;
        std::vector<std::pair<uint32_t, size_t>> pieces;
    } cases[] = {
        {1, {{0, 128}, {1, 128}, {2, 44}}},
        // The completed carried piece, then the rest of the last block.
        {4, {{0, 128}, {1, 172}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.type));
        Station station{{row.type}};
        station.board.run([&] {
            station.open();
            uint32_t progress = 0;
            EXPECT_EQ(upgradeV(station, {first, second}, progress), 0);
            EXPECT_EQ(station.mcus.at(0).pieces(), row.pieces);
            EXPECT_EQ(station.mcus.at(0).image(), data);
            EXPECT_EQ(progress, 300U);
        });
    }

    Station station{{1}};
    station.boot();
    uint32_t progress = 0;
    EXPECT_NE(upgradeV(station, {multiImage({}), data}, progress), 0);
    EXPECT_TRUE(station.mcus.at(0).pieces().empty());
    EXPECT_EQ(station.board.logged("(System_upgradeMCUVTransmit|"), 1);
}

namespace {

/// A sub-module's record as the MCU lists it: its two ids and its name.
Bytes moduleRecord(uint8_t idLow, uint8_t idHigh, const char* name)
{
    return Record{76}.u8(1, 76).u8(2, idLow).u8(3, idHigh).text(4, name).text(24, "V1");
}

int upgradeV2(const Station& station, const Bytes& image, uint32_t& progress, const McuModuleId* module)
{
    const McuImageBlock block{image.data(), static_cast<uint32_t>(image.size())};
    return station.system->upgradeMCUV2(station.system, &block, 1, &progress, module);
}

} // namespace

TEST(MultiMcuUpgrade, V2FlashesTheModulesMcuAndTellsItTheModule)
{
    Station station{{1, 2}};
    station.mcus.chip().setModules({moduleRecord(0x11, 0x22, "DOOR-LOCK")});
    station.mcus.at(0).identify({"ID-ONE"});
    station.mcus.at(1).identify({"ID-TWO"});
    station.boot();
    Bytes data = dataWith(300, "ID-TWO", 40);
    std::ranges::copy(std::string{"DOOR-LOCK"}, data.begin() + 100);
    const McuModuleId module{0x11, 0x22};

    uint32_t progress = 0;
    ASSERT_EQ(upgradeV2(station, multiImage(data), progress, &module), 0);

    const McuLoader& mcu = station.mcus.at(1);
    EXPECT_EQ(mcu.image(), data);
    const std::vector<Bytes> writes = mcu.writes();
    ASSERT_GE(writes.size(), 3U);
    // Total, the low bytes of the two ids, twenty zeros.
    EXPECT_EQ(writes[1],
              hex("5a 08 1a 2c 01 00 00 11 22 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 dc"));
    EXPECT_EQ(writes.back(), hex("5a 0a 01 2c 91"));
    EXPECT_EQ(framesOf(station.mcus.at(0), kCmdUpgrade), 0U);
    EXPECT_EQ(station.board.logged("System_upgradeMCUV2 Upgrade scuess! status = 0"), 1);
    EXPECT_EQ(station.board.logged("(System_upgradeMCUV2|"), 1);
    EXPECT_EQ(progress, 300U);
    EXPECT_EQ(transferState().upgrade, nullptr);
}

TEST(MultiMcuUpgrade, V2MatchesOnlyAFilledModuleWhereverTheListPutsIt)
{
    std::vector<Bytes> modules(11, Record{76});
    modules.push_back(moduleRecord(5, 6, "LATE-MODULE"));
    const struct {
        const char* name;
        McuModuleId module;
        const char* inImage;
        int result;
    } cases[] = {
        {"the twelfth", {5, 6}, "LATE-MODULE", 0},
        {"the right name with other ids", {5, 7}, "LATE-MODULE", -1},
        // A cleared entry has ids 0, 0 and no name, which every image would hold.
        {"a cleared entry", {0, 0}, "", -1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Station station{{3}};
        station.mcus.chip().setModules(modules);
        station.board.run([&] {
            station.open();
            const Bytes data = dataWith(200, row.inImage, 20);
            const Bytes image = multiImage(data);
            const McuImageBlock block{image.data(), static_cast<uint32_t>(image.size())};
            EXPECT_EQ(System_upgradeMCUCheckBin(station.system, &block, 1, 200, row.module.low, row.module.high),
                      row.result);
        });
    }
}

TEST(MultiMcuUpgrade, V2GivesUpAfterTenChoicesAndReleasesEachTransport)
{
    Station station{{1, 2}};
    station.mcus.chip().setModules({moduleRecord(1, 2, "NOT-IN-IMAGE")});
    station.mcus.at(0).identify({"ID-ONE"});
    station.mcus.at(1).identify({"ID-TWO"});
    station.boot();
    const Bytes image = multiImage(dataWith(300, "ID-ONE", 40));
    const McuModuleId module{1, 2};
    const int descriptors = sim::openDescriptorCount();

    for (int round = 0; round < 2; ++round) {
        uint32_t progress = 0;
        EXPECT_EQ(upgradeV2(station, image, progress, &module), -1);
        EXPECT_EQ(upgradeV2(station, image, progress, nullptr), -1);
        EXPECT_EQ(progress, 0U);
    }
    EXPECT_EQ(station.board.logged("System_upgradeMCUCheckBin fail"), 4);
    EXPECT_EQ(station.board.logged("System_upgradeMCUV2 fail"), 4);
    EXPECT_EQ(station.board.logged("Upgrade scuess!"), 0);
    // Ten choices each: both MCUs begun, asked and ended, and nothing flashed; the last choice's transport is ended
    // once more by the failure's end.
    EXPECT_EQ(framesOf(station.mcus.at(0), kCmdGetId), 40U);
    EXPECT_EQ(station.mcus.sessions().size(), 4U * 40U + 4U);
    EXPECT_EQ(framesOf(station.mcus.at(0), kCmdUpgrade), 0U);
    EXPECT_EQ(transferState().upgrade, nullptr);
    EXPECT_TRUE(transportUnheld());
    EXPECT_EQ(sim::openDescriptorCount(), descriptors);

    EXPECT_EQ(System_upgradeMCUCheckBin(nullptr, nullptr, 0, 0, 1, 2), -1);
    EXPECT_EQ(station.board.logged("para: thiz or param\xA1\xA2value is NULL"), 1);
}

TEST(MultiMcuUpgrade, EndsAndReleasesTheTransportOnceWhereverTheUpgradeStops)
{
    constexpr uint32_t kBegin = 0xc0044d07;
    const struct {
        const char* name;
        std::optional<uint8_t> silent;
        bool beginRefused;
        const char* logged;
        size_t sessions;
    } cases[] = {
        {"begin refused", {}, true, "(System_upgradeMCUVBegin|", 1},
        {"start unanswered", kCmdUpgrade, false, "mcu can't response CMD_UPGRADE.", 2},
        {"data unanswered", kCmdData, false, "(System_upgradeMCUVTransmit|", 2},
        {"state unanswered", kCmdState, false, "mcu can't response CMD_UPGRADE_STATE.", 2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Station station{{2}};
        if (row.silent)
            station.mcus.at(0).script(*row.silent, std::nullopt);
        if (row.beginRefused)
            station.mcus.chip().node().refuse(kBegin);
        station.board.run([&] {
            station.open();
            const int descriptors = sim::openDescriptorCount();
            uint32_t progress = 0;
            EXPECT_NE(upgradeV(station, {multiImage(noise(200))}, progress), 0);
            EXPECT_EQ(station.board.logged(row.logged), 1);
            // The end goes to the MCU also when its begin was refused.
            EXPECT_EQ(station.mcus.sessions().size(), row.sessions);
            EXPECT_EQ(station.mcus.sessions().back(), (Session{false, {2, 0}}));
            EXPECT_EQ(transferState().upgrade, nullptr);
            EXPECT_TRUE(transportUnheld());
            EXPECT_EQ(sim::openDescriptorCount(), descriptors);
        });
    }
}

TEST(McuUpgrade, FallsBackToType0WithoutAUsableType)
{
    constexpr uint32_t kCaps = 0xc0044d10;
    const struct {
        const char* name;
        bool capsRefused;
        const char* logged;
    } cases[] = {
        {"caps refused", true, "get mcu caps failed!"},
        {"type 9", false, "mcu type wrong(type = 9)!"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Station station{{9, 0}};
        if (row.capsRefused)
            station.mcus.chip().node().refuse(kCaps);
        station.board.run([&] {
            station.open();
            uint32_t progress = 0;
            EXPECT_EQ(station.upgrade(noise(10), progress), 0);
            EXPECT_EQ(station.board.logged(row.logged), 1);
            EXPECT_EQ(station.mcus.at(1).image(), noise(10));
            EXPECT_TRUE(station.mcus.at(0).writes().empty());
        });
    }
}

TEST(MultiMcuUpgrade, V2EndsEveryStopOnceAndGoesOnPastAnUnansweredState)
{
    constexpr uint32_t kBegin = 0xc0044d07;
    const struct {
        const char* name;
        std::optional<uint8_t> silent;
        bool beginRefused;
        std::vector<const char*> logged;
        bool flashed;
    } cases[] = {
        {"begin refused",
         {},
         true,
         {"pUpgrade->begin fail!", "System_upgradeMCUBegin fail", "System_upgradeMCUV2 fail"},
         false},
        {"start unanswered",
         kCmdUpgrade,
         false,
         {"mcu can't response CMD_UPGRADE.", "System_upgradeMCUBegin fail", "System_upgradeMCUV2 fail"},
         false},
        {"data unanswered", kCmdData, false, {"System_upgradeMCUVTransmit fail", "System_upgradeMCUV2 fail"}, false},
        // The state is asked after the data went out: its silence fails the upgrade but still ends it as one.
        {"state unanswered",
         kCmdState,
         false,
         {"mcu can't response CMD_UPGRADE_STATE.", "System_upgradeMCUV2 Upgrade scuess! status = -1"},
         true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Station station{{2}};
        station.mcus.chip().setModules({moduleRecord(3, 4, "PANEL")});
        if (row.silent)
            station.mcus.at(0).script(*row.silent, std::nullopt);
        if (row.beginRefused)
            station.mcus.chip().node().refuse(kBegin);
        station.board.run([&] {
            station.open();
            const Bytes data = dataWith(200, "PANEL", 30);
            const McuModuleId module{3, 4};
            uint32_t progress = 0;
            EXPECT_NE(upgradeV2(station, multiImage(data), progress, &module), 0);
            for (const char* line : row.logged)
                EXPECT_EQ(station.board.logged(line), 1) << line;
            EXPECT_EQ(station.board.logged("System_upgradeMCUV2 fail"), row.flashed ? 0 : 1);
            EXPECT_EQ(station.board.logged("Upgrade scuess!"), row.flashed ? 1 : 0);
            // An unanswered piece still reaches the MCU, so only the whole image tells a finished transfer.
            EXPECT_EQ(station.mcus.at(0).image() == data, row.flashed);
            EXPECT_EQ(station.mcus.sessions().back(), (Session{false, {2, 0}}));
            EXPECT_EQ(transferState().upgrade, nullptr);
            EXPECT_TRUE(transportUnheld());
        });
    }
}
