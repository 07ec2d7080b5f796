#include "sim/storage/disk.h"
#include "sim/storage/flash.h"
#include "tests/test.h"

#include <kel/disk.h>
#include <kel/product.h>

#include <fcntl.h>
#include <linux/hdreg.h>

namespace {

constexpr uint64_t kSize = 1 << 20;
constexpr uint32_t kSectors = kSize / 512;

struct DiskTest : testing::Test {
    void useInterface(uint16_t interface) const { board.part<Identity>().setItem(HWID_DISK_INTERFACE, interface); }

    const Board board = Board::ipCamera();
    const Disks& disks = board.part<Disks>();
};

/// The node names of the disks found.
std::vector<std::string> names()
{
    std::vector<std::string> found;
    for (int disk = 0; disk < StorageGetDevices(); ++disk) {
        char info[192]{};
        EXPECT_EQ(StorageGetInfo(disk, info), 0);
        EXPECT_EQ(u32At(bytesAt(info + 64, 4), 0), kSectors);
        found.emplace_back(info);
    }
    return found;
}

TEST_F(DiskTest, FindsTheMediaOfEachInterface)
{
    disks.scsi('a', kSize, false, {2, 6});
    disks.scsi('b', kSize, false, {2});
    disks.scsi('c', kSize, true);
    disks.sdCard(0, kSize);
    disks.sdCard(1, kSize);
    const struct {
        uint16_t interface;
        int result;
        std::vector<std::string> names;
    } cases[] = {
        {3, 0, {"/dev/sda6", "/dev/sdb2"}},
        {5, 0, {"/dev/sda", "/dev/sdb", "/dev/mmc0", "/dev/mmc1"}},
        {7, 0, {"/dev/sdc"}},
        {4, 0, {"/dev/mmc0"}}, // The flash has no partition for recorded data.
        {2, -1, {}},
        {9, -1, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.interface);
        useInterface(each.interface);
        board.run([&] {
            EXPECT_EQ(ide_init(), each.result);
            EXPECT_EQ(names(), each.names);
            IdeInfo info{};
            EXPECT_EQ(ide_getinfo(&info), static_cast<int>(each.names.size()));
            const uint32_t bits = (1U << each.names.size()) - 1;
            EXPECT_EQ(bytesOf(info).size(), 272U);
            EXPECT_EQ(slice(bytesOf(info), 0, 16), words({static_cast<uint32_t>(each.names.size()), bits, bits, 0}));
            IdeInfo partial;
            memset(&partial, 0xee, sizeof partial);
            EXPECT_EQ(ide_getinfo64(&partial), static_cast<int>(each.names.size()));
            const size_t known = 16 + 8 * each.names.size();
            EXPECT_EQ(slice(bytesOf(partial), 0, known), slice(bytesOf(info), 0, known));
            EXPECT_EQ(partial.ide_cap[each.names.size()], 0xeeeeeeeeeeeeeeeeULL) << "only the disks found";
            EXPECT_EQ(ide_get_no("/dev/sd"), each.interface == 4 || each.result ? -1 : 0);
            EXPECT_EQ(ide_unload(), 0);
            EXPECT_EQ(StorageGetDevices(), 0);
        });
    }
    EXPECT_EQ(board.logged("unknow store interface: 9!"), 1);
}

TEST_F(DiskTest, FindsTheEmmcDataPartitionWithoutACard)
{
    board.part<Flash>().fit(Flash::Emmc, {{"U-Boot", kSize}, {"QXfs", kSize}});
    board.writeFile("/sys/block/mmcblk0/mmcblk0p2/size", std::to_string(kSectors) + "\n");
    useInterface(4);
    board.run([] {
        EXPECT_EQ(ide_init(), 0);
        EXPECT_EQ(names(), std::vector<std::string>{"/dev/mmcblk0p2"});
        Bytes sector(512);
        EXPECT_EQ(ide_read(0, 1, 0, sector.data()), -1) << "the data partition takes no transfers";
    });
    EXPECT_EQ(board.logged("Get sd capacity failed"), 1);
    EXPECT_EQ(board.logged("unknow store interface: 6!"), 1);
}

TEST_F(DiskTest, TakesTheSizeOfACardFromSys)
{
    disks.sdCard(0, kSize);
    disks.sdCard(1, kSize);
    board.writeFile("/sys/block/mmc0/size", "many\n");
    board.remove("/sys/block/mmc1/size");
    useInterface(5);
    board.run([] {
        EXPECT_EQ(ide_init(), -1) << "a card without a size ends the scan";
        IdeInfo info{};
        EXPECT_EQ(ide_getinfo(&info), 1);
        EXPECT_EQ(info.ide_cap[0], 0U) << "a size that is no number";
    });
    EXPECT_EQ(board.logged("ERROR  (SDIO_scanFull|"), 2);
    EXPECT_EQ(board.logged("fscanf capacity failed !"), 1);
    EXPECT_EQ(board.logged("Get sd capacity failed"), 1);
}

TEST_F(DiskTest, KeepsNoMoreThanEightDisks)
{
    for (char letter = 'a'; letter <= 'j'; ++letter)
        disks.scsi(letter, kSize);
    for (int slot = 0; slot < 5; ++slot)
        disks.sdCard(slot, kSize);
    useInterface(5);
    board.run([] {
        EXPECT_EQ(ide_init(), 0);
        IdeInfo info{};
        EXPECT_EQ(ide_getinfo(&info), 8);
        EXPECT_EQ(info.ide_msk, 0xffU);
        EXPECT_EQ(names().back(), "/dev/sdh");
        char record[192];
        memset(record, 0xee, sizeof record);
        EXPECT_EQ(StorageGetInfo(8, record), -1);
        EXPECT_EQ(bytesAt(record, sizeof record), Bytes(192)) << "zero-filled even for a disk that is not there";
    });
    EXPECT_EQ(board.logged("StorageGetInfo failed, dev = 8, ide_num = 8"), 1);
}

TEST_F(DiskTest, NamesTheScanOfADiskWithoutARemovableState)
{
    disks.scsi('a', kSize);
    board.writeFile("/sys/block/sda/removable", "");
    for (const auto& [interface, scan] :
         {std::pair{3, "SATA_scanDev"}, {5, "SATA_scanFull"}, {7, "USBTOSD_scanFull"}}) {
        SCOPED_TRACE(interface);
        useInterface(interface);
        board.run([] { ide_init(); });
        EXPECT_EQ(board.logged(std::string{"ERROR  ("} + scan + "|"), 10) << "each letter's state is read";
    }
    EXPECT_EQ(board.logged("fscanf state failed !"), 30);
}

TEST_F(DiskTest, ClosesWhatAnEarlierScanLeftOpen)
{
    disks.scsi('a', kSize, false, {2});
    useInterface(3);
    board.run([] {
        ASSERT_EQ(ide_init(), 0);
        ASSERT_EQ(ide_init(), 0);
        EXPECT_EQ(ide_unload(), 0);
        Bytes sector(512);
        EXPECT_EQ(ide_read(0, 1, 0, sector.data()), -1);
        EXPECT_EQ(ide_init(), 0) << "a scan after the unload finds the disk again";
        EXPECT_EQ(ide_read(0, 1, 0, sector.data()), 0);
    });
    EXPECT_EQ(board.logged("disk[0] fd["), 1) << "only the second scan finds descriptors open";
    EXPECT_EQ(board.logged("disk[0] fd_sync["), 1);
    EXPECT_EQ(board.logged("not close, close it."), 2);
}

TEST_F(DiskTest, TransfersSectorsAndMarksADiskThatFailsTwice)
{
    BlockMedium& sata = disks.scsi('a', kSize);
    BlockMedium& card = disks.sdCard(0, kSize);
    useInterface(5);
    sata.put(3 * 512, noise(17 * 512, 8));
    board.run([&] {
        ASSERT_EQ(ide_init(), 0);
        Bytes data(17 * 512);
        ASSERT_EQ(ide_read(0, 17, 3, data.data()), 0);
        EXPECT_EQ(data, noise(17 * 512, 8));
        data.resize(512);
        ASSERT_EQ(ide_read(0, 1, 3, data.data()), 0) << "a whole disk has no second descriptor for small reads";
        EXPECT_EQ(data, noise(512, 8));
        ASSERT_EQ(ide_write(1, 1, 3, noise(512, 10).data()), 0);

        IdeInfo info{};
        *card.failingReads = 1;
        EXPECT_EQ(ide_read(1, 1, 3, data.data()), -1);
        *sata.failingReads = 1;
        EXPECT_EQ(ide_read(0, 1, 3, data.data()), 0) << "a disk is tried twice";
        ide_getinfo(&info);
        EXPECT_EQ(info.ide_bad, 0U);
        *sata.failingReads = 2;
        EXPECT_EQ(ide_read(0, 1, 3, data.data()), -1);
        ide_getinfo(&info);
        EXPECT_EQ(info.ide_bad, 1U);
        EXPECT_EQ(ide_read(2, 1, 0, data.data()), -1);
    });
    EXPECT_EQ(card.at(3 * 512, 512), noise(512, 10));
}

TEST_F(DiskTest, ReadsSmallPiecesOfAPartitionThroughItsSynchronousDescriptor)
{
    const DiskMedium& partition = disks.partition('a', 2, kSize);
    disks.scsi('a', kSize);
    useInterface(3);
    board.run([] {
        ASSERT_EQ(ide_init(), 0);
        Bytes data(17 * 512);
        EXPECT_EQ(ide_read(0, 16, 0, data.data()), 0);
        EXPECT_EQ(ide_read(0, 17, 0, data.data()), 0);
        EXPECT_EQ(ide_write(0, 1, 0, data.data()), 0);
    });
    EXPECT_EQ(*partition.otherReads, 1);
    EXPECT_EQ(*partition.directReads, 1);
}

TEST_F(DiskTest, PutsTheDisksOfAMaskIntoStandby)
{
    BlockMedium& first = disks.scsi('a', kSize, false, {2});
    BlockMedium& second = disks.scsi('b', kSize);
    useInterface(3);
    board.run([] {
        ASSERT_EQ(ide_init(), 0);
        EXPECT_EQ(ide_setstandby_multi(3, 5), 0);
        EXPECT_EQ(ide_setstandby(1, 0), 0);
        EXPECT_EQ(ide_wakeup(1), 0);
        EXPECT_EQ(ide_setstandby_multi(4, 5), -1);
        EXPECT_EQ(ide_setstandby(2, 5), -1);
    });
    EXPECT_EQ(board.logged("IDE: ERROR MASK"), 1);
    const Bytes standby = hex("e0 00 05 00 00 00 00");
    EXPECT_THAT(board.node("/dev/sda2").calls(HDIO_DRIVE_TASK), ElementsAre(standby));
    EXPECT_THAT(second.calls(HDIO_DRIVE_TASK),
                ElementsAre(standby, hex("e3 00 00 00 00 00 00"), hex("e1 00 00 00 00 00 00")));
    EXPECT_THAT(first.calls(HDIO_DRIVE_TASK), IsEmpty()) << "the disk is used through its partition";
}

TEST_F(DiskTest, ReadsSmartDataAndThresholds)
{
    disks.scsi('a', kSize);
    disks.scsi('b', kSize, false, {}, ScsiIdentity{.smart = false});
    useInterface(5);
    board.run([] {
        ASSERT_EQ(ide_init(), 0);
        Bytes data(512);
        Bytes thresholds(512);
        ASSERT_EQ(ide_get_smart_threshold_attr(0, data.data(), thresholds.data()), 0);
        EXPECT_EQ(data, noise(512, 'a'));
        EXPECT_EQ(thresholds, noise(512, 'a' + 1));
        EXPECT_EQ(ide_get_smart_attr(1, data.data()), -1);
        EXPECT_EQ(ide_get_threshold_attr(2, thresholds.data()), -1);
        EXPECT_EQ(ide_get_smart_attr(8, data.data()), -1);
        EXPECT_EQ(ide_get_smart_attr(-1, data.data()), -1);
    });
    EXPECT_EQ(board.logged("DEMO DISK MODEL                          not support S.M.A.R.T"), 1);
    EXPECT_EQ(board.logged("ide_get_smart_attr failed"), 1) << "only a drive that refuses counts as a failed read";
    EXPECT_EQ(board.logged("invalid devfd(-1)!"), 1);
    EXPECT_EQ(board.logged("ide_get_threshold_attr failed"), 0);
    EXPECT_EQ(board.logged("out-of-range ide_no(8), MUST between [0,8)"), 1);
    EXPECT_EQ(board.logged("out-of-range ide_no(4294967295), MUST between [0,8)"), 1);
    EXPECT_THAT(board.node("/dev/sda").calls(HDIO_DRIVE_CMD),
                ElementsAre(hex("ec 00 00 01"), hex("b0 00 d0 01"), hex("ec 00 00 01"), hex("b0 00 d1 01")));
    EXPECT_THAT(board.node("/dev/sda").calls(HDIO_DRIVE_TASK), Each(hex("b0 d8 00 00 4f c2 00")));
}

/// The command blocks that a disk was sent through SG_IO.
std::vector<Bytes> commandsOf(const DiskMedium& disk)
{
    std::vector<Bytes> commands;
    for (const Journal::Entry& entry : disk.scsiCommands.entries())
        commands.push_back(entry.data);
    return commands;
}

const Bytes kInquiry = hex("12 00 00 02 00 00");
const Bytes kSerialPage = hex("12 01 80 02 00 00");
const Bytes kReadCapacity10 = hex("25 00 00 00 00 00 00 00 00 00");

TEST_F(DiskTest, GivesTheIdentityOfADisk)
{
    const DiskMedium& first = disks.scsi('a', kSize);
    disks.scsi('b', kSize, false, {}, ScsiIdentity{.product = "X", .revision = "", .serial = "   "});
    useInterface(5);
    board.run([] {
        ASSERT_EQ(ide_init(), 0);
        char detail[512];
        ASSERT_EQ(ide_get_detail(0, detail), 0);
        EXPECT_EQ(bytesAt(detail, 512), Record{512}.text(0, "DEMO DISK 2000").text(64, "SN-0001").text(96, "1.0"));
        ASSERT_EQ(ide_get_detail(1, detail), 0);
        EXPECT_EQ(bytesAt(detail, 512), Record{512}.text(0, "X").text(64, "UNKOWN"));
        ::DiskIdentity identity{};
        EXPECT_EQ(ATA_getDeviceInfo(-1, &identity), -1);
        EXPECT_EQ(ide_get_detail(2, detail), -1);
    });
    EXPECT_THAT(commandsOf(first), ElementsAre(kInquiry, kSerialPage, kReadCapacity10));
}

TEST_F(DiskTest, AsksALargeDiskForItsSizeWithTheLongCommand)
{
    const DiskMedium& large = disks.scsi('a', kSize, false, {}, ScsiIdentity{.sectors = 1ULL << 33});
    disks.scsi('b', 0);
    board.run([] {
        DiskIdentity identity;
        memset(&identity, 0xee, sizeof identity);
        const int fd = open("/dev/sda", O_RDONLY);
        ASSERT_EQ(ATA_getDeviceInfo(fd, &identity), 0);
        EXPECT_EQ(bytesAt(&identity, sizeof identity),
                  Record{128}.text(0, "DEMO DISK 2000").text(64, "SN-0001").text(96, "1.0").u64(120, 1ULL << 33));
        EXPECT_EQ(ATA_getDeviceInfo(open("/dev/sdb", O_RDONLY), &identity), -1) << "a disk of no sectors";
        EXPECT_EQ(ATA_getDeviceInfo(fd, nullptr), -1);
    });
    EXPECT_THAT(commandsOf(large), ElementsAre(kInquiry, kSerialPage, kReadCapacity10,
                                               hex("9e 10 00 00 00 00 00 00 00 00 00 00 00 20 00 00")));
    EXPECT_EQ(board.logged("SCSI_getSize failed."), 1);
    EXPECT_EQ(board.logged("Invalid para."), 1);
}

} // namespace
