// The modules a device carries beside its main processor, and their versions: the FPGA and its calibration, a slave
// processor or vision co-chip, the second board of a two-board camera, the modules behind a door station's MCU, and a
// version file of older devices.
#include "core/product_settings.h"
#include "system/object/object.h"

#include "base/descriptor.h"
#include "base/log.h"
#include "base/text.h"

#include <kel/boot_env.h>
#include <kel/fpga.h>
#include <kel/mcu.h>
#include <kel/product.h>
#include <kel/two_board.h>
#include <kel/video_transport.h>

#include <osa.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <unistd.h>

using namespace kel;

// legacyVersionEntry and getSubModules read 64 raw bytes of a file straight over the start of this
// struct, so these offsets are a file format. The bytes read end with moduleByte at 63; state at
// 64 is the first field they leave alone.
static_assert(sizeof(SubModuleInfo) == 256 && offsetof(SubModuleInfo, softwareVersion) == 48);
static_assert(offsetof(SubModuleInfo, moduleByte) == 63 && offsetof(SubModuleInfo, state) == 64);
static_assert(offsetof(SubModuleInfo, extraVersion) == 68 && offsetof(SubModuleInfo, moduleIdLow) == 84);
static_assert(offsetof(SubModuleInfo, moduleIdHigh) == 86 && offsetof(SubModuleInfo, serialNumber) == 88);

namespace {

constexpr char kNullArgument[] = "para: thiz or param\xA1\xA2value is NULL\n";
constexpr char kSlaveStatus[] = "/var/tmp/slaveStatus";
constexpr char kFpgaVersionFile[] = "/var/tmp/fpga/fpga_ver.txt";
constexpr char kLegacyVersionFile[] = "/mnt/mtd/dm365_version";
constexpr uint32_t kFpgaVersionCmd = 13;
constexpr uint32_t kFpgaAlgorithmCmd = 33;
constexpr uint32_t kFpgaVersionRegister = 239;
constexpr uint32_t kCalibrationCmd = 29;
constexpr uint32_t kModuleCountCmd = MCU_GET_MODULE_READ;
constexpr uint32_t kModuleRecordCmd = MCU_GET_MODULE_INFO;
constexpr int kVisionDsp = 35;
constexpr int kCalibDsp = 45;
constexpr uint32_t kSlaveRetryMs = 500;
constexpr size_t kLegacyVersionSize = 64;
constexpr size_t kVersionLineRoom = 64;

/// The MCU's record of one module position.
struct ModuleRecord {
    uint8_t reserved0;
    uint8_t length; ///< 0: no module in this position.
    uint8_t idLow;
    uint8_t idHigh;
    char label[20];
    char version[15];
    uint8_t moduleByte;
    uint8_t reserved40[2];
    char date[9];
    uint8_t state;
    char serial[20];
    uint8_t reserved72[4];
};

// The record is handed to KEL_McuGetInfo as a plain buffer, so its layout must match the answer
// byte for byte. Its fields are all bytes or byte arrays, which leaves no padding: 4 + 20 + 15
// puts moduleByte at 39, and the last 4 reserved bytes end at 76.
static_assert(sizeof(ModuleRecord) == 76 && offsetof(ModuleRecord, moduleByte) == 39);
static_assert(offsetof(ModuleRecord, date) == 42 && offsetof(ModuleRecord, state) == 51);
static_assert(offsetof(ModuleRecord, serial) == 52);

/// The video daemon's message: the calibration query and its answer, whose word 2 holds the value.
struct CalibrationMsg {
    uint32_t channel;
    uint32_t command;
    uint32_t value;
    uint8_t reserved[252];
};

// Three words and 252 reserved bytes make 264. calibrationFromDaemon passes this size along with
// the message, so a changed field changes what is sent.
static_assert(sizeof(CalibrationMsg) == 264);

/// Copies at most the field's size, without a terminator when it fills the field, and zeros after a shorter text.
template <size_t Size>
void putField(char (&field)[Size], std::string_view text)
{
    // A text as long as the field or longer leaves the fill range empty, so the field ends without
    // a zero. Readers must therefore bound it by its size, as shown() does for "%.*s".
    const size_t length = std::min(text.size(), Size);
    text.copy(field, length);
    std::fill(field + length, field + Size, '\0');
}

/// Shows a field that may fill its room without a terminator.
template <size_t Size>
int shown(const char (&)[Size])
{
    // Used as the precision of "%.*s", which stops at a zero or after this many bytes, so a full
    // field does not run on into the next one.
    return static_cast<int>(Size);
}

template <size_t Size, typename... Values>
void formatField(char (&field)[Size], const char* format, Values... values)
{
    // Formatting goes through a buffer of its own because snprintf would spend the field's last
    // byte on a terminator. putField then cuts the text to the field.
    char text[64];
    snprintf(text, sizeof text, format, values...);
    putField(field, text);
}

int dspType()
{
    return KEL_productGetHwidInfo(HWID_SOC_TYPE);
}

int category()
{
    return KEL_productGetHwidInfo(HWID_CATEGORY);
}

bool isCalibrationModel()
{
    return settings::productIs(settings::kFpgaCalibModels);
}

/// The calibration's version as its value shows it: a digit and three.
void calibrationVersion(SubModuleInfo& entry, uint32_t value)
{
    putField(entry.name, "FPGACalibration");
    entry.state = 0;
    // Only the low 16 bits count: 0x1234 gives "1.234", and 0x1005 gives "1.005".
    formatField(entry.softwareVersion, "%01x.%03x", (value >> 12) & 0xF, value & 0xFFF);
}

/// The FPGA's version word, read as the product's FPGA gives it, and its algorithm version where it has one.
struct FpgaVersion {
    uint32_t word = 0;
    // Empty when the word came from the register, or when the driver did not answer the algorithm
    // command.
    std::optional<uint32_t> algorithm;
};

using ConfigRecord = std::array<uint32_t, 8>;

// Only a missing version word makes the result empty; a missing algorithm version is logged and
// left out. The handle stays the caller's, who deletes it on either result.
std::optional<FpgaVersion> readFpgaVersion(FpgaHandle fpga, bool fromConfig, Caller caller)
{
    FpgaVersion version;
    if (!fromConfig) {
        if (KEL_fpgaGetRegValue(fpga, kFpgaVersionRegister, &version.word) != 0) {
            logError(caller, "get KILLHALO_CAPS_ADDR failed!\n");
            return std::nullopt;
        }
        return version;
    }
    // The driver's record of a command is its own: a word is read from the front of room to spare.
    ConfigRecord record{};
    if (KEL_fpgaGetConfig(fpga, kFpgaVersionCmd, record.data()) != 0) {
        logError(caller, "get PIXEL_CLOCK_ADDR failed!\n");
        return std::nullopt;
    }
    version.word = record[0];
    // Cleared so that nothing of the version answer can pass for the algorithm version.
    record = {};
    if (KEL_fpgaGetConfig(fpga, kFpgaAlgorithmCmd, record.data()) == 0)
        version.algorithm = record[0];
    else
        KEL_INFO("get CMD_FPGA_GET_ALG_VER failed!\n");
    return version;
}

/// Fills one FPGA entry; the older form always reads the register and gives the short version.
int fpgaEntry(SubModuleInfo& entry, bool legacy, Caller caller)
{
    // Set to 1 before anything can fail, and back to 0 only once the version word has been read.
    // After a failure the entry holds this state and no new name.
    entry.state = 1;
    FpgaHandle fpga = nullptr;
    if (KEL_fpgaCreate(nullptr, &fpga) != 0)
        return fail(caller, "Fail to create FPGA!\n");
    const int dsp = dspType();
    // The older form is never treated as a traffic camera, which rules out both the driver's
    // config commands and the long version format for it.
    const bool traffic = !legacy && category() == PRODUCT_TRAFFIC_CAMERA;
    // Other traffic cameras, such as those with dsp 9, read the version register instead.
    const bool fromConfig = traffic && (dsp == 35 || dsp == 45 || dsp == 52 || dsp == 64);
    const std::optional<FpgaVersion> version = readFpgaVersion(fpga, fromConfig, caller);
    if (!version) {
        // From here the handle is open, so this early return has to delete it just as the normal
        // end does.
        KEL_fpgaDelete(fpga);
        return -1;
    }
    const uint32_t word = version->word;
    if (!legacy)
        KEL_INFO("System_getFpgaSubModules :%x \n", word);
    entry.state = 0;
    putField(entry.name, "FPGA");
    if (traffic && dsp == kVisionDsp) {
        // The word 0x0900007B gives "2.1.000000123.1": the top five bits plus one, bit 24, the low
        // 24 bits in nine digits, and a fixed 1. Those 15 characters take all the room between
        // softwareVersion at 48 and moduleByte at 63, so no terminator follows.
        formatField(entry.softwareVersion, "%1u.%1u.%09u.%1u", (word >> 27) + 1, (word >> 24) & 1, word & 0xFFFFFF, 1U);
        if (version->algorithm)
            formatField(entry.extraVersion, "%x", *version->algorithm);
    } else {
        // The word 0x00123400 gives "2.02.052": bits 20 to 23 plus one, bits 16 to 19, then bits 8
        // to 15 in decimal. The top and the lowest byte are not shown.
        formatField(entry.softwareVersion, "%u.%02u.%03u", ((word >> 20) & 0xF) + 1, (word >> 16) & 0xF,
                    (word >> 8) & 0xFF);
    }
    KEL_fpgaDelete(fpga);
    return 0;
}

/// The slave processor's status, read from the file's start; nothing when it does not parse.
struct SlaveStatus {
    int state = 0;
    int revision = 0;
};

std::optional<SlaveStatus> readSlaveStatus(FILE* file)
{
    SlaveStatus status;
    // The stream stays open between calls, so each reading has to go back to the start; rewind
    // also clears an end-of-file mark left by the last one.
    rewind(file);
    if (fscanf(file, "state:%d,svn:%d", &status.state, &status.revision) != 2)
        return std::nullopt;
    return status;
}

/// The status file, opened once it exists; null while it cannot be.
FILE* slaveStatusFile(SystemWrapper* thiz, Caller caller)
{
    // This is the place in the object where the open stream is kept. Later calls and both users in
    // listTrafficFpga share that one stream, so the functions here must not close what they get.
    FILE** file = system::slaveStatusOf(thiz);
    if (!file)
        return nullptr;
    // While the file does not exist the place stays null, so a later call tries again.
    if (!*file && exists(kSlaveStatus)) {
        *file = fopen(kSlaveStatus, "re");
        if (!*file)
            logWarning(caller, "Open %s failed.", kSlaveStatus);
    }
    return *file;
}

void takeRevision(SubModuleInfo& entry, const SlaveStatus& status)
{
    entry.state = static_cast<uint32_t>(status.state);
    formatField(entry.softwareVersion, "svn:%d", status.revision);
}

/// Reads the status up to twice, 500 ms apart, until it carries a revision. False when none came.
bool awaitRevision(FILE* file, SubModuleInfo& entry, bool logEach)
{
    // The pause comes only before the second attempt, so a silent slave costs 500 ms, not a
    // second. Revision 0 counts as no answer yet, and on false the entry keeps the name and state
    // its caller gave it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0)
            OSA_msleep(kSlaveRetryMs);
        const std::optional<SlaveStatus> status = readSlaveStatus(file);
        if (logEach)
            KEL_INFO("state:%d,svn:%d\n", status ? status->state : 0, status ? status->revision : 0);
        if (status && status->revision != 0) {
            takeRevision(entry, *status);
            return true;
        }
    }
    return false;
}

// Lists up to three entries: the FPGA, the slave processor and the vision co-chip. A part that
// cannot be read is left out or keeps state 1, and the result is 0 either way.
int listTrafficFpga(SystemWrapper* thiz, SubModuleInfo* entries, uint32_t& count, Caller caller)
{
    // Filled aside and copied only on success, so a failed reading leaves nothing in the caller's
    // array.
    SubModuleInfo scratch{};
    if (fpgaEntry(scratch, false, Caller{"System_getFpgaSubModules"}) == 0)
        entries[count++] = scratch;
    else
        KEL_INFO("getFpgaSubModules failed!\n");

    bool slaveSilent = false;
    const std::string_view slave = system::slaveParamOf(thiz);
    if (contains(slave, "hi3516")) {
        // The slot is written before it is counted. Without a status file the count stays put, and
        // the next block may use the same slot.
        SubModuleInfo& entry = entries[count];
        // One character less than the field holds, so the name keeps a terminator.
        putField(entry.name, slave.substr(0, sizeof entry.name - 1));
        entry.state = 1;
        if (FILE* file = slaveStatusFile(thiz, caller)) {
            ++count;
            slaveSilent = !awaitRevision(file, entry, false);
        }
    }

    if (dspType() != kVisionDsp || !exists(kSlaveStatus))
        return 0;
    SubModuleInfo& entry = entries[count];
    putField(entry.name, "movidus");
    entry.state = 1;
    FILE* file = slaveStatusFile(thiz, caller);
    if (!file)
        return 0;
    ++count;
    // Both entries read the same status file. If the slave has just used up its two attempts, a
    // second wait is skipped and this entry is listed with state 1.
    if (!slaveSilent)
        awaitRevision(file, entry, true);
    return 0;
}

/// The device's own serial number, for a module that has none of its own.
void deviceSerial(SubModuleInfo& entry)
{
    char serial[128] = {};
    // When the serial number cannot be read, the field stays zero from the clearing in
    // listMcuModules.
    if (__sys_get_serialnumber(serial, sizeof serial) == 0)
        copyText(entry.serialNumber, serial);
}

// Asks the MCU for the number of positions, then for one record after another. The record query
// carries no position, so the answers are stored in the order they arrive.
int listMcuModules(SystemWrapper* thiz, SubModuleInfo* entries, uint32_t& count, Caller caller)
{
    McuObj* mcu = system::mcuOf(thiz);
    uint32_t answer[8] = {};
    if (!mcu || KEL_McuGetInfo(mcu, kModuleCountCmd, answer) != 0)
        return fail(caller, "get modules count failed!\n");
    if (answer[0] == 0) {
        logWarning(caller, "@get modules count 0!\n");
        return 0;
    }
    // The caller's array has room for the most a position byte can count.
    count = std::min<uint32_t>(answer[0], SUB_MODULES_MAX);
    for (uint32_t position = 0; position < count; ++position) {
        SubModuleInfo& entry = entries[position];
        entry = {};
        ModuleRecord record{};
        if (KEL_McuGetInfo(mcu, kModuleRecordCmd, &record) != 0)
            return fail(caller, "get module info failed!\n");
        // An empty position keeps its zeroed entry and still counts: with three positions and the
        // middle one empty, count is 3 and entries[1] is all zeros.
        if (record.length == 0)
            continue;
        putField(entry.name, textIn(record.label));
        putField(entry.softwareVersion, textIn(record.version));
        entry.moduleIdLow = record.idLow;
        entry.moduleIdHigh = record.idHigh;
        entry.moduleByte = record.moduleByte;
        entry.state = record.state;
        // A module whose two id bytes are both 0 gets the device's serial number instead of the
        // one in its record.
        if (record.idLow != 0 || record.idHigh != 0)
            putField(entry.serialNumber, textIn(record.serial));
        else
            deviceSerial(entry);
        KEL_INFO("len = %d \nlabel = %.*s\n date = %.*s\n", record.length, shown(record.label), record.label,
                 shown(record.date), record.date);
    }
    return 0;
}

// Decides whether the video daemon is asked for the calibration. The first two product words
// select the listed products, and the remaining cases depend on the version file or on the
// processor and model.
bool askCalibration(std::span<const uint16_t, 2> product)
{
    constexpr std::pair<uint16_t, uint16_t> kCalibratedProducts[] = {{2, 392}, {2, 629}, {2, 641}};
    const std::pair<uint16_t, uint16_t> key{product[0], product[1]};
    if (std::ranges::find(kCalibratedProducts, key) != std::end(kCalibratedProducts))
        return true;
    // With a readable version file, such a product normally falls through to calibrationFromFile
    // in listOthers instead.
    if (key.first == 3 && access(kFpgaVersionFile, R_OK) != 0)
        return true;
    // System_getSubModules keeps this same combination out of listTrafficFpga, which is how these
    // cameras get here.
    return dspType() == kCalibDsp && category() == PRODUCT_TRAFFIC_CAMERA && isCalibrationModel();
}

int calibrationFromDaemon(SubModuleInfo* entries, uint32_t& count, Caller caller)
{
    CalibrationMsg msg{};
    msg.command = kCalibrationCmd;
    // Passed by address together with the message, because the answer comes back in the same
    // buffer.
    uint32_t length = sizeof msg;
    if (VIDEOFerrow_sendMsg(&msg, &length, 1) != 0)
        return fail(caller, "Fail to send message!\n");
    // The command word is checked again after the exchange, so an answer to something else is not
    // taken for a calibration value.
    if (msg.command != kCalibrationCmd)
        return fail(caller, "The data type %d isn't correct!\n", static_cast<int>(msg.command));
    SubModuleInfo& entry = entries[count++];
    calibrationVersion(entry, msg.value & 0xFFFF);
    KEL_INFO("name:%s, softwareVersion:%.*s \n", entry.name, shown(entry.softwareVersion), entry.softwareVersion);
    // These models did not pass through listTrafficFpga, so their FPGA is added here as a second
    // entry. If it cannot be read, the calibration entry still stands and the result is 0.
    if (isCalibrationModel()) {
        SubModuleInfo scratch{};
        if (fpgaEntry(scratch, false, Caller{"System_getFpgaSubModules"}) == 0)
            entries[count++] = scratch;
        else
            KEL_INFO("getFpgaSubModules failed!\n");
    }
    return 0;
}

int calibrationFromFile(SubModuleInfo* entries, uint32_t& count)
{
    TextFile file{kFpgaVersionFile};
    if (!file)
        return -1;
    char line[kVersionLineRoom];
    unsigned value = 0;
    // A file without the line adds nothing.
    while (file.readLine(line)) {
        // The first matching line wins: "registration=0x1a2b" gives version "1.a2b". The count
        // goes up only on a match.
        if (sscanf(line, "registration=0x%x", &value) == 1) {
            calibrationVersion(entries[count++], value & 0xFFFF);
            return 0;
        }
    }
    return -1;
}

/// Reads the older devices' version file into the next entry. Nothing when it cannot be opened.
std::optional<int> legacyVersionEntry(SubModuleInfo* entries, uint32_t& count)
{
    // There are three outcomes: empty for no file, 0 for an entry added, and -1 for a file that
    // gives fewer than 64 bytes.
    const Descriptor file = Descriptor::open(kLegacyVersionFile, O_RDONLY);
    if (!file)
        return std::nullopt;
    SubModuleInfo& entry = entries[count];
    if (read(file.fd(), &entry, kLegacyVersionSize) != static_cast<ssize_t>(kLegacyVersionSize)) {
        // A short file empties the whole list, including a calibration entry added before it, to
        // go with the -1 that listOthers then returns.
        count = 0;
        return -1;
    }
    ++count;
    return 0;
}

int listOthers(SubModuleInfo* entries, uint32_t& count, Caller caller)
{
    ProductInfo product{};
    if (const int result = KEL_productGetInfo(&product); result != 0) {
        logError(caller, "KEL_productGetInfo fail\n");
        return result;
    }
    // Stays -1 unless a source below supplies an entry, so a device with neither calibration nor
    // version file reports failure.
    int result = -1;
    if (askCalibration(std::span<const uint16_t, 2>{product.words, 2})) {
        // A daemon that fails ends the listing here; the older version file is not tried.
        if (calibrationFromDaemon(entries, count, caller) != 0)
            return -1;
        result = 0;
    } else if (product.words[0] == 3) {
        result = calibrationFromFile(entries, count);
    }
    // When this file exists its result replaces the one so far: a good file turns a failed
    // calibrationFromFile into 0, and a short one turns a success into -1.
    const std::optional<int> legacy = legacyVersionEntry(entries, count);
    if (!legacy)
        return result;
    if (*legacy == 0) {
        const SubModuleInfo& entry = entries[count - 1];
        KEL_INFO("name:%.*s, softwareVersion:%.*s, hardwareVersion:%.*s \n", shown(entry.name), entry.name,
                 shown(entry.softwareVersion), entry.softwareVersion, shown(entry.hardwareVersion),
                 entry.hardwareVersion);
    }
    return *legacy;
}

bool isMcuModuleProduct(int dsp)
{
    return std::ranges::any_of(settings::kMcuSubModuleModels, [dsp](const settings::McuSubModuleModel& model) {
        // Both must match: the model's processor type, and its product, for which
        // KEL_checkProductType returns 0.
        return model.dspType == dsp && KEL_checkProductType(model.product) == 0;
    });
}

} // namespace

// Picks one source by processor type and product category; the first test that fits wins. The
// array needs room for SUB_MODULES_MAX entries, since the MCU path can fill that many.
int System_getSubModules(SystemWrapper* thiz, SubModuleInfo* entries, uint32_t* count)
{
    if (!thiz || !entries || !count)
        return KEL_FAIL(kNullArgument);
    const Caller caller{__func__};
    const int dsp = dspType();
    const int kind = category();
    *count = 0;
    const bool trafficFpga = dsp == 9 || dsp == 35 || dsp == 52 || dsp == 64 || (dsp == 45 && !isCalibrationModel());
    if (kind == PRODUCT_TRAFFIC_CAMERA && trafficFpga)
        return listTrafficFpga(thiz, entries, *count, caller);
    // Must come before the next test, which also takes dsp 53: a traffic camera with that
    // processor goes to the MCU if its model is listed, and to the master/slave query otherwise.
    if ((dsp == 53 || dsp == 61) && isMcuModuleProduct(dsp))
        return listMcuModules(thiz, entries, *count, caller);
    if ((dsp == 24 || dsp == 25 || dsp == 53 || dsp == 77) && kind == PRODUCT_TRAFFIC_CAMERA) {
        KEL_INFO("getsubmodules:MasterSlaveCom \n");
        if (System_getMasterSlaveSubModules(entries, count) != 0)
            return KEL_FAIL("System_getMasterSlaveSubModules failed\n");
        return 0;
    }
    return listOthers(entries, *count, caller);
}

int System_getFpgaSubModules(SubModuleInfo* entry)
{
    if (!entry)
        return KEL_FAIL(kNullArgument);
    return fpgaEntry(*entry, false, Caller{__func__});
}

int System_getMasterSlaveSubModules(SubModuleInfo* entries, uint32_t* count)
{
    if (!entries || !count)
        return KEL_FAIL("para: modules or Count is NULL\n");
    MasterSlaveDevInfo info{};
    if (getMasterSlaveDevInfo(&info) != 0)
        return KEL_FAIL("Fail to getMasterSlaveDevInfo !\n");
    // states below has a single element, so a larger number has to be refused before it is used as
    // a length and a loop bound.
    if (info.second > 1)
        return KEL_FAIL("count value is invalid !\n");
    *count = info.second;
    uint32_t states[1] = {};
    if (KEL_GetPeerDevState(static_cast<int>(info.second), states) != 0)
        return KEL_FAIL("Fail to KEL_GetPeerDevState !\n");
    for (uint32_t peer = 0; peer < info.second; ++peer) {
        SubModuleInfo& entry = entries[peer];
        putField(entry.name, "TrafficMasterSlave");
        // Only the lowest byte changes: 0 for a peer that reports 1, and 1 for anything else. The
        // upper three bytes keep what the caller's entry held.
        entry.state = (entry.state & ~0xFFU) | (states[peer] == 1 ? 0U : 1U);
    }
    return 0;
}

namespace {

/// The FPGA image's name from the boot parameter "df": from "fpga" up to the next ";", without a terminator.
int fpgaUpgradeName(char* name, int length, const char* shortText, Caller caller)
{
    char value[128] = {};
    if (getBootParameter("df", value, sizeof value) != 0)
        return fail(caller, "read df evn failed\n");
    const std::string_view text = textIn(value);
    // With "df" set to "kernel.bin;fpga_a.bin;rest" the result is "fpga_a.bin". Text before "fpga"
    // is dropped, and a name with no ";" after it is refused.
    const size_t begin = text.find("fpga");
    if (begin == std::string_view::npos)
        return fail(caller, "read fpga in df env failed\n");
    const size_t end = text.find(';', begin);
    if (end == std::string_view::npos)
        return fail(caller, "read ';' in df env failed\n");
    const std::string_view image = text.substr(begin, end - begin);
    // The sign is tested first, because a negative length cast to size_t would become huge and
    // pass. A name exactly as long as the buffer is accepted.
    if (length < 0 || image.size() > static_cast<size_t>(length))
        return fail(caller, "%s", shortText);
    // Bytes after the name keep their old content, so a caller who wants a string needs a zeroed
    // buffer with at least one byte to spare.
    image.copy(name, image.size());
    return 0;
}

} // namespace

int System_getFpgaUpgradeName(SystemWrapper* thiz, char* name, int length)
{
    if (!thiz || !name)
        return KEL_FAIL("para: thiz or name is NULL\n");
    return fpgaUpgradeName(name, length, "name len is too short\n", Caller{__func__});
}

int getFpgaUpgradeName(char* name, int length)
{
    if (!name)
        return KEL_FAIL("name is NULL\n");
    return fpgaUpgradeName(name, length, "name len is short\n", Caller{__func__});
}

int getFpgaSubModules(SubModuleInfo* entry)
{
    // The entry must not be null, since fpgaEntry writes its state at once. The flag selects the
    // register reading and the short version.
    return fpgaEntry(*entry, true, Caller{__func__});
}

int getSubModules(SubModuleInfo* entries, uint32_t* count)
{
    // The older form yields one entry at most, from the FPGA on this one kind of camera and from
    // the version file on every other device.
    if (dspType() == 9 && category() == PRODUCT_TRAFFIC_CAMERA) {
        if (getFpgaSubModules(entries) != 0)
            return KEL_FAIL("getFpgaSubModules failed!\n");
        *count = 1;
        return 0;
    }
    const Descriptor file = Descriptor::open(kLegacyVersionFile, O_RDONLY);
    // Without the file, count is left as it was, so the result has to be checked before count is
    // used.
    if (!file)
        return -1;
    // Overwrites just the first 64 bytes of the entry; state and the fields after it keep the
    // caller's values.
    if (read(file.fd(), entries, kLegacyVersionSize) != static_cast<ssize_t>(kLegacyVersionSize)) {
        *count = 0;
        return -1;
    }
    *count = 1;
    KEL_DEBUG("%s:%.*s\n%.*s\n%.*s\n", __func__, shown(entries->name), entries->name, shown(entries->softwareVersion),
              entries->softwareVersion, shown(entries->hardwareVersion), entries->hardwareVersion);
    return 0;
}
