#include "tests/system/system_object.h"
#include "tests/test.h"

#include <kel/boot_env.h>
#include <kel/system.h>

#include <set>
#include <string>

namespace {

constexpr char kAfLink[] = "/mnt/mtd/Config/afConfig";
constexpr char kAfFolder[] = "/var/custom/afConfig/";

/// The names of a list, in a set: the folder's reading order is the file system's.
std::set<std::string> listed(SystemWrapper* system, int type, int expected = 0)
{
    SystemLoadFileList list{};
    EXPECT_EQ(system->getLoadFileList(system, type, &list), expected) << type;
    std::set<std::string> names;
    for (int entry = 0; entry < list.count; ++entry)
        names.insert(list.names[entry]);
    return names;
}

std::string linkOf(const char* link)
{
    return shell(std::string{"readlink "} + link).output;
}

Board boardWithTuning()
{
    const Board board = Board::ipCamera();
    board.makeFolder("/mnt/mtd/Config");
    for (const char* folder : {"day2", "xday", "day", "night", ".hidden"})
        board.makeFolder(std::string{kAfFolder} + folder);
    board.writeFile(std::string{kAfFolder} + "dayfile", "not a folder");
    return board;
}

} // namespace

TEST(LoadFiles, ListsPackagesAndTuningFolders)
{
    const Board board = boardWithTuning();
    for (const char* file : {"mv_face.zip", "mv_car.zip.bak", "face.zip", "mv_.zip.zip"})
        board.writeFile(std::string{"/mnt/dsp/"} + file, "");
    board.makeFolder("/var/custom/aewConfig");
    board.makeFolder("/mnt/firmware/algCfg/plates");
    board.boot();
    SystemWrapper* system = systemObject();

    EXPECT_EQ(listed(system, LOAD_FILE_ALGORITHM), std::set<std::string>{"face"});
    EXPECT_EQ(listed(system, LOAD_FILE_AF), (std::set<std::string>{"day2", "xday", "day", "night", ".hidden"}));
    EXPECT_EQ(listed(system, LOAD_FILE_AEW, -1), std::set<std::string>{});
    // Without the data folder the algorithm configuration comes from the firmware's.
    EXPECT_EQ(listed(system, LOAD_FILE_ALG_CONFIG), std::set<std::string>{"plates"});
    board.remove("/mnt/firmware/algCfg/plates");
    board.remove("/mnt/firmware/algCfg");
    EXPECT_EQ(listed(system, LOAD_FILE_ALG_CONFIG, -1), std::set<std::string>{});
    EXPECT_EQ(board.logged("System_getLoadFileList : Failed to open dir /mnt/firmware/algCfg/"), 1);

    SystemLoadFileList list{};
    EXPECT_EQ(system->getLoadFileList(system, 4, &list), -1);
    EXPECT_EQ(system->getLoadFileList(system, 1, nullptr), -1);
    EXPECT_EQ(board.logged("System_getLoadFileList : input wrong!"), 1);
}

TEST(LoadFiles, LinksTheFolderOfThatNameBeforeOneThatHoldsIt)
{
    const Board board = boardWithTuning();
    board.boot();
    SystemWrapper* system = systemObject();

    const struct {
        const char* name;
        int result;
        const char* link;
        const char* got;
    } cases[] = {
        {"day", 0, "/var/custom/afConfig/day\n", "day"},
        {"ay2", 0, "/var/custom/afConfig/day2\n", "day2"},
        // Nothing fits: the last choice stays. A plain file is no candidate.
        {"file", -1, "/var/custom/afConfig/day2\n", "day2"},
        {"nigh", 0, "/var/custom/afConfig/night\n", "night"},
    };
    for (const auto& [name, result, link, got] : cases) {
        EXPECT_EQ(system->setLoadFile(system, LOAD_FILE_AF, name), result) << name;
        EXPECT_EQ(linkOf(kAfLink), link) << name;
        char chosen[16] = {};
        EXPECT_EQ(system->getLoadFile(system, LOAD_FILE_AF, chosen, sizeof chosen), 0) << name;
        EXPECT_STREQ(chosen, got);
    }
    EXPECT_EQ(board.logged("System_setLoadFile : Failed to get source file file to create link"), 1);
    EXPECT_EQ(board.logged("[libkel] WARN  (System_setLoadFile|"), 3);

    // Cut to the buffer, with its terminator; no room for one is refused.
    char cut[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(system->getLoadFile(system, LOAD_FILE_AF, cut, sizeof cut), 0);
    EXPECT_STREQ(cut, "nig");
    EXPECT_EQ(system->getLoadFile(system, LOAD_FILE_AF, cut, 0), -1);
    EXPECT_EQ(cut[0], 'n');
    EXPECT_EQ(system->setLoadFile(system, 4, "day"), -1);
    EXPECT_EQ(board.logged("input wrong"), 1);
}

TEST(LoadFiles, KeepsADanglingLinkAndFailsToReplaceIt)
{
    const Board board = boardWithTuning();
    board.boot();
    SystemWrapper* system = systemObject();
    ASSERT_EQ(system->setLoadFile(system, LOAD_FILE_AF, "night"), 0);
    board.remove(std::string{kAfFolder} + "night");

    EXPECT_EQ(system->setLoadFile(system, LOAD_FILE_AF, "day"), -1);
    EXPECT_EQ(linkOf(kAfLink), "/var/custom/afConfig/night\n");
    EXPECT_EQ(board.logged("System_setLoadFile : Failed to create link /mnt/mtd/Config/afConfig"), 1);
    char chosen[16] = {};
    EXPECT_EQ(system->getLoadFile(system, LOAD_FILE_AF, chosen, sizeof chosen), -1);
    EXPECT_EQ(board.logged("System_getLoadFile : link /mnt/mtd/Config/afConfig not exit"), 1);

    // A file in the link's place is no choice to replace either.
    board.remove(kAfLink);
    board.writeFile(kAfLink, "kept");
    EXPECT_EQ(system->setLoadFile(system, LOAD_FILE_AF, "day"), -1);
    EXPECT_EQ(board.readFile(kAfLink), "kept");
}

TEST(LoadFiles, KeepsThePackageInTheBootEnvironmentAndTheConfigurationWhereItIs)
{
    const Board board = Board::ipCamera();
    board.makeFolder("/mnt/mtd/Config");
    board.makeFolder("/mnt/firmware/algCfg/plates-v2");
    board.boot();
    SystemWrapper* system = systemObject();

    ASSERT_EQ(system->setLoadFile(system, LOAD_FILE_ALGORITHM, "face"), 0);
    char value[16] = {};
    ASSERT_EQ(getBootParameter("algorithm", value, sizeof value), 0);
    EXPECT_STREQ(value, "face");
    char chosen[16] = {};
    EXPECT_EQ(system->getLoadFile(system, LOAD_FILE_ALGORITHM, chosen, sizeof chosen), 0);
    EXPECT_STREQ(chosen, "face");

    ASSERT_EQ(system->setLoadFile(system, LOAD_FILE_ALG_CONFIG, "plates"), 0);
    EXPECT_EQ(linkOf("/mnt/mtd/Config/algConfig"), "/mnt/firmware/algCfg/plates-v2\n");
    EXPECT_EQ(board.logged("System_setLoadFile >> algorithm = plates"), 1);
}
