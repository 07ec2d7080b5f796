#include "tests/test.h"

#include <kel/category.h>

#include <string>

TEST(Category, NamesAChannelByItsChipsCategoryAndSubCategory)
{
    const struct {
        uint16_t category;
        uint16_t subCategory;
        const char* name;
    } cases[] = {
        {1, 1, "NRV"},       {1, 2, "NRV"},  {1, 3, "HOLM"}, {1, 4, "ZUBAR"}, {1, 0, "unknow"},  {2, 7, "IPC"},
        {3, 1, "SD"},        {4, 2, "KRD"},  {4, 3, "KRM"},  {4, 5, "GNW"},   {4, 7, "DB"},      {4, 8, "KRL"},
        {4, 9, "SmartLock"}, {4, 10, "PZF"}, {4, 1, "KRB"},  {5, 3, "YZ"},    {7, 0, "QB"},      {8, 1, "WMX"},
        {11, 1, "Radar"},    {11, 2, "IPC"}, {11, 4, "SD"},  {11, 3, "VQ"},   {6, 1, "Unknown"}, {0, 0, "Unknown"},
    };
    for (const auto& [category, subCategory, name] : cases) {
        const Board board = Board::ipCamera();
        board.part<Identity>().setItem(20, subCategory);
        setChannelMap(board, {{0, 0, 40, 0, static_cast<uint8_t>(category)}});
        board.run([name] {
            const char* found = nullptr;
            ASSERT_EQ(System_getGateGoryByChn(0, &found), 0);
            EXPECT_STREQ(found, name);
        });
    }
}

TEST(Category, CallsAMissingChannelUnknown)
{
    const Board board = Board::ipCamera();
    board.boot();

    const char* found = nullptr;
    ASSERT_EQ(System_getGateGoryByChn(5, &found), 0);
    EXPECT_STREQ(found, "Unknown");
    EXPECT_EQ(System_getGateGoryByChn(0, nullptr), -1);
    EXPECT_EQ(board.logged("The param pName is NULL"), 1);
}
