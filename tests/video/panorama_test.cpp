// The panorama calibration files: listed and read where they are made, fetched from a slave, and saved.
#include "tests/test.h"

#include <kel/video_input.h>

#include <cstring>
#include <map>

namespace {

/// The data must outlive the record.
AvsFileParam fileParam(const std::string& name, std::string_view data)
{
    AvsFileParam param{};
    // A name as long as the field or longer is left without a terminator; a shorter one is filled
    // up with zeros.
    strncpy(param.name, name.c_str(), sizeof param.name);
    param.data = data.data();
    param.size = uint32_t(data.size());
    return param;
}

} // namespace

// Two files match at first: other.bin lacks the camera prefix, and camera-folder has it but is a
// folder. The second half adds camera2 to camera9, which makes ten matching files, of which the
// list takes eight.
TEST(Panorama, ListsOnlyTheRegularCameraFilesAndAtMostEight)
{
    const Board board = Board::ipCamera();
    board.writeFile("/var/tmp/avsp/camera0.bin", "abc");
    board.writeFile("/var/tmp/avsp/camera1.bin", "12345");
    board.writeFile("/var/tmp/avsp/other.bin", "x");
    board.makeFolder("/var/tmp/avsp/camera-folder");
    board.boot();

    AvsFileList list{};
    ASSERT_EQ(KEL_Videoin_avsGetFileListLocal(&list), 0);
    ASSERT_EQ(list.count, 2U);
    // Compared as a map because the order of a folder listing is not fixed; a name listed twice
    // would collapse into one entry and fail.
    std::map<std::string, uint32_t> sizes{{list.names[0], list.sizes[0]}, {list.names[1], list.sizes[1]}};
    EXPECT_EQ(sizes, (std::map<std::string, uint32_t>{{"camera0.bin", 3}, {"camera1.bin", 5}}));

    for (int file = 2; file < 10; ++file)
        board.writeFile("/var/tmp/avsp/camera" + std::to_string(file), "x");
    list = {};
    ASSERT_EQ(KEL_Videoin_avsGetFileListLocal(&list), 0);
    EXPECT_EQ(list.count, 8U);
}

TEST(Panorama, SavesUnderAPathCutTo63CharactersAndRefusesAPath)
{
    const Board board = Board::ipCamera();
    board.makeFolder("/mnt/appdata/avsp");
    board.boot();
    const std::string name(60, 'n');

    AvsFileParam param = fileParam(name, "calibration");
    EXPECT_EQ(VIDEOIN_saveAvsFile(0, &param), 0);
    // The folder part with its last slash is 18 characters long, so 45 of the 60 letters fit into
    // the 63.
    EXPECT_EQ(board.readFile("/mnt/appdata/avsp/" + name.substr(0, 63 - 18)), "calibration");

    for (const char* refused : {"../escaped", "", "..", "a/b"}) {
        SCOPED_TRACE(refused);
        param = fileParam(refused, "x");
        EXPECT_EQ(VIDEOIN_saveAvsFile(0, &param), -1);
    }
    // Fills the whole field, so that the name has no terminator and must be refused for that
    // alone.
    memset(param.name, 'u', sizeof param.name);
    EXPECT_EQ(VIDEOIN_saveAvsFile(0, &param), -1);
    EXPECT_FALSE(board.exists("/mnt/appdata/escaped"));
}

TEST(Panorama, FetchesASlavesFilesAndRefusesOneThatOutgrewItsListing)
{
    const Board board = Board::twoChipCamera();
    board.chip(1).writeFile("/var/tmp/avsp/camera0", "left image");
    board.chip(1).writeFile("/var/tmp/avsp/camera1", "right image");
    board.chip(1).makeFolder("/mnt/appdata/avsp");
    board.boot();

    AvsFileList list{};
    ASSERT_EQ(KEL_Videoin_avsGetFileListAdapter(1, &list), 0);
    ASSERT_EQ(list.count, 2U);
    // The slave may list the two in either order: right is the index of camera1, and 1 - right
    // that of camera0.
    const int right = std::string{list.names[0]} == "camera1" ? 0 : 1;
    // The file holds 11 bytes, so with 3 in the list it looks as if it had grown since the
    // listing.
    list.sizes[right] = 3;
    EXPECT_EQ(KEL_Videoin_avsGetSingleFileAdapter(1, 1 - right, &list), 0);
    EXPECT_EQ(KEL_Videoin_avsGetSingleFileAdapter(1, right, &list), -1);
    EXPECT_EQ(KEL_Videoin_avsGetSingleFileAdapter(1, 8, &list), -1);

    EXPECT_EQ(board.readFile("/var/tmp/avsp/camera0"), "left image");
    EXPECT_FALSE(board.exists("/var/tmp/avsp/camera1"));
    // The slave's own log has the message, and only once: index 8, one past the eight entries, is
    // refused without it.
    EXPECT_EQ(board.chip(1).logged("file size is not equal"), 1);

    const AvsFileParam param = fileParam("stitch.bin", "table");
    EXPECT_EQ(VIDEOIN_saveAvsFile(1, &param), 0);
    EXPECT_EQ(board.chip(1).readFile("/mnt/appdata/avsp/stitch.bin"), "table");
}

TEST(Panorama, AFetchedFileThatCannotBeStoredHereIsAFailure)
{
    const Board board = Board::twoChipCamera();
    board.chip(1).writeFile("/var/tmp/avsp/camera0", "left image");
    // A regular file in the folder's place lets the fetch from the slave work but makes the local
    // open fail.
    board.writeFile("/var/tmp/avsp", "a file where the folder should be");
    board.boot();

    AvsFileList list{};
    ASSERT_EQ(KEL_Videoin_avsGetFileListAdapter(1, &list), 0);
    ASSERT_EQ(list.count, 1U);
    EXPECT_EQ(KEL_Videoin_avsGetSingleFileAdapter(1, 0, &list), -1);
    EXPECT_EQ(board.logged("open file /var/tmp/avsp/camera0 failed"), 1);
}

TEST(Panorama, ReadsAFileForTheMasterOnlyByAPlainName)
{
    const Board board = Board::ipCamera();
    board.writeFile("/var/tmp/avsp/camera0", "image");
    board.writeFile("/var/tmp/secret", "other");
    board.boot();
    // The 16 bytes past the record leave room for the file's contents, of which this test reads
    // five.
    alignas(AvsSingleFile) uint8_t bytes[sizeof(AvsSingleFile) + 16];
    auto& request = *reinterpret_cast<AvsSingleFile*>(bytes);
    const auto ask = [&](const char* name) {
        // Clears the contents of the request before, so that a zero in data[0] after a refusal
        // shows that nothing was read.
        memset(bytes, 0, sizeof bytes);
        request.size = 5;
        strncpy(request.name, name, sizeof request.name);
        return KEL_Videoin_avsGetSingleFileLocal(&request);
    };

    ASSERT_EQ(ask("camera0"), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.data), 5), "image");
    // ../secret names a file that exists, so its refusal comes from the name and not from a failed
    // open.
    for (const char* refused : {"../secret", "", "..", "camera0/x"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(ask(refused), -1);
        EXPECT_EQ(request.data[0], 0);
    }
    memset(request.name, 'c', sizeof request.name);
    EXPECT_EQ(KEL_Videoin_avsGetSingleFileLocal(&request), -1);
}
