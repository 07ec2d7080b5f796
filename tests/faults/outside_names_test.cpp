// Names, paths and folders that come from a caller or another process: none may lead the library's files elsewhere.
#include "tests/net/net_test.h"
#include "tests/storage/flash/shared_flash.h"
#include "tests/test.h"

#include <kel/cfg_file.h>
#include <kel/flash.h>
#include <kel/net.h>
#include <kel/video_input.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

TEST(OutsideNames, AConfigurationNameThatLeadsOutOfItsFoldersIsRefusedAndCreatesNothing)
{
    const Board board = Board::ipCamera();
    for (const char* folder : {"/mnt/mtd/Config/sub", "/mnt/backup/Config/sub"})
        board.makeFolder(folder);
    board.boot();
    ASSERT_EQ(KEL_CfgFileInit(), 0);

    for (const char* name : {"../../../tmp/x", "/tmp/x", "", "..", "sub/../../x", "sub/.."}) {
        CfgFileHandle handle = nullptr;
        EXPECT_EQ(KEL_CfgFileOpen(name, &handle), -1) << name;
        EXPECT_EQ(handle, nullptr) << name;
    }
    for (const char* outside : {"/tmp/x", "/mnt/x", "/mnt/mtd/x", "/mnt/backup/x"})
        EXPECT_FALSE(board.exists(outside)) << outside;
    EXPECT_EQ(board.logged("fileopen fail"), 6);

    // A sub-folder that stays inside, and a name that only starts with dots, are names like any other.
    for (const char* name : {"sub/record", "..record"}) {
        CfgFileHandle handle = nullptr;
        ASSERT_EQ(KEL_CfgFileOpen(name, &handle), 0) << name;
        EXPECT_EQ(KEL_CfgFileWrite(handle, "abc", 3, 1), 3);
        EXPECT_EQ(KEL_CfgFileClose(handle), 0);
    }
    EXPECT_EQ(board.readFile("/mnt/backup/Config/sub/record").substr(0, 3), "abc");
    EXPECT_EQ(board.readFile("/mnt/mtd/Config/..record").substr(0, 3), "abc");
}

TEST(OutsideNames, ABridgeMemberThatReadsAsShellIsRefusedWhenTheBridgeExistsToo)
{
    const Board board = cameraWithLinks({"eth0", "eth1"});
    board.boot();
    const auto create = [](std::vector<const char*> devs) {
        NetBridgeDesc desc{"br0", devs.data(), static_cast<int32_t>(devs.size())};
        NetBridge* bridge = nullptr;
        return createNetBridge(&desc, &bridge) == 0 ? bridge : nullptr;
    };

    NetBridge* bridge = create({"eth0"});
    ASSERT_NE(bridge, nullptr);
    const std::string recorded = board.readFile("/mnt/mtd/Config/rsbridgeinit.conf");
    EXPECT_EQ(create({"$(reboot)"}), nullptr);
    EXPECT_EQ(create({"eth1", "`reboot`"}), nullptr);
    EXPECT_EQ(board.readFile("/mnt/mtd/Config/rsbridgeinit.conf"), recorded);
    // What an interface name may hold still passes.
    NetBridge* again = create({"eth1.2", "eth0:1", "wlan_1-a"});
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->release(again), 0);
    EXPECT_EQ(bridge->release(bridge), 0);
}

namespace {

bool isFolder(const char* path)
{
    struct stat status {};
    return lstat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

TEST(OutsideNames, AFlashIsMountedAgainOnlyOnARealFallbackFolderNotOnALinkPutThere)
{
    const Board board = cameraSharingFlash("mount /dev/mtdblock7 /mnt/firmware squashfs 0");
    board.makeFolder("/mnt/elsewhere");
    board.run([] {
        ASSERT_EQ(symlink("/mnt/elsewhere", "/tmp/firmware"), 0);
        RawFlashDesc desc{};
        RawFlash* raw = nullptr;
        ASSERT_EQ(createRawFlash(&desc, &raw), 0);
        EXPECT_EQ(raw->release(raw), -1);
        // The object stays for a release once the folder is real.
        ASSERT_EQ(unlink("/tmp/firmware"), 0);
        EXPECT_EQ(raw->release(raw), 0);
        EXPECT_TRUE(isFolder("/tmp/firmware"));
    });
    EXPECT_THAT(board.systemCalls(), Contains(HasSubstr("/tmp/firmware")).Times(1));
    EXPECT_EQ(board.logged("mkdir fail!"), 1);
}

TEST(OutsideNames, PanoramaFilesFollowNoLinkThatAnotherProcessPutInTheirFolder)
{
    const Board board = Board::twoChipCamera();
    board.chip(1).writeFile("/var/tmp/avsp/camera0", "left image");
    board.writeFile("/var/secret", "kept");
    board.makeFolder("/var/elsewhere");
    board.boot();
    AvsFileList list{};
    ASSERT_EQ(KEL_Videoin_avsGetFileListAdapter(1, &list), 0);
    ASSERT_EQ(list.count, 1U);

    // The folder itself a link: nothing lands where it leads, and nothing there is listed.
    ASSERT_EQ(symlink("/var/elsewhere", "/var/tmp/avsp"), 0);
    EXPECT_EQ(KEL_Videoin_avsGetSingleFileAdapter(1, 0, &list), -1);
    EXPECT_FALSE(board.exists("/var/elsewhere/camera0"));
    AvsFileList local{};
    EXPECT_EQ(KEL_Videoin_avsGetFileListLocal(&local), -1);

    // A real folder, with the file a link to another file: that file stays as it was, and is not read either.
    ASSERT_EQ(unlink("/var/tmp/avsp"), 0);
    ASSERT_EQ(mkdir("/var/tmp/avsp", 0777), 0);
    ASSERT_EQ(symlink("/var/secret", "/var/tmp/avsp/camera0"), 0);
    EXPECT_EQ(KEL_Videoin_avsGetSingleFileAdapter(1, 0, &list), -1);
    EXPECT_EQ(board.readFile("/var/secret"), "kept");
    alignas(AvsSingleFile) uint8_t bytes[sizeof(AvsSingleFile) + 4]{};
    auto& request = *reinterpret_cast<AvsSingleFile*>(bytes);
    request.size = 4;
    strncpy(request.name, "camera0", sizeof request.name);
    EXPECT_EQ(KEL_Videoin_avsGetSingleFileLocal(&request), -1);
    EXPECT_EQ(request.data[0], 0);
}
