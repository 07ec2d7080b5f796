#include "tests/test.h"

#include <kel/key_value.h>

namespace {

constexpr char kFile[] = "/mnt/settings";

Board bootWith(std::string_view content)
{
    const Board board = Board::ipCamera();
    board.writeFile(kFile, content);
    board.boot();
    return board;
}

int save(std::initializer_list<KeyValueEntry> entries)
{
    return KEL_saveKeysValue(kFile, entries.begin(), entries.size());
}

} // namespace

TEST(KeyValue, FindsAKeyAnywhereOutsideComments)
{
    bootWith("// size=1\n  maxsize: 0x20 bytes // why\nname=two words\nlast");

    const struct {
        std::string key;
        int result;
        const char* word;
        const char* rest;
    } cases[] = {{"size", 0, "0x20", " 0x20 bytes "},
                 {"name", 0, "two", "two words\n"},
                 {"last", 0, "", ""},
                 {"why", -1, "", ""},
                 {std::string(127, 'k'), -1, "", ""},
                 {std::string(128, 'k'), -22, "", ""}};
    for (const auto& [key, result, expectedWord, expectedRest] : cases) {
        char word[128]{};
        char rest[128]{};
        EXPECT_EQ(string_get_value(kFile, key.c_str(), '=', word, rest), result) << key;
        EXPECT_STREQ(word, expectedWord);
        EXPECT_STREQ(rest, expectedRest);
    }
    EXPECT_EQ(string_get_value("/absent", "size", '=', nullptr, nullptr), -2);
}

TEST(KeyValue, StaysWithinItsSectionOrBlock)
{
    bootWith("a=0\n[cfg0]\na=1\n[cfg1]\na=2\nb=3\n"
             "Daylight:\nlist=9,9,9,\nEND\nDay:\n// gain=8\ngain=-5\nlist=1,20,-3,\nEND\nlate=4\n");

    char word[128]{};
    EXPECT_EQ(KEL_strGetValIdx(kFile, 1, "a", '=', word, nullptr), 0);
    EXPECT_STREQ(word, "2");
    EXPECT_EQ(KEL_strGetValIdx(kFile, 0, "b", '=', word, nullptr), -1);
    EXPECT_EQ(KEL_strGetValIdx(kFile, 2, "a", '=', word, nullptr), -1);

    int values[4]{};
    EXPECT_TRUE(KEL_getTagKeyVal(kFile, "Day", "gain", values) == 0 && values[0] == -5);
    EXPECT_EQ(KEL_getTagKeyVal(kFile, "Day", "late", values), -1);
    EXPECT_EQ(KEL_getGropKeyVal(kFile, "Day", "list", values, 4), -1);
    EXPECT_EQ(KEL_getGropKeyVal(kFile, "Day", "list", values, -1), 0);
    EXPECT_THAT(values, ElementsAre(-5, 0, 0, 0));
    EXPECT_EQ(KEL_getGropKeyVal(kFile, "Day", "list", values, 3), 0);
    EXPECT_THAT(values, ElementsAre(1, 20, -3, 0));
}

TEST(SettingsFile, KeepsOtherLinesAndRenewsItsChecksum)
{
    const Board board = bootWith("\tx=1\n\tcrcSum=1\nother");
    char word[128]{};
    EXPECT_EQ(KEL_strGetValCheckSum(kFile, "x", '=', word, nullptr), -1);

    ASSERT_EQ(save({{"x", 2}, {"y", -3}}), 0);

    EXPECT_EQ(board.readFile(kFile), "\tx=2\nother\n\ty=-3\n\tcrcSum=1073\n");
    EXPECT_EQ(KEL_strGetValCheckSum(kFile, "y", '=', word, nullptr), 0);
    EXPECT_STREQ(word, "-3");
    board.remove(kFile);
    EXPECT_EQ(KEL_strGetValCheckSum(kFile, "y", '=', word, nullptr), -2);
    ASSERT_EQ(save({{"x", 1}}), 0);
    EXPECT_EQ(board.readFile(kFile), "\tx=1\n\tcrcSum=239\n");
}

TEST(SettingsFile, ReportsAWriteThatDidNotReachTheStorage)
{
    const Board board = bootWith("\tx=1\n\tcrcSum=239\n");

    // The new content is written beside the file, and takes its place once it is on the storage.
    const std::string replacement = std::string{kFile} + ".new";
    board.attach<FailingFile>(replacement, FailingFile::At::Write);
    EXPECT_EQ(save({{"x", 1}}), 0) << "nothing to write";
    EXPECT_EQ(save({{"x", 2}}), -1);
    board.attach<FailingFile>(replacement, FailingFile::At::Sync);
    EXPECT_EQ(save({{"x", 3}}), -1);
    EXPECT_EQ(board.readFile(kFile), "\tx=1\n\tcrcSum=239\n") << "the file stays as it was";
}

TEST(SettingsFile, HoldsAtMost128Lines)
{
    std::string lines;
    for (int line = 0; line < 127; ++line)
        lines += "-\n";
    const Board board = bootWith(lines);

    ASSERT_EQ(save({{"x", 1}}), 0);
    const std::string full = board.readFile(kFile);
    EXPECT_EQ(save({{"y", 1}}), -1);

    EXPECT_EQ(board.readFile(kFile), full);
    EXPECT_EQ(KEL_strGetValCheckSum(kFile, "x", '=', nullptr, nullptr), 0);
}
