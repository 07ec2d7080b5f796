#include "tests/test.h"

#include <kel/channel_map.h>
#include <kel/product.h>

#include <array>
#include <map>

TEST(Product, ReadsEachItemAndBlockFromItsPlace)
{
    const Board board = Board::ipCamera();
    Record& record = board.part<Identity>().record;
    record.put(0, noise(456)).put(37, hex("00 05 02 aa bb cc")).text(112, {"CAM-1\0", 6});
    board.boot();

    const std::map<int, size_t> offsets = {{1, 156},  {3, 184},  {4, 150},  {5, 152},  {6, 158},  {8, 154},  {9, 164},
                                           {11, 186}, {12, 188}, {13, 196}, {14, 190}, {15, 192}, {16, 194}, {18, 144},
                                           {19, 146}, {20, 148}, {21, 160}, {22, 162}, {23, 166}, {24, 198}, {25, 168},
                                           {26, 0},   {27, 2},   {28, 200}, {29, 202}};
    for (int item = -1; item <= 30; ++item)
        EXPECT_EQ(KEL_productGetHwidInfo(item), offsets.contains(item) ? u16At(record, offsets.at(item)) : -1) << item;
    EXPECT_EQ(app_auto(), u16At(record, 0));
    EXPECT_EQ(KEL_printkeyGet(), u16At(record, 2));

    uint8_t mark = 0;
    ChipInfo chip{};
    ExtFlashInfo flash{};
    ProductInfo info{};
    ProductBaseCfg base{};
    Record systemInfo{100};
    EXPECT_THAT(
        (std::array{KEL_getMasterSlaveMark(&mark), KEL_getChipInfo(&chip), KEL_getExtFlashInfo(&flash),
                    KEL_productGetInfo(&info), KEL_productGetBaseCfg(&base), KEL_productTypeGet(systemInfo.data())}),
        Each(0));
    EXPECT_EQ(mark, record[36]);
    EXPECT_EQ(bytesOf(chip), hex("01 00")) << "a count of 0 is one chip";
    EXPECT_EQ(bytesOf(flash), hex("02 aa bb 00 00 00 00 00"));
    EXPECT_EQ(bytesOf(info), slice(record, 68, 44));
    EXPECT_EQ(bytesOf(base), slice(record, 328, 32));
    EXPECT_EQ(textAt(systemInfo, 64), "CAM-1");
}

TEST(Product, MatchesItsName)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setName("CAM-12");
    board.boot();

    const struct {
        const char* text;
        int isModel;
        int isType;
    } cases[] = {{"CAM-12", 1, 0}, {"CAM", 1, -1}, {"CAM-123", 0, -1}, {"AM", 0, -1}, {nullptr, -1, -1}};
    for (const auto& [text, isModel, isType] : cases) {
        EXPECT_EQ(KEL_isModel(text), isModel) << text;
        EXPECT_EQ(KEL_checkProductType(text), isType) << text;
    }
}

TEST(Product, BoundsWhatTheDriverSays)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setName(std::string(32, 'N')).setItem(18, 0x4141).record.u8(39, 8);
    board.boot();

    const char* name = nullptr;
    ASSERT_EQ(KEL_productGetName(&name), 0);
    EXPECT_EQ(name, std::string(31, 'N'));
    for (int call = 0; call < 2; ++call) {
        ExtFlashInfo flash{};
        EXPECT_EQ(KEL_getExtFlashInfo(&flash), -1);
        EXPECT_EQ(bytesOf(flash), hex("08 00 00 00 00 00 00 00"));
    }
}

TEST(Product, RefusesNullPointers)
{
    Board::ipCamera().boot();

    for (const int result :
         {KEL_getChipInfo(nullptr), KEL_getMasterSlaveMark(nullptr), KEL_productGetName(nullptr),
          KEL_productTypeGet(nullptr), KEL_productGetInfo(nullptr), KEL_productGetBaseCfg(nullptr),
          KEL_getExtFlashInfo(nullptr), KEL_getHwidExInfo(0, nullptr), KEL_getFuncStatus(nullptr),
          KEL_getMapInfoByLogChn(0, nullptr), KEL_chnMapGetInfo(0, nullptr), KEL_productSlaveProc(nullptr)})
        EXPECT_EQ(result, -1);
}

TEST(Product, ListsTheSensorDrivers)
{
    const Board board = Board::ipCamera();
    board.node(kHwidNode).on(0xc0044806, 0, [](void* argument) {
        auto* word = static_cast<uint32_t*>(argument);
        word[0] = 2;
        if (word[2] != 0)
            memcpy(reinterpret_cast<void*>(word[2]), noise(128).data(), 128);
        return 0;
    });
    board.boot();

    SensorExtCfg* list = nullptr;
    ASSERT_EQ(KEL_getSensorInfo(&list), 0);
    ASSERT_EQ(list->count, 2U);
    EXPECT_EQ(bytesAt(list->sensors, 128), noise(128));
}

TEST(ChannelMap, ComesFromTheDriver)
{
    const Board board = Board::ipCamera();
    setChannelMap(board, {{0, 0, 7, 0, 2}, {5, 1, 8, 3, 3}, {5, 0, 9, 9, 9}});
    board.boot();

    ChnMapInfo info{};
    EXPECT_EQ(KEL_chnMapGetTotalNum(), 3U);
    EXPECT_EQ(KEL_chnMapGetLocalNum(), 2U);
    EXPECT_EQ(KEL_getMapInfoByLogChn(5, &info), 0);
    EXPECT_EQ(bytesOf(info), hex("01 08 03 03"));
    EXPECT_EQ(KEL_productGetHwidInfoByChn(5, HWID_SOC_TYPE), 8);
    EXPECT_EQ(KEL_productGetHwidInfoByChn(5, HWID_CATEGORY), 3);
    for (const unsigned absent : {1U, 256U + 5})
        EXPECT_EQ(KEL_chnMapGetInfo(absent, &info), -1);
    EXPECT_EQ(bytesOf(info), hex("01 08 03 03"));

    KEL_chnMapDeinit();
    EXPECT_EQ(KEL_chnMapGetTotalNum(), ~0U);
    EXPECT_EQ(KEL_chnMapGetLocalNum(), 0U);
}

TEST(ChannelMap, IsBuiltFromTheIdentityWithoutItsNode)
{
    const Board board = Board::ipCamera();
    board.remove("/dev/kemChnMap");
    board.part<Identity>().setItem(1, 4).setItem(5, 33);
    board.boot();

    ChnMapInfo info{};
    EXPECT_EQ(KEL_chnMapGetLocalNum(), 4U);
    EXPECT_EQ(KEL_chnMapGetInfo(3, &info), 0);
    EXPECT_EQ(bytesOf(info), hex("00 21 03 02"));
}

TEST(ChannelMap, IsEmptyInAnUnknownProcessAndWhenTheDriverIsWrong)
{
    const Board board = Board::ipCamera();
    const auto expectEmpty = [] { EXPECT_EQ(KEL_chnMapGetTotalNum(), 0U); };

    board.run(expectEmpty, "stranger");
    board.node("/dev/kemChnMap").refuse(0xc0044301);
    board.run(expectEmpty);
    board.node("/dev/kemChnMap").answer(0xc0044300, words({1024}));
    board.run(expectEmpty);

    EXPECT_EQ(board.logged("KEL_chnMapInit execute Error"), 1);
}

TEST(CommMap, SkipsEntriesThatAreNotPresent)
{
    const Board board = Board::ipCamera();
    const Record entries =
        Record{48}.put(0, hex("02 07 01 10")).put(16, hex("01 07 02 20")).put(32, hex("01 07 03 10"));
    board.node("/dev/kemCommMap").answer(0xc0045700, words({3})).answer(0xc0045701, entries);
    board.boot();

    uint8_t byte = 0;
    uint8_t channels[3]{};
    EXPECT_EQ(KEL_commMapGetPhyChnNum(7, &byte), -1);
    ASSERT_EQ(KEL_commMapInit(), 0);
    EXPECT_TRUE(KEL_commMapGetPhyChnNum(7, &byte) == 0 && byte == 2);
    EXPECT_EQ(KEL_commMapGetPhyChnInfo(7, channels), 0);
    EXPECT_THAT(channels, ElementsAre(2, 3, 0));
    EXPECT_TRUE(KEL_commMapGetPhyChn(0x10, &byte) == 0 && byte == 3);
    EXPECT_TRUE(KEL_commMapGetAddress(2, &byte) == 0 && byte == 0x20);
    EXPECT_EQ(KEL_commMapGetAddress(1, &byte), -1);
}

TEST(CommMap, IsNotReadAgainAfterAFailure)
{
    Board::ipCamera().boot();

    uint32_t valid = 9;
    EXPECT_EQ(KEL_commMapGetValid(&valid), -1);
    EXPECT_EQ(KEL_commMapInit(), -1);
    EXPECT_EQ(KEL_commMapInit(), 0);
    EXPECT_EQ(KEL_commMapGetValid(&valid), 0);
    EXPECT_EQ(valid, 0U);
}
