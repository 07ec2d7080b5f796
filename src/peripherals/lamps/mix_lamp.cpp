// The mixed IR and white lamps: one table of the board's lamps for the process, read once from the smart-IR driver,
// a lamp configuration file or the peripheral description, and a handle for each lamp.
#include "peripherals/lamps/smart_ir.h"

#include "base/log.h"
#include "base/sync.h"

#include <kel/channel_map.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <utility>

using namespace kel;
using namespace kel::lamps;

static_assert(sizeof(MixLampEntry) == 16 && offsetof(MixLampEntry, mcuChannel) == 4);
static_assert(sizeof(MixLampCfgs) == 4 + 6 * 16);
static_assert(sizeof(MixLampHandle) == 8);

namespace {

constexpr uint32_t kMaxLamps = MIX_LAMP_MAX;
/// The PTZ command channels that the lamps' commands can take: one for each lamp at most.
constexpr size_t kCommandChannels = MIX_LAMP_MAX;
constexpr uint8_t kDefault = 255;
constexpr uint8_t kKindDirectOnly = 4;
constexpr uint32_t kMcuLampCommand = 4;
/// The counting pass of a lamp configuration file reads no further.
constexpr int kMaxFileReads = 256;
constexpr const char* kLampFiles[] = {"/var/tmp/lampcfg.txt", "/mnt/mtd/3A/lampcfg.txt"};
/// The lines of the initialisation name it, whichever step failed.
constexpr char kInit[] = "KEL_mixLampInit";

/// What the micro-controller's lamp command carries from byte 16.
struct McuLampCommand {
    uint32_t channel;
    MixLampEntry entry;
    uint32_t params[8];
};
static_assert(sizeof(McuLampCommand) == 52);

struct Module {
    bool initialised = false;
    int fd = -1;                                      ///< The smart-IR driver while initialised.
    ViscaCommHandle* channels[kCommandChannels] = {}; ///< Opened once; kept for the next initialisation.
    SmartIrCfg cfg{};
    MixLampCfgs cfgs{};
    MixLampHandle handles[kMaxLamps] = {};
};

constinit Module module{};
constinit Mutex mutex;

/// A lamp type code's kind and sub-kind; a sub-kind of -1 leaves the one that the lamp has.
struct Conversion {
    uint8_t kind;
    int subKind;
};

constexpr Conversion convert(uint32_t code)
{
    constexpr Conversion table[] = {
        {1, -1}, {2, -1}, {3, 0}, {3, 1}, {3, 2}, {4, -1}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 3}, {3, 4},
    };
    return code >= 1 && code <= std::size(table) ? table[code - 1] : Conversion{1, 0};
}

/// Builds the lamps' entries from the driver's record.
int convertConfig(const SmartIrCfg& cfg, MixLampCfgs& cfgs)
{
    if (cfg.ledCount > kMaxLamps)
        return failAssertion(Caller{"__Kem2Kel_cfgConvert"});
    cfgs.count = cfg.ledCount;
    for (uint32_t i = 0; i < cfg.ledCount; ++i) {
        MixLampEntry& entry = cfgs.lamps[i];
        const Conversion conversion = convert(cfg.led[i]);
        entry.kind = conversion.kind;
        if (conversion.subKind >= 0)
            entry.subKind = static_cast<uint8_t>(conversion.subKind);
        if (cfg.valid == kLampsOnMcu)
            entry.onMcu = 1;
        entry.commandChannel = cfg.valid == kLampsOnMcu ? 0 : (cfg.secondChannelMask >> i) & 1;
    }
    return 0;
}

void resetDefaults(MixLampCfgs& cfgs)
{
    for (MixLampEntry& entry : cfgs.lamps) {
        entry.mcuChannel = kDefault;
        entry.reserved[0] = kDefault;
    }
}

/// Reads the lamps from a lamp configuration file: the number of lamps, then each lamp's values in turn, one byte of
/// its entry each. 1 without a file, 0 after reading one, -1 for a file that cannot be used.
int readLampFile(MixLampCfgs& cfgs)
{
    FILE* file = nullptr;
    for (const char* path : kLampFiles)
        if ((file = std::fopen(path, "r")))
            break;
    if (!file)
        return 1;
    const AtExit closing{[file] { std::fclose(file); }};

    // Each value takes an attempt, and so does the white space after the last.
    int attempts = 0;
    while (!std::feof(file) && attempts < kMaxFileReads) {
        ++attempts;
        int value = 0;
        if (std::fscanf(file, "%d", &value) != 1)
            logError(Caller{kInit}, "Can't read mix lamp data \n");
    }
    std::rewind(file);
    int count = 0;
    // A negative number of lamps would count the lamps' values backwards.
    if (std::fscanf(file, "%d", &count) != 1 || count < 0)
        return fail(Caller{kInit}, "Can't read mix lamp num  \n");
    const uint32_t used = std::min(static_cast<uint32_t>(count), kMaxLamps);
    cfgs = {};
    resetDefaults(cfgs);
    cfgs.count = used;
    if (used == 0)
        return 0;
    const int perLamp = (attempts - 1) / static_cast<int>(used);
    for (uint32_t lamp = 0; lamp < used; ++lamp) {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&cfgs.lamps[lamp]);
        for (int i = 0; i < perLamp; ++i) {
            int value = 0;
            if (std::fscanf(file, "%d", &value) != 1)
                value = 0;
            if (i < static_cast<int>(sizeof(MixLampEntry)))
                bytes[i] = static_cast<uint8_t>(value);
        }
    }
    return 0;
}

/// Opens a command channel that no lamp has opened yet.
int openChannel(uint8_t index, uint32_t channel)
{
    if (index >= kCommandChannels)
        return fail(Caller{kInit}, "Can't create Visca \n");
    if (module.channels[index])
        return 0;
    const ViscaCommDesc desc{.createFlag = 1, .channel = channel, .reserved = {}};
    if (KEL_commViscaInit(&desc, &module.channels[index]) < 0) {
        module.channels[index] = nullptr;
        return fail(Caller{kInit}, "Can't create Visca \n");
    }
    return 0;
}

int readLamps()
{
    Descriptor node = Descriptor::open(kSmartIrNode, O_RDWR);
    if (!node)
        return fail(Caller{kInit}, "Can't open %s \n", kSmartIrNode);
    if (node.request(KEM_SMARTIR_GET_CFG, module.cfg) < 0)
        return fail(Caller{kInit}, "Can't ioctl %s \n", kSmartIrNode);

    if (module.cfg.valid != kLampsOnMcu) {
        resetDefaults(module.cfgs);
        if (convertConfig(module.cfg, module.cfgs) != 0)
            return -1;
    } else if (const int fromFile = readLampFile(module.cfgs); fromFile <= 0) {
        if (fromFile < 0)
            return -1;
        for (uint32_t i = 0; i < module.cfgs.count; ++i) {
            const uint8_t index = module.cfgs.lamps[i].commandChannel;
            if (openChannel(index, index) != 0)
                return -1;
        }
        // The handles that callers hold stay as they are.
        module.fd = node.release();
        return 0;
    } else {
        resetDefaults(module.cfgs);
        int read = 0;
        if (KEL_chnMapGetLocalNum() <= 1) {
            read = KEL_getPeripheralIrType(&module.cfg);
            if (read == 0 && convertConfig(module.cfg, module.cfgs) != 0)
                return -1;
        } else {
            read = KEL_getPeripheralLampType(&module.cfgs);
        }
        if (read != 0 || module.cfgs.count > kMaxLamps)
            return fail(Caller{kInit}, "Can't get Peripheral !\n");
        for (const MixLampEntry& entry : module.cfgs.lamps)
            if (openChannel(entry.commandChannel, 0) != 0)
                return -1;
    }
    for (uint32_t i = 0; i < kMaxLamps; ++i)
        module.handles[i] = {0, i};
    module.fd = node.release();
    return 0;
}

/// Reads the lamps unless they are read. Under the mutex.
bool initialised(Caller caller)
{
    if (module.initialised)
        return true;
    if (readLamps() != 0) {
        logError(caller, "KEL_mixLampInit err \n");
        return false;
    }
    module.initialised = true;
    return true;
}

MixLampEntry& entryOf(const MixLampHandle& handle)
{
    return module.cfgs.lamps[std::min(handle.lampIndex, kMaxLamps - 1)];
}

} // namespace

int KEL_mixLampGetCfgs(MixLampCfgs** cfgs)
{
    if (!cfgs)
        return KEL_FAIL("The params is NULL!\n");
    const Lock lock{mutex};
    if (!initialised(Caller{}))
        return -1;
    *cfgs = &module.cfgs;
    return 0;
}

int KEL_mixLampCreate(uint32_t* lampIndex, MixLampHandle** out)
{
    if (!lampIndex || !out)
        return KEL_FAIL("The params is NULL!\n");
    const Lock lock{mutex};
    if (!initialised(Caller{}))
        return -1;
    if (*lampIndex >= module.cfgs.count)
        return KEL_FAIL("channel is invaild %d\n", *lampIndex);
    MixLampHandle& handle = module.handles[*lampIndex];
    ++handle.refCount;
    handle.lampIndex = *lampIndex;
    *out = &handle;
    return 0;
}

int KEL_mixLampDelete(MixLampHandle* handle)
{
    if (!handle)
        return KEL_FAIL("The params is NULL!\n");
    const Lock lock{mutex};
    if (!module.initialised)
        return KEL_FAIL("lamp has not been inited!\n");
    if (handle->refCount == 0)
        return KEL_FAIL("lamp has not been create!\n");
    --handle->refCount;
    const bool held = std::any_of(std::begin(module.handles), std::end(module.handles),
                                  [](const MixLampHandle& each) { return each.refCount != 0; });
    if (!held || module.cfgs.count == 0) {
        Descriptor{std::exchange(module.fd, -1)}.close();
        module.initialised = false;
        module.cfgs.count = 0;
    }
    return 0;
}

int KEL_mixLampGetAttr(MixLampHandle* handle, uint8_t entry[16])
{
    if (!handle || !entry)
        return KEL_FAIL("The params is NULL!\n");
    const Lock lock{mutex};
    if (!module.initialised)
        return KEL_FAIL("lamp has not been inited!\n");
    std::memcpy(entry, &entryOf(*handle), sizeof(MixLampEntry));
    return 0;
}

int KEL_mixLampSetParam(MixLampHandle* handle, uint32_t params[8])
{
    if (!handle || !params)
        return KEL_FAIL("The params is NULL!\n");
    const Lock lock{mutex};
    if (!module.initialised)
        return KEL_FAIL("lamp has not been inited!\n");
    const MixLampEntry& entry = entryOf(*handle);
    if (entry.onMcu == 1) {
        McuLampCommand command{};
        command.channel = entry.mcuChannel == kDefault ? handle->lampIndex : entry.mcuChannel;
        command.entry = entry;
        std::memcpy(command.params, params, sizeof command.params);
        // The table holds no channel beyond its handles.
        ViscaCommHandle* channel =
            entry.commandChannel < kCommandChannels ? module.channels[entry.commandChannel] : nullptr;
        return sendToMcu(channel, kMcuLampCommand, &command, sizeof command);
    }
    if (entry.kind == kKindDirectOnly)
        return -1;
    SmartIrSetRecord record{};
    record.param0 = params[0];
    record.brightness = params[1];
    record.channel = static_cast<uint8_t>(handle->lampIndex);
    record.type = static_cast<uint8_t>(module.cfg.led[std::min(handle->lampIndex, kMaxLamps - 1)]);
    record.param2 = static_cast<uint16_t>(params[2]);
    const int result = FileRef{module.fd}.request(KEM_SMARTIR_SET, record);
    keepLightValue(record);
    return result;
}

int KEL_mixLampSetLambency(MixLampHandle* handle, uint32_t value)
{
    if (!handle)
        return KEL_FAIL("The paramenter phSmartIr is NULL!\n");
    if (FileRef{module.fd}.request(KEM_SMARTIR_SET_LAMBENCY, value) < 0)
        return KEL_FAIL("Fail to ioctl smartIR !\n");
    return 0;
}
