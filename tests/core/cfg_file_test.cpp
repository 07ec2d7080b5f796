#include "tests/test.h"

#include <kel/cfg_file.h>

#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr char kMain[] = "/mnt/mtd/Config/record";
constexpr char kBackup[] = "/mnt/backup/Config/record";

/// The data and the trailer of a copy.
std::string copyOf(std::string_view data, uint32_t version)
{
    uint16_t sum = 0;
    for (const char byte : data)
        sum += static_cast<uint8_t>(byte);
    const Bytes trailer = Record{128}.u16(0, sum).text(2, "QX").u32(4, version).text(127, "E");
    return std::string{data} + std::string{trailer.begin(), trailer.end()};
}

class DualCopyFile : public testing::Test {
protected:
    DualCopyFile()
    {
        board.makeFolder("/mnt/mtd/Config");
        board.makeFolder("/mnt/backup/Config");
    }

    CfgFileHandle openRecord()
    {
        CfgFileHandle handle = nullptr;
        EXPECT_EQ(KEL_CfgFileOpen("record", &handle), 0);
        return handle;
    }

    std::string readRecord(CfgFileHandle handle, size_t size)
    {
        std::string data(size, '\0');
        EXPECT_EQ(KEL_CfgFileRead(handle, data.data(), static_cast<int>(size)), static_cast<int>(size));
        return data;
    }

    int writeRecord(CfgFileHandle handle, std::string_view data)
    {
        return KEL_CfgFileWrite(handle, data.data(), static_cast<int>(data.size()), 1);
    }

    const Board board = Board::ipCamera();
};

} // namespace

TEST_F(DualCopyFile, WritesBothCopiesWithTheSumAndARisingVersion)
{
    board.boot();
    ASSERT_EQ(KEL_CfgFileInit(), 0);
    CfgFileHandle handle = openRecord();
    EXPECT_EQ(board.logged("both cfg file is error"), 1);
    ASSERT_EQ(KEL_CfgFileWrite(handle, "0123456789", 10, 0), 10);
    EXPECT_EQ(board.readFile(kMain), copyOf("0123456789", 1));
    EXPECT_EQ(board.readFile(kBackup), copyOf("0123456789", 1));
    EXPECT_EQ(board.readFile(kMain).size(), 138U);

    ASSERT_EQ(writeRecord(handle, "abc"), 3);
    EXPECT_EQ(board.readFile(kMain), copyOf("abc", 2));
    EXPECT_EQ(board.readFile(kBackup), copyOf("abc", 2));
    EXPECT_EQ(readRecord(handle, 3), "abc");

    EXPECT_EQ(KEL_CfgFileWrite(handle, nullptr, 3, 1), -1);
    EXPECT_EQ(KEL_CfgFileWrite(handle, "abc", 0, 1), -1);
    EXPECT_EQ(KEL_CfgFileRead(handle, nullptr, 3), -1);
    EXPECT_EQ(KEL_CfgFileRead(nullptr, nullptr, 3), -1);
    EXPECT_EQ(KEL_CfgFileClose(handle), 0);
    EXPECT_EQ(KEL_CfgFileClose(nullptr), -1);
    EXPECT_EQ(board.readFile(kMain), copyOf("abc", 2));
}

TEST_F(DualCopyFile, TheNewerSoundCopyReplacesTheOther)
{
    board.writeFile(kMain, copyOf("older", 5));
    board.writeFile(kBackup, copyOf("newer", 7));
    board.boot();

    CfgFileHandle handle = openRecord();
    EXPECT_EQ(board.readFile(kMain), copyOf("newer", 7));
    EXPECT_EQ(readRecord(handle, 5), "newer");
    ASSERT_EQ(writeRecord(handle, "later"), 5);
    EXPECT_EQ(board.readFile(kMain), copyOf("later", 8));
    EXPECT_EQ(board.readFile(kBackup), copyOf("later", 8));
    KEL_CfgFileClose(handle);
}

TEST_F(DualCopyFile, ARecordIsReadBackWholeAfterEitherCopyIsDamagedOrCutShort)
{
    // After the cut, the last 128 bytes of this record look like a trailer with a matching sum and a higher version.
    std::string record(300, '\0');
    record[0] = 5;
    record[1] = 5;
    record[5] = 9;
    const std::string sound = copyOf(record, 1);
    std::string flipped = sound;
    flipped[100] = 1;

    const struct {
        const char* damage;
        const char* file;
        std::string content;
    } kDamages[] = {
        {"main flipped", kMain, flipped},
        {"backup flipped", kBackup, flipped},
        {"main shorter than a trailer", kMain, sound.substr(0, 100)},
        {"backup cut in its trailer", kBackup, sound.substr(0, 400)},
        {"main cut where a trailer seems to stand", kMain, sound.substr(0, 129)},
        {"backup cut where a trailer seems to stand", kBackup, sound.substr(0, 129)},
        {"main empty", kMain, ""},
    };
    for (const auto& damage : kDamages) {
        board.writeFile(kMain, sound);
        board.writeFile(kBackup, sound);
        board.writeFile(damage.file, damage.content);
        board.run([&] {
            CfgFileHandle handle = openRecord();
            EXPECT_EQ(readRecord(handle, record.size()), record) << damage.damage;
            KEL_CfgFileClose(handle);
        });
        EXPECT_EQ(board.readFile(kMain), sound) << damage.damage;
        EXPECT_EQ(board.readFile(kBackup), sound) << damage.damage;
    }
}

TEST_F(DualCopyFile, AWriteOnAFullDiskKeepsTheLastRecordAndFails)
{
    // Two pages for both copies. The library's own calls to mount() reach the board, so this one bypasses them.
    ASSERT_EQ(syscall(SYS_mount, "none", board.path("/mnt").c_str(), "tmpfs", 0, "size=8k"), 0);
    board.makeFolder("/mnt/mtd/Config");
    board.makeFolder("/mnt/backup/Config");
    const std::string first(3000, 'a');
    const std::string larger(5000, 'b');
    board.run([&] {
        CfgFileHandle handle = openRecord();
        ASSERT_EQ(writeRecord(handle, first), 3000);
        EXPECT_EQ(writeRecord(handle, larger), -1);
        EXPECT_EQ(board.logged("write: main_len="), 1);
        EXPECT_EQ(readRecord(handle, first.size()), first);
        KEL_CfgFileClose(handle);
    });
    EXPECT_EQ(board.readFile(kBackup), copyOf(first, 1));

    board.run([&] {
        CfgFileHandle handle = openRecord();
        EXPECT_EQ(readRecord(handle, first.size()), first);
        KEL_CfgFileClose(handle);
    });
    EXPECT_EQ(board.readFile(kMain), copyOf(first, 1));
}
