/*
 * Feeds install texts to the parser and reads back the commands and devices it found. The fixture
 * creates one parser per test on a booted board, load hands it a text and, for Lua scripts, a
 * device text, and the command and device helpers turn each entry into a list of strings. A test
 * may load several texts in turn, each time checking the entries of the latest one. The parser is
 * released after the test, so a test must leave it alive.
 */
#include "tests/test.h"

#include <kel/install.h>

#include <string>

namespace {

struct InstallTest : testing::Test {
    void SetUp() override
    {
        board.boot();
        const int description = 0;
        ASSERT_EQ(createInstallParser(&description, &parser), 0);
    }
    void TearDown() override { EXPECT_EQ(parser->release(parser), 0); }

    int load(std::string text, std::string device = "")
    {
        // Both strings are taken by value because the parser gets pointers to characters it may
        // change. An empty device text is passed as null, which stands for none.
        return parser->LoadInstallFile(parser, text.data(), device.empty() ? nullptr : device.data());
    }
    std::vector<std::string> command(int index) const
    {
        InstallCommand found{};
        // An index that the parser refuses becomes an empty list, which differs from an entry
        // whose fields are empty strings.
        if (parser->GetCommand(parser, index, &found) != 0)
            return {};
        return {found.command, found.second, found.third};
    }
    std::vector<std::string> device(int index) const
    {
        InstallDevice found{};
        if (parser->GetSupportedDevice(parser, index, &found) != 0)
            return {};
        return {found.name, found.version};
    }

    const Board board = Board::ipCamera();
    InstallParser* parser = nullptr;
};

} // namespace

TEST_F(InstallTest, ReadsAPlainInstallFile)
{
    ASSERT_EQ(load("install 1.0\n"
                   "\n"
                   "Commands = { \"flash write kernel.img\", // the kernel\n"
                   "  \"flash write rootfs app.img\" }\n"
                   "\"ignored\"\n"
                   "Devices = {\"DEMO-CAM\", \"V1.2\",\n"
                   "\"DEMO-DOME\", \"V2\"}\n"),
              0);
    EXPECT_THAT(command(0), ElementsAre("flash", "write", "kernel.img"));
    EXPECT_THAT(command(1), ElementsAre("flash", "write", "rootfs app.img"));
    EXPECT_THAT(command(2), IsEmpty());
    EXPECT_THAT(device(0), ElementsAre("DEMO-CAM", "V1.2"));
    EXPECT_THAT(device(1), ElementsAre("DEMO-DOME", "V2"));
    EXPECT_THAT(device(2), IsEmpty());

    // The private data: count, descriptor, 25 command texts, 10 device texts (null after the last), file type.
    const auto* record = static_cast<const uint32_t*>(parser->priv);
    EXPECT_EQ(record[0], 1U);
    EXPECT_EQ(static_cast<int32_t>(record[1]), -1);
    // The texts are read as an array of pointers behind two 32-bit words. This, and the file type
    // at word 2 + 25 + 10 = 37, holds only where a pointer takes 4 bytes.
    const auto* texts = reinterpret_cast<const char* const*>(record + 2);
    EXPECT_STREQ(texts[0], "flash write kernel.img");
    EXPECT_EQ(texts[2], nullptr);
    // A device takes two texts, its name and its version, so index 3 is the version of the second
    // device.
    EXPECT_STREQ(texts[25 + 3], "V2");
    EXPECT_EQ(texts[25 + 4], nullptr);
    EXPECT_EQ(record[37], static_cast<uint32_t>(INSTALL_FILE_PLAIN));
}

TEST_F(InstallTest, SkipsTheFirstLineAndEndsASectionWithoutAComma)
{
    // The first line is never read, so its section is not seen; a string without a comma after it ends a section.
    ASSERT_EQ(load("Commands = {\"a b c\",\n\"d e f\"\nDevices \"X\" \"Y\"\n\"late one\"\n"), 0);
    EXPECT_THAT(command(0), IsEmpty());
    EXPECT_THAT(device(0), IsEmpty()) << "the device section ended with its first string";

    ASSERT_EQ(load("head\nCommands {\"one space\", \"two spaces here\"}\n"), 0);
    // A command needs three words. One with two keeps its place in the list but cannot be fetched,
    // so the next stays at index 1.
    EXPECT_THAT(command(0), IsEmpty());
    EXPECT_THAT(command(1), ElementsAre("two", "spaces", "here"));
    EXPECT_THAT(device(0), IsEmpty()) << "a device needs its version";
}

TEST_F(InstallTest, ReadsALuaScript)
{
    ASSERT_EQ(load("-- upgrade\nlocal function run(self)\n"
                   "\tself:write(\"kernel.img\", \"kernel\") self:erase(\"a\", \"b\") -- \"c\"\n"
                   "\tself:reboot()\n"
                   "end\n",
                   "-- device\nname = \"DEMO-CAM\", version = \"V3\"\n"),
              0);
    // In a script the two arguments come back in reverse order, the second one first. Both calls
    // on the line are found, and the string in the comment behind them is not.
    EXPECT_THAT(command(0), ElementsAre("write", "kernel", "kernel.img"));
    EXPECT_THAT(command(1), ElementsAre("erase", "b", "a"));
    EXPECT_THAT(command(2), IsEmpty()) << "a call without arguments";
    EXPECT_THAT(device(0), ElementsAre("DEMO-CAM", "V3"));
    EXPECT_THAT(device(1), ElementsAre("DEMO-CAM", "V3"));
    EXPECT_THAT(device(2), IsEmpty());

    // The method name is what follows "self:", however the line is indented.
    ASSERT_EQ(load("local function f()\n    self:flash(\"x\", \"y\")\nself:sync(\"a\", \"b\")\nend\n", "name = \"D\""),
              0);
    EXPECT_THAT(command(0), ElementsAre("flash", "y", "x"));
    EXPECT_THAT(command(1), ElementsAre("sync", "b", "a"));

    // A call without its opening parenthesis fails the whole load, while the call without
    // arguments above was only left out.
    EXPECT_EQ(load("local function f()\n\tself:broken \"x\"\nend\n", "name = \"D\""), -1);
    EXPECT_EQ(load("local function f()\n\tself:a(\"x\", \"y\")\nend\n"), -1) << "no device text";
    // A version without a name is accepted, and the name comes back empty.
    ASSERT_EQ(load("local function f()\n\tself:a(\"x\", \"y\")\nend\n", "x\nversion = \"V9\"\n"), 0);
    EXPECT_THAT(device(0), ElementsAre("", "V9"));
}

TEST_F(InstallTest, CutsLongTextsToTheirFields)
{
    const std::string word(40, 'w');
    ASSERT_EQ(load("x\nCommands \"" + word + " b " + std::string(200, 'c') + "\"\n"), 0);
    const std::vector<std::string> fields = command(0);
    ASSERT_EQ(fields.size(), 3U);
    // 31 characters and a terminator fill 32 bytes. The third field keeps 63 of the 200
    // characters, so with its terminator it fills 64.
    EXPECT_EQ(fields[0], std::string(31, 'w'));
    EXPECT_EQ(fields[2].size(), 63U);

    EXPECT_EQ(parser->addRef(parser), 0);
    // The parser is still used after this release, and TearDown releases it once more.
    EXPECT_EQ(parser->release(parser), 0);
    EXPECT_EQ(parser->GetCommand(parser, 0, nullptr), -1);
    // A refused creation has to leave the pointer as it was, because TearDown still releases the
    // parser through it.
    EXPECT_EQ(createInstallParser(nullptr, &parser) == 0, false);
}
