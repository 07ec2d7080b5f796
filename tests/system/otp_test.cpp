#include "tests/test.h"

#include "sim/system/devices.h"

#include <kel/otp.h>

#include <cstring>

TEST(Otp, RefusesWhatNeedsABackEndAndNamesTheResults)
{
    const Board board = Board::ipCamera();
    board.boot();

    EXPECT_EQ(KEL_otpIsExist(), -1);
    EXPECT_EQ(KEL_otpCmd(15, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(KEL_otpCmd(5, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(board.logged("not support otp"), 0);
    EXPECT_EQ(KEL_otpCmd(9, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(board.logged("(KEL_otpCmdGetLang|"), 1);
    EXPECT_EQ(board.logged("KEL_otpCmdGetLang, not support otp"), 1);

    const struct {
        int32_t code;
        const char* name;
    } names[] = {{2, "OEC_ARG_INVALID"}, {0, "OEC_SUCC"}, {42, "OEC_NOT_ERR_CODE"}, {-1, "OEC_NOT_ERR_CODE"}};
    for (const auto& [code, name] : names) {
        char output[129];
        std::memset(output, 'x', sizeof output);
        uint32_t length = 0;
        ASSERT_EQ(KEL_otpCmd(10, &code, 4, output, &length), 0);
        EXPECT_STREQ(output, name);
        EXPECT_EQ(length, strlen(name));
    }
    uint32_t length = 0;
    const int32_t code = 2;
    EXPECT_EQ(KEL_otpCmd(10, &code, 4, nullptr, &length), 2);

    uint32_t registered = 9;
    ASSERT_EQ(KEL_otpCmd(14, nullptr, 0, &registered, &length), 0);
    EXPECT_TRUE(registered == 0 && length == 4);
    EXPECT_EQ(KEL_otpCmd(14, nullptr, 0, nullptr, nullptr), 0);
    char language[17];
    EXPECT_EQ(KEL_getLanguageInfo(language), -1);

    const auto* table = static_cast<const uint8_t*>(exportedData("otp_err_msg"));
    EXPECT_EQ(slice(Bytes(table, table + 8 * 516), 516 * 7, 4), words({7}));
}

TEST(CryptChip, ReadsThroughItsNodeOrReportsNoChip)
{
    const Board board = Board::ipCamera();
    board.boot();
    char text[16] = {};
    CryptBuffer buffer{text, sizeof text};
    uint32_t attribute = 7;

    EXPECT_EQ(KEL_cryptGetHwid(&buffer), 0);
    EXPECT_EQ(KEL_cryptGetLanguage(&buffer), 0);
    EXPECT_EQ(KEL_cryptGetUserAttr(&attribute), 0);
    EXPECT_EQ(board.logged("WARN  : Device has no crypt chip!"), 3);
    EXPECT_TRUE(text[0] == 0 && attribute == 7);

    fitCryptChip(board, {.hwid = "HW-1", .language = "SimpChinese", .userAttribute = 1});
    ASSERT_EQ(KEL_cryptGetHwid(&buffer), 0);
    EXPECT_STREQ(text, "HW-1");
    ASSERT_EQ(KEL_cryptGetLanguage(&buffer), 0);
    EXPECT_STREQ(text, "SimpChinese");
    ASSERT_EQ(KEL_cryptGetUserAttr(&attribute), 0);
    EXPECT_EQ(attribute, 1U);
    EXPECT_EQ(board.node(kCryptNode).calls(0xc0045004).back(),
              words({static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text)), 16}));

    CryptBuffer empty{text, 0};
    EXPECT_EQ(KEL_cryptGetLanguage(&empty), -1);
    EXPECT_EQ(KEL_cryptGetHwid(nullptr), -1);
    board.node(kCryptNode).refuse(0xc0045003);
    EXPECT_EQ(KEL_cryptGetHwid(&buffer), -1);
    EXPECT_EQ(board.logged("Fail to ioctl KEM_CPT_GETWID!"), 1);
}

TEST(CryptChip, ReadsTheLanguageThroughTheMiscDriverWhereItServesTheChip)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setName("DEMO-MISC-CRYPT");
    board.node(kMiscNode).on(0xc0044d1b, 0, [](void* argument) {
        std::memcpy(argument, "English", 8);
        return 0;
    });
    board.boot();

    char text[16] = {};
    CryptBuffer buffer{text, sizeof text};
    ASSERT_EQ(KEL_cryptGetLanguage(&buffer), 0);
    EXPECT_STREQ(text, "English");
}
