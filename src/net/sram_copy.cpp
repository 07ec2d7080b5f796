// eth0's address, netmask and gateway in battery-backed RTC SRAM, so that the device keeps its address when both
// settings files are lost, and the marker that tells the application that the network settings were reset.
#include "base/descriptor.h"
#include "net/net.h"

#include <kel/crc.h>
#include <kel/rtc.h>

using namespace kel;

namespace {

constexpr char kResetFlagFile[] = "/mnt/mtd/Config/ipSetFlag";
constexpr char kEth0Primary[] = "/mnt/mtd/Config/network";
constexpr char kEth0Backup[] = "/mnt/backup/Config/network";
constexpr uint8_t kResetMarker = 'f';
/// Written into the flag file by the program that resets the settings outside the library.
constexpr uint8_t kFileMark = 'Z';

using Settings = uint8_t[12];

bool readSettings(Settings& settings)
{
    return KEL_rtcReadSram(RTC_SRAM_IPADDR, settings, sizeof settings) == 0;
}

uint32_t checkWordOf(const Settings& settings)
{
    uint32_t crc = 0;
    KEL_calCrc32(&crc, settings, sizeof settings);
    return crc;
}

} // namespace

int NET_checkIpCrc()
{
    Settings settings;
    if (!readSettings(settings))
        return KEL_FAIL("Fail to read ip paramenters from rtc\n");
    uint8_t stored[4];
    if (KEL_rtcReadSram(RTC_SRAM_IPCRC, stored, sizeof stored) != 0)
        return KEL_FAIL("Fail to read ip paramenters crc from rtc\n");
    const uint32_t word = stored[0] | stored[1] << 8 | stored[2] << 16 | static_cast<uint32_t>(stored[3]) << 24;
    if (word != checkWordOf(settings)) {
        KEL_WARN("Ip paramenters crc check fail!\n");
        return -1;
    }
    return 0;
}

int NET_writeIpCrc()
{
    Settings settings;
    if (!readSettings(settings))
        return KEL_FAIL("Fail to read ip paramenters from rtc\n");
    const uint32_t crc = checkWordOf(settings);
    const uint8_t word[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc >> 16),
                             static_cast<uint8_t>(crc >> 24)};
    if (KEL_rtcWriteSram(RTC_SRAM_IPCRC, word, sizeof word) != 0)
        return KEL_FAIL("Fail to write ip paramenters crc\n");
    return 0;
}

int getIpResetFlagFile()
{
    if (!exists(kResetFlagFile))
        return 0;
    const Descriptor file = Descriptor::open(kResetFlagFile, O_RDWR);
    if (!file)
        return KEL_FAIL("No file: %s\n", kResetFlagFile);
    uint8_t mark = 0;
    const ssize_t read = file.read(bytesOf(mark));
    if (read != 1)
        return KEL_FAIL("readSize error(%d)!\n", static_cast<int>(read));
    if (mark != kFileMark)
        return 0;
    const uint8_t consumed = 0;
    const ssize_t written = file.seek(0) ? file.write(bytesOf(consumed)) : -1;
    if (written != 1)
        return KEL_FAIL("readSize error(%d)!\n", static_cast<int>(written));
    return 1;
}

int NetConfigBeenReset()
{
    uint8_t marker = 0;
    if (KEL_rtcReadSram(RTC_SRAM_NETRESET, &marker, 1) != 0)
        return KEL_FAIL("Get CMOS Failed\n");
    const uint8_t reported = 0;
    if (marker == kResetMarker) {
        KEL_rtcWriteSram(RTC_SRAM_NETRESET, &reported, 1);
        getIpResetFlagFile();
        return 1;
    }
    if (marker == 0 && NET_checkIpCrc() == 0)
        return getIpResetFlagFile();
    KEL_WARN("cmos no electric or device first burn\n");
    KEL_rtcWriteSram(RTC_SRAM_NETRESET, &reported, 1);
    if (!exists(kEth0Primary) && !exists(kEth0Backup)) {
        KEL_INFO("May be the first burn flash\n");
        return 1;
    }
    KEL_WARN("CMOS has no electric\n");
    return 0;
}
