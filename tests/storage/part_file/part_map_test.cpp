#include "storage/flash/part_map.h"
#include "storage/flash/table.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

constexpr uint64_t kNone = 0xffffffff;

// The driver's table and what start-up found, as this test sets them.
std::vector<PartionEntry> driverTable;
kel::flash::DriverValues values{.bootSupportSwitchPart = 1};
uint8_t bootCopy = 0;

PartionEntry entry(const char* name, uint64_t offset, uint64_t backupOffset)
{
    PartionEntry made{.size = 0x100000, .offset = offset, .backupOffset = backupOffset};
    strncpy(made.name, name, sizeof made.name - 1);
    return made;
}

/// A cramfs image of one file, made by the kernel's tool.
std::string imageOf(const std::string& name, const std::string& content)
{
    char folder[] = "/tmp/part-map-XXXXXX";
    if (!mkdtemp(folder))
        abort();
    const std::string root = std::string{folder} + "/root";
    std::ofstream{(mkdir(root.c_str(), 0755), root + "/" + name), std::ios::binary} << content;
    if (system(("mkfs.cramfs " + root + " " + folder + "/image >/dev/null && rm -r " + root).c_str()) != 0)
        abort();
    std::stringstream image;
    image << std::ifstream{std::string{folder} + "/image", std::ios::binary}.rdbuf();
    system(("rm -r " + std::string{folder}).c_str());
    return image.str();
}

auto* const object = reinterpret_cast<RawFlash*>(&values);

int applied(const std::string& name, const std::string& content, uint32_t length = 0)
{
    const std::string image = imageOf(name, content);
    return Flash_flushPart(object, image.data(), length);
}

int64_t mapped(uint64_t address)
{
    uint64_t to = 0x5555;
    return Flash_getFlashAddr(object, address, &to) == 0 ? static_cast<int64_t>(to) : -1;
}

struct PartMap : testing::Test {
    void SetUp() override
    {
        driverTable = {entry("U-Boot", 0, 0xf00000), entry("partition", 0x100000, 0x900000),
                       entry("Kernel", 0x200000, 0xa00000), entry("web", 0x300000, kNone), entry("romfs", 0x400000, 0)};
    }
};

// CR LF ends, comments, a continued record, quotes and blanks, and four hexadecimal digits without their "0x".
constexpr char kVersion2[] = "# name,cs,offset,size,mask,fs_flags,fs_type,mount,backup\r\n"
                             "U-Boot, 0, 0x00000000, 0x00100000, R, , , \"\", 0x00f00000\r\n"
                             "partition, 0, 0x00100000, 0x00100000, RW, R, cramfs,\\   \r\n"
                             "   \"mount -t cramfs /dev/mtd1 /a\", 0x00800000\r\n"
                             "\r\n"
                             "Kernel,0,0x00200000,0x00100000,RW,RW,squashfs,\"\",0x00a00000\r\n"
                             "web,0,0x00300000,0x00100000,RW,,ext4,\"\",1234\r\n"
                             "END\r\n"
                             "romfs,0,0x00400000,0x00100000,RW,,ext4,\"\",0x00b00000\r\n";

TEST_F(PartMap, MapsThroughTheDriversTableUntilAFileIsApplied)
{
    EXPECT_EQ(mapped(0x100000), 0x900000);
    EXPECT_EQ(mapped(0x900000), 0x900000);
    EXPECT_EQ(mapped(0), 0);
    EXPECT_EQ(mapped(0x300000), 0x300000);
    EXPECT_EQ(mapped(0x400000), 0x400000);
    EXPECT_EQ(mapped(0x123), -1);
    EXPECT_EQ(kel::flash::partMapBackupOffset(), 0U);
}

TEST_F(PartMap, WritesTheCopyThatIsNotRunning)
{
    ASSERT_EQ(applied("partitionV2.txt", kVersion2), 0);
    EXPECT_EQ(kel::flash::partMapBackupOffset(), 0x800000U);
    const struct {
        uint64_t address;
        int64_t fromMain;
        int64_t fromBackup;
    } cases[] = {
        {0x100000, 0x800000, 0x100000}, {0x800000, 0x800000, 0x100000},
        {0x200000, 0xa00000, 0x200000}, {0, 0, 0},
        {0x300000, 0x34, 0x300000},     {0x400000, -1, -1},
    };
    for (const auto& each : cases) {
        bootCopy = 0;
        EXPECT_EQ(mapped(each.address), each.fromMain) << each.address;
        bootCopy = 1;
        EXPECT_EQ(mapped(each.address), each.fromBackup) << each.address;
    }
}

TEST_F(PartMap, KeepsTheMapAsItWasAfterAFileThatDoesNotParse)
{
    ASSERT_EQ(applied("partitionV2.txt", kVersion2), 0);
    const std::string fiveFields = "Kernel, 0, 0x00200000, 0x00100000, RW\n";
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"partitionV2.txt", fiveFields},
        {"partitionV3.txt", "Kernel, 0, 0x00200000, 0x00100000, RO, , , \"\", 0x00c00000\n"},
        {"partitionV3.txt", "Kernel, 0, 0x00200000, 0x00100000, RW, , fat, \"\", 0x00c00000\n"},
        {"partitionV3.txt", "Kernel, 0, 0x00200000, 0x00100000, RW, , , \"" + std::string(1024, 'm') + "\", 0xc\n"},
        {"partitionV3.txt", "sixteen-letters!, 0, 0x00200000, 0x00100000, RW, , , \"\", 0x00c00000\n"},
        {"partition.txt", std::string(6, 'p') + "," + fiveFields},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(applied(each.name, each.content), -1) << each.content;
        EXPECT_EQ(mapped(0x200000), 0xa00000);
    }
    // An image cut short of its file.
    const std::string image = imageOf("partition.txt", fiveFields);
    EXPECT_EQ(Flash_flushPart(object, image.data(), 100), -1);
    EXPECT_EQ(Flash_flushPart(nullptr, image.data(), 0), -1);
    EXPECT_EQ(mapped(0x200000), 0xa00000);
}

TEST_F(PartMap, EndsTheTableAtAShortRecordAndAppliesWhatCameBefore)
{
    constexpr char kShort[] = "Kernel,0,0x1,0x1,RW,,,\"\",0x0001\n";
    static_assert(sizeof kShort - 2 == 31);
    ASSERT_EQ(applied("partitionV2.txt", "Kernel, 0, 0x00200000, 0x00100000, RW, , , \"\", 0x00c00000\n" +
                                             std::string{kShort} +
                                             "web, 0, 0x00300000, 0x00100000, RW, , , \"\", 0x00d00000\n"),
              0);
    EXPECT_EQ(mapped(0x200000), 0xc00000);
    EXPECT_EQ(mapped(0x300000), -1);
    // A first-version record has no backup.
    ASSERT_EQ(applied("partition.txt", "Kernel, 0, 0x00200000, 0x00100000, RW, , , \"\", 0x00c00000\n"), 0);
    EXPECT_EQ(mapped(0x200000), 0x200000);
}

TEST_F(PartMap, AppliesNoMoreThanTheFlashHasAndNothingWithoutSwitchableCopies)
{
    std::string six;
    for (int index = 0; index < 6; ++index)
        six += "part" + std::to_string(index) + ", 0, 0x0" + std::to_string(index) + "000000, 0x00100000, RW\n";
    EXPECT_EQ(applied("partition.txt", six), -1);
    EXPECT_EQ(mapped(0x100000), 0x900000);

    values.bootSupportSwitchPart = 0;
    EXPECT_EQ(applied("partitionV2.txt", kVersion2), 0);
    EXPECT_EQ(mapped(0x100000), 0x900000);
    values.bootSupportSwitchPart = 1;
}

} // namespace

namespace kel::flash {

std::span<const PartionEntry> partitions()
{
    return driverTable;
}

const DriverValues& driverValues()
{
    return values;
}

} // namespace kel::flash

int KEL_bootFromBackupPart(uint8_t* flag)
{
    *flag = bootCopy;
    return 0;
}
