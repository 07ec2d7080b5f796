// The optical-axis store: a record per channel in the lens's EEPROM or lens-data file system, a working copy under /var
// and two copies in flash, read back through a chain of fall-backs, cached, and turned into the axis's deviation from
// the centre of the picture.
#include "motion/optics/axis_files.h"

#include <kel/eeprom.h>

#include <osa.h>

#include <array>
#include <cstdlib>

using namespace kel;
using namespace kel::optics;

namespace kel::optics {
namespace {

constexpr uint32_t kChannels = 5;
constexpr uint32_t kHighestType = 2;
/// The multi-EEPROM read leaves its file a little after it ends.
constexpr uint32_t kMultiReadPauseMs = 1000;
/// Where the record's deviation is 12-bit two's complement.
constexpr int kTwelveBits = 4096;
/// The source name that the parameter errors give.
constexpr char kSource[] = "Kel_opticalAxis";

/// What the board's EEPROM count says of where the record lives.
constexpr uint32_t kLensFileSystem = 0;
constexpr uint32_t kSingleEeprom = 1;

struct Cache {
    bool available; ///< A deviation was found since the last write.
    bool ready;     ///< `record` holds the stored record.
    uint32_t width;
    uint32_t height;
    uint32_t eepromCount;
    OpticalAxisRecord record;
    OpticalAxisRecord written;
    bool backedUp;
};

constinit std::array<Cache, kChannels> caches{};

bool known(uint32_t channel)
{
    return channel < kChannels;
}

uint32_t eepromCount(Caller caller, const char* warning)
{
    eeParam info{};
    if (getEepromInfo(&info) != 0) {
        logWarning(caller, "%s", warning);
        return kLensFileSystem;
    }
    return info.eeDevNum;
}

/// The working copy's file name: one file for channel 0 and for a lens with one EEPROM, else one per channel.
AxisPath workingName(uint32_t channel, uint32_t count)
{
    if (channel == 0 || count == kSingleEeprom)
        return AxisPath{"%s", kRecordName};
    return AxisPath{"Lightcenter_config_%d.bin", int(channel)};
}

AxisPath workingCopy(uint32_t channel, uint32_t count)
{
    return AxisPath{"/var/%s", workingName(channel, count).c_str()};
}

/// Gives the record to the storage program of the lens's kind.
bool store(uint32_t channel, uint32_t count)
{
    const Caller caller{"KEL_lightCenterWrite"};
    if (count == kLensFileSystem) {
        if (runStorageProgram("/var/tmp/lensFsProc write /var/tmp/Lightcenter_config.bin", caller))
            return true;
        logError(caller, "KEL_lightCenterWrite step 6 Failed: Failed to write in lensFsProc\n");
        return false;
    }
    if (count == kSingleEeprom) {
        if (!runStorageProgram("/var/tmp/eepromProc write /var/tmp/Lightcenter_config.bin", caller)) {
            logError(caller, "KEL_lightCenterWrite step 6 Failed: Failed to write in single eeprom\n");
            return false;
        }
        // The EEPROM holds the record now; a staging file left behind only costs room.
        (void)runStorageProgram("rm -f /var/tmp/Lightcenter_config.bin", caller);
        return true;
    }
    const AxisPath command{"/var/tmp/multEepromProc write /var/tmp/%s %d 0", kRecordName, int(channel)};
    if (runStorageProgram(command.c_str(), caller))
        return true;
    logError(caller, "KEL_lightCenterWrite step 6 Failed: Failed to write in mult eeprom chn %d\n", int(channel));
    return false;
}

bool KEL_lightCenterWrite(uint32_t channel, const OpticalAxisRecord& record)
{
    Cache& cache = caches[channel];
    cache.written = record;
    if (checkWordOf(record) != record.check) {
        KEL_ERROR("KEL_lightCenterWrite step 1 Failed: Failed to check lightCenter data before writing!\n");
        return false;
    }
    cache.available = false;
    cache.ready = false;
    cache.record = {};

    if (!KEL_lightCenterWritetoPath(kStagingFile, record)) {
        KEL_ERROR("KEL_lightCenterWrite step 2 Failed: Error to write LightCenter to /var/tmp\n");
        return false;
    }
    OpticalAxisRecord staged{};
    if (!KEL_lightCenterReadFromPath(kStagingFile, staged)) {
        KEL_ERROR("KEL_lightCenterWrite step 3 Failed: Failed to read LightCenter file before check: %s!\n",
                  kStagingFile);
        return false;
    }
    if (memcmp(&staged, &record, sizeof record) != 0) {
        KEL_ERROR("KEL_lightCenterWrite step 4 Failed: Failed to matching LightCenterData!\n");
        return false;
    }

    cache.eepromCount =
        eepromCount(Caller{}, "KEL_lightCenterWrite step 5 Failed: getEepromInfo Failed! use default no E2 config\n");
    if (!store(channel, cache.eepromCount))
        return false;
    KEL_INFO("KEL_lightCenterWrite success: Successed to write opticalData!\n");
    cache.ready = false;
    cache.backedUp = false;
    return true;
}

/// Has the storage program of the lens's kind give the record, and keeps it in the working copy.
bool fetch(uint32_t channel, Cache& cache, OpticalAxisRecord& record)
{
    const Caller caller{"KEL_lightCenterRead"};
    if (cache.eepromCount == kLensFileSystem) {
        (void)runStorageProgram("/var/tmp/lensFsProc read /var/", caller);
        return KEL_lightCenterReadFromPath("/var/Lightcenter_config.bin", record);
    }
    if (cache.eepromCount == kSingleEeprom) {
        (void)runStorageProgram("/var/tmp/eepromProc read /var/tmp/", caller);
        if (!KEL_lightCenterReadFromPath(kStagingFile, record))
            return false;
        (void)KEL_lightCenterWritetoPath("/var/Lightcenter_config.bin", record);
        return true;
    }
    const AxisPath command{"/var/tmp/multEepromProc read /var/tmp/%d %d 0", int(channel), int(channel)};
    if (!runStorageProgram(command.c_str(), caller)) {
        logError(caller, "KEL_lightCenterRead step 2 Failed: Failed to read eeprom\n");
        return false;
    }
    OSA_msleep(kMultiReadPauseMs);
    const AxisPath output{"/var/tmp/%d/%s", int(channel), kRecordName};
    const bool read = KEL_lightCenterReadFromPath(output.c_str(), record);
    OSA_msleep(kMultiReadPauseMs);
    if (read)
        (void)KEL_lightCenterWritetoPath(workingCopy(channel, cache.eepromCount).c_str(), record);
    return read;
}

bool KEL_lightCenterRead(uint32_t channel, OpticalAxisRecord& record)
{
    Cache& cache = caches[channel];
    if (cache.ready) {
        record = cache.record;
        return true;
    }
    cache.eepromCount =
        eepromCount(Caller{}, "KEL_lightCenterRead step 1 Failed: getEepromInfo Failed! use default no E2 config\n");
    if (!fetch(channel, cache, record))
        return false;
    cache.record = record;
    cache.ready = true;
    return true;
}

bool KEL_lightCenterReadBackup(uint32_t channel, OpticalAxisRecord& record)
{
    const uint32_t count = caches[channel].eepromCount;
    const AxisPath name = workingName(channel, count);
    if (count != kLensFileSystem) {
        if (!runStorageProgram("/var/tmp/lensFsProc read /var/")) {
            KEL_ERROR("KEL_lightCenterReadBackup Failed to read lensFs\n");
            return false;
        }
    }
    const AxisPath paths[] = {AxisPath{"/var/%s", name.c_str()}, AxisPath{"/mnt/mtd/3A/%s", name.c_str()},
                              AxisPath{"/mnt/backup/3A/%s", name.c_str()}};
    // Without EEPROM the read has tried the working copy already.
    for (size_t at = count == kLensFileSystem ? 1 : 0; at < std::size(paths); ++at) {
        if (KEL_lightCenterReadFromPath(paths[at].c_str(), record)) {
            KEL_INFO("Successed read LightCenter in path: %s\n", paths[at].c_str());
            return true;
        }
    }
    return false;
}

int16_t twelveBits(int deviation)
{
    return int16_t(deviation < 0 ? deviation + kTwelveBits : deviation);
}

/// The centre of a resolution and how far the axis may lie from it.
struct Centre {
    uint32_t height;
    uint32_t width; ///< 0: any width.
    int x;
    int y;
    int limit;
};

constexpr Centre kCentres[] = {
    {720, 0, 640, 360, 150},       {960, 0, 640, 480, 150},    {1080, 0, 960, 540, 150},  {1440, 0, 1280, 720, 230},
    {1520, 0, 1296, 760, 230},     {1536, 0, 1024, 768, 230},  {1920, 0, 1280, 960, 230}, {2160, 3840, 1920, 1080, 230},
    {2160, 4096, 2048, 1080, 230}, {2592, 0, 1296, 1296, 230},
};

} // namespace
} // namespace kel::optics

int KEL_setLightCenterEncParam(uint32_t width, uint32_t height)
{
    caches[0].width = width;
    caches[0].height = height;
    KEL_INFO("set LightCenter Weight %d, height %d\n", int(width), int(height));
    return 0;
}

int KEL_setMutLightCenterEncParam(uint32_t channel, uint32_t width, uint32_t height)
{
    if (!known(channel))
        return -1;
    caches[channel].width = width;
    caches[channel].height = height;
    KEL_INFO("set chid = %d LightCenter Weight %d, height %d\n", int(channel), int(width), int(height));
    return 0;
}

int KEL_setMutiOpticalAxis(uint32_t channel, int x, int y, int type)
{
    if (uint32_t(type) > kHighestType) {
        KEL_ERROR("%s,%d param error!\r\n", kSource, __LINE__);
        return 0;
    }
    if (!known(channel))
        return 0;
    const Cache& cache = caches[channel];
    OpticalAxisRecord record{.type = uint32_t(type),
                             .x = uint32_t(x),
                             .y = uint32_t(y),
                             .width = cache.width,
                             .height = cache.height,
                             .check = 0};
    record.check = checkWordOf(record);
    if (KEL_lightCenterWrite(channel, record))
        return 1;
    KEL_ERROR("KEL_setMutiOpticalAxis step 1 Failed!: KEL_lightCenterWrite error! chn %d\n", int(channel));
    return 0;
}

int KEL_opticalCal(OpticalAxisRecord record, int16_t* x, int16_t* y)
{
    if (x == nullptr || y == nullptr)
        return -1;
    *x = 0;
    *y = 0;
    const Centre* centre = nullptr;
    for (const Centre& each : kCentres)
        if (each.height == record.height && (each.width == 0 || each.width == record.width))
            centre = &each;
    if (centre == nullptr)
        return 0;
    const int dx = int(record.x) - centre->x;
    const int dy = centre->y - int(record.y);
    if (abs(dx) > centre->limit || abs(dy) > centre->limit) {
        KEL_WARN("LightCenter.type %d,x_temp ==0x%x,y_temp==0x%x\n", int(record.type), unsigned(dx), unsigned(dy));
        return -1;
    }
    *x = twelveBits(dx);
    *y = twelveBits(dy);
    return 0;
}

int KEL_backUpOpticalAxis(uint32_t channel)
{
    if (!known(channel))
        return -1;
    Cache& cache = caches[channel];
    if (cache.backedUp) {
        KEL_INFO("KEL_backUpOpticalAxis success: already bakeup!\n");
        return 0;
    }
    const AxisPath name = workingName(channel, cache.eepromCount);
    const AxisPath working{"/var/%s", name.c_str()};
    if (cache.eepromCount != kLensFileSystem) {
        const AxisPath command{"/var/tmp/lensFsProc write %s", working.c_str()};
        if (!runStorageProgram(command.c_str()))
            KEL_ERROR("KEL_backUpOpticalAxis step 0 failed: Failed to backup opticalAxis from E2 to lensFs\n");
    }
    OpticalAxisRecord record{};
    if (!KEL_lightCenterReadFromPath(working.c_str(), record))
        return KEL_FAIL("KEL_backUpOpticalAxis step 1 failed:KEL_backUpOpticalAxis read %s Failed! stop backup\n",
                        working.c_str());
    const AxisPath flash{"/mnt/mtd/3A/%s", name.c_str()};
    if (!KEL_lightCenterWritetoPath(flash.c_str(), record))
        KEL_WARN("KEL_backUpOpticalAxis step 2 Failed: Error backup %s to %s\n", working.c_str(), flash.c_str());
    const AxisPath backup{"/mnt/backup/3A/%s", name.c_str()};
    if (!KEL_lightCenterWritetoPath(backup.c_str(), record))
        KEL_WARN("KEL_backUpOpticalAxis step 3 Failed: Error backup %s to %s\n", working.c_str(), backup.c_str());
    cache.backedUp = true;
    return 0;
}

int KEL_getMutiOpticalAxis(uint32_t channel, int16_t* x, int16_t* y, int)
{
    if (!known(channel))
        return -1;
    Cache& cache = caches[channel];
    cache.available = false;
    if (x == nullptr || y == nullptr)
        return KEL_FAIL("KEL_getMutiOpticalAxis param error!\r\n");
    OpticalAxisRecord record{};
    if (!KEL_lightCenterRead(channel, record))
        return KEL_FAIL("KEL_getMutiOpticalAxis step 1 Failed: KEL_lightCenterRead error! chn %d\n", int(channel));
    if (KEL_opticalCal(record, x, y) != 0)
        return KEL_FAIL("KEL_getMutiOpticalAxis step 2 Failed: KEL_opticalCal error!\r\n");
    cache.available = true;
    if (KEL_backUpOpticalAxis(channel) != 0)
        KEL_ERROR("KEL_getMutiOpticalAxis step 3 Failed: KEL_backUpOpticalAxis error! chn %d\n", int(channel));
    return 0;
}

int KEL_getMutiOpticalApp(uint32_t channel, int16_t* x, int16_t* y, int)
{
    if (x == nullptr || y == nullptr)
        return KEL_FAIL("%s,%d param error!\r\n", kSource, __LINE__);
    if (!known(channel))
        return -1;
    OpticalAxisRecord record{};
    if (KEL_lightCenterRead(channel, record)) {
        if (KEL_backUpOpticalAxis(channel) != 0)
            KEL_WARN("KEL_backUpOpticalAxis chn %d error!\r\n", int(channel));
    } else {
        KEL_ERROR("KEL_lightCenterRead error!\r\n");
        if (!KEL_lightCenterReadBackup(channel, record))
            return KEL_FAIL("KEL_lightCenterRead error!\r\n");
    }
    if (KEL_opticalCal(record, x, y) != 0)
        return KEL_FAIL("KEL_opticalCal error!\r\n");
    return 0;
}

int KEL_getLightCenterAvailable(uint32_t channel)
{
    if (known(channel) && caches[channel].available)
        return 0;
    int16_t x = 0;
    int16_t y = 0;
    return KEL_getMutiOpticalAxis(channel, &x, &y, 0);
}
