// The video records of the board: one for each logical channel and one for each chip. The driver fills the blocks
// that the library allocates; a slave chip's records come through the adapter.
#include "base/buffer.h"
#include "base/descriptor.h"
#include "base/lasting.h"
#include "base/log.h"
#include "base/sync.h"
#include "core/adapter/call.h"
#include "core/config/wire.h"
#include "core/product/hwid_node.h"

#include <kel/channel_map.h>
#include <kel/product.h>

#include <algorithm>
#include <cstring>

using namespace kel;
using namespace kel::config;

namespace {

/// The commands of a slave chip's configuration messages.
constexpr uint32_t kFetchVideoInput = 0;
constexpr uint32_t kFetchVideoOutput = 1;

struct ChannelRequest {
    uint32_t channel;
    VinCfg* cfg;
};

/// Where the driver writes each format's splice entries; null for a format without any.
struct SpliceRequest {
    uint32_t channel;
    VideoInSplice* arrays[kFormatTables][VIDEO_IN_FORMATS];
    uint8_t reserved[32];
};

/// A value that the override file gives as its integer part and the digits of its fraction.
struct Fraction {
    uint32_t integer;
    uint32_t digits;
};

struct Overrides {
    Fraction exposureRatio;
    Fraction formats[kFormatTables][2][VIDEO_IN_FORMATS]; // frameRate, then driverRate28
    Fraction rules[2][VIDEO_IN_DYNAMIC_RULES];            // rates[0], then rates[1]
};

static_assert(sizeof(ChannelRequest) == 8 && sizeof(SpliceRequest) == 292 && sizeof(Overrides) == 1288);

constexpr Request<VinCfg> KEM_HWID_IOCGET_VINCFG{0xc0044801};
constexpr Request<VoutCfg> KEM_HWID_IOCGET_VOUTCFG{0xc0044802};
constexpr Request<Overrides> KEM_HWID_IOCGET_OVERRIDES{0xc0044803};
constexpr Request<ChannelRequest> KEM_HWID_IOCGET_VINCFG_CHN{0xc0044804};
constexpr Request<SpliceRequest> KEM_HWID_IOCGET_SPLICES{0xc0044805};
constexpr int kOverridesAvailable = 3;
constexpr char kOverrideFile[] = "/var/custom/kemConfig/Videoin_CFG.xml";

struct Records {
    bool initialised = false;
    Buffer<VinCfg> inputs;
    Buffer<VoutCfg> outputs;
};

/// Written by start-up only; the blocks last until the process ends.
constinit Lasting<Records> records;

/// The format tables of a record, by their order in the message.
VideoInFormat* formatTable(const VinCfg& cfg, size_t table)
{
    return table == 0 ? cfg.palFormats : cfg.ntscFormats;
}

template <class Block>
bool allocate(Block*& block, size_t count = 1)
{
    block = Buffer<Block>{count}.release();
    return block != nullptr;
}

template <class Block>
void release(Block*& block)
{
    OSA_memUFree(std::exchange(block, nullptr));
}

void releaseBlocks(VinCfg& cfg)
{
    for (size_t table = 0; table < kFormatTables; ++table) {
        if (VideoInFormat* formats = formatTable(cfg, table)) {
            for (size_t entry = 0; entry < VIDEO_IN_FORMATS; ++entry)
                release(formats[entry].splices);
        }
    }
    if (cfg.lighting) {
        release(cfg.lighting->extension16);
        release(cfg.lighting->extension32);
    }
    release(cfg.caps);
    release(cfg.capsEx);
    release(cfg.palFormats);
    release(cfg.ntscFormats);
    release(cfg.fishEye);
    release(cfg.conflicts);
    release(cfg.dynamicCaps);
    release(cfg.lighting);
}

bool allocateBlocks(VinCfg& cfg, Caller caller = {})
{
    // The caller's record may hold anything: only what is allocated here is freed.
    cfg.caps = nullptr;
    cfg.palFormats = cfg.ntscFormats = nullptr;
    cfg.capsEx = nullptr;
    cfg.fishEye = nullptr;
    cfg.conflicts = nullptr;
    cfg.dynamicCaps = nullptr;
    cfg.lighting = nullptr;
    const bool allocated = allocate(cfg.caps) && allocate(cfg.capsEx) && allocate(cfg.palFormats, VIDEO_IN_FORMATS) &&
                           allocate(cfg.ntscFormats, VIDEO_IN_FORMATS) && allocate(cfg.fishEye) &&
                           allocate(cfg.conflicts) && allocate(cfg.dynamicCaps, VIDEO_IN_DYNAMIC_RULES) &&
                           allocate(cfg.lighting) && allocate(cfg.lighting->extension16, 16) &&
                           allocate(cfg.lighting->extension32, 32);
    if (!allocated)
        logError(caller, "OSA_memCalloc error\n");
    return allocated;
}

/// The format count walks the tables, which have 32 entries whatever the driver or a peer says.
uint8_t boundFormatCount(VideoInCaps& caps, Caller caller = {})
{
    if (caps.formatCount > VIDEO_IN_FORMATS) {
        logWarning(caller, "format count %d above %d\n", caps.formatCount, VIDEO_IN_FORMATS);
        caps.formatCount = VIDEO_IN_FORMATS;
    }
    return caps.formatCount;
}

/// The message has room for 10 splice entries of a format.
uint8_t boundRemoteSplices(uint8_t count, Caller caller = {})
{
    if (count <= VIDEO_IN_REMOTE_SPLICES)
        return count;
    logWarning(caller, "splice count %d above %d\n", count, VIDEO_IN_REMOTE_SPLICES);
    return VIDEO_IN_REMOTE_SPLICES;
}

float valueOf(Fraction value)
{
    double fraction = value.digits;
    while (fraction >= 1)
        fraction /= 10;
    return static_cast<float>(value.integer + fraction);
}

void applyOverrides(FileRef node, VinCfg& cfg)
{
    Overrides values{};
    if (node.request(KEM_HWID_IOCGET_OVERRIDES, values) != kOverridesAvailable)
        return;
    cfg.caps->exposureRatio = valueOf(values.exposureRatio);
    for (size_t table = 0; table < kFormatTables; ++table) {
        VideoInFormat* formats = formatTable(cfg, table);
        for (size_t entry = 0; entry < VIDEO_IN_FORMATS; ++entry) {
            formats[entry].frameRate = valueOf(values.formats[table][0][entry]);
            formats[entry].driverRate28 = valueOf(values.formats[table][1][entry]);
        }
    }
    for (size_t rule = 0; rule < VIDEO_IN_DYNAMIC_RULES; ++rule) {
        cfg.dynamicCaps[rule].rates[0] = valueOf(values.rules[0][rule]);
        cfg.dynamicCaps[rule].rates[1] = valueOf(values.rules[1][rule]);
    }
}

/// Where the library's blocks of an input's record are. The record goes to the driver whole, and the blocks are read,
/// and at the end freed, through these pointers: whatever the driver writes back over them, they stay the library's.
struct InputBlocks {
    explicit InputBlocks(const VinCfg& cfg)
        : record{cfg}, extension16{cfg.lighting->extension16}, extension32{cfg.lighting->extension32}
    {
    }

    void restore(VinCfg& cfg) const
    {
        cfg.caps = record.caps;
        cfg.palFormats = record.palFormats;
        cfg.ntscFormats = record.ntscFormats;
        cfg.capsEx = record.capsEx;
        cfg.fishEye = record.fishEye;
        cfg.conflicts = record.conflicts;
        cfg.dynamicCaps = record.dynamicCaps;
        cfg.lighting = record.lighting;
        cfg.lighting->extension16 = extension16;
        cfg.lighting->extension32 = extension32;
    }

    VinCfg record;
    uint8_t* extension16;
    uint8_t* extension32;
};

/// Where the library's blocks of a chip's output record are, as InputBlocks for an input.
struct OutputBlocks {
    explicit OutputBlocks(const VoutCfg& cfg) : caps{cfg.caps}, modes{cfg.modes} {}

    void restore(VoutCfg& cfg) const
    {
        cfg.caps = caps;
        cfg.modes = modes;
    }

    uint8_t* caps;
    VoutModeTable* modes;
};

/// The hardware-id node that a caller holds open, or else one of the call's own.
class HwidNode {
public:
    explicit HwidNode(FileRef held) : held_{held}, own_{held ? Descriptor{} : Descriptor::open(kHwidNode)} {}

    explicit operator bool() const { return static_cast<bool>(get()); }
    FileRef get() const { return held_ ? held_ : FileRef{own_.fd()}; }

private:
    FileRef held_;
    Descriptor own_;
};

int readLocalInput(FileRef held, const ChnMapInfo& map, VinCfg& cfg, Caller caller = {})
{
    const InputBlocks blocks{cfg};
    const HwidNode opened{held};
    if (!opened)
        return fail(caller, "Can't open %s\n", kHwidNode);
    const FileRef node = opened.get();
    ChannelRequest byChannel{.channel = map.channel, .cfg = &cfg};
    const int status = map.channel == 0 ? node.request(KEM_HWID_IOCGET_VINCFG, cfg)
                                        : node.request(KEM_HWID_IOCGET_VINCFG_CHN, byChannel);
    blocks.restore(cfg);
    // The splice pointers are the library's, whatever the driver wrote there.
    for (size_t table = 0; table < kFormatTables; ++table) {
        for (size_t entry = 0; entry < VIDEO_IN_FORMATS; ++entry)
            formatTable(cfg, table)[entry].splices = nullptr;
    }
    if (exists(kOverrideFile))
        applyOverrides(node, cfg);
    if (status != 0)
        return fail(caller, "Ioctl execute error\n");

    const uint8_t count = boundFormatCount(*cfg.caps);
    SpliceRequest splices{.channel = map.channel};
    for (size_t table = 0; table < kFormatTables; ++table) {
        for (size_t entry = 0; entry < count; ++entry) {
            VideoInFormat& format = formatTable(cfg, table)[entry];
            if (format.freeSpliceArrayNum == 0)
                continue;
            if (!allocate(format.splices, format.freeSpliceArrayNum))
                return fail(caller, "freeSplice alloc failed!\n");
            splices.arrays[table][entry] = format.splices;
        }
    }
    // A driver without splices refuses the request; the formats stand without them.
    (void)node.request(KEM_HWID_IOCGET_SPLICES, splices);
    return 0;
}

void copyFromSlave(const VideoInPayload& payload, VinCfg& cfg)
{
    capsFromWire(payload.caps, *cfg.caps);
    const uint8_t count = boundFormatCount(*cfg.caps);
    for (size_t table = 0; table < kFormatTables; ++table) {
        for (size_t entry = 0; entry < count; ++entry) {
            VideoInFormat& format = formatTable(cfg, table)[entry];
            formatFromWire(payload.formats[table][entry], format);
            format.freeSpliceArrayNum = boundRemoteSplices(payload.spliceCounts[table][entry]);
            std::copy_n(payload.splices[table][entry].entries, format.freeSpliceArrayNum, format.splices);
        }
    }
    *cfg.capsEx = payload.capsEx;
    std::ranges::copy(payload.functions, cfg.functions);
    cfg.bndFlag = payload.bndFlag;
    *cfg.fishEye = payload.fishEye;
    cfg.driver10 = payload.driver10;
    *cfg.conflicts = payload.conflicts;
    std::ranges::copy(payload.dynamicCaps, cfg.dynamicCaps);
    memcpy(cfg.lighting, payload.lighting, kWireLightingSize);
    cfg.bnd = payload.bnd;
    cfg.bndLen = payload.bndLen;
}

int KEL_configMasterIoctl(unsigned channel, const ChnMapInfo& map, VinCfg& cfg)
{
    for (size_t table = 0; table < kFormatTables; ++table) {
        for (size_t entry = 0; entry < VIDEO_IN_FORMATS; ++entry) {
            if (!allocate(formatTable(cfg, table)[entry].splices, VIDEO_IN_REMOTE_SPLICES))
                return KEL_FAIL("OSA_memCalloc error\n");
        }
    }
    if (channel >= records->inputs.size())
        return failAssertion();
    const adapter::LargeMessage message{sizeof(VideoInPayload)};
    if (!message)
        return OSA_EFAIL;
    auto& payload = message.head<VideoInPayload>();
    payload.channel = map.channel;
    if (message.send({.chip = map.chip, .module = ADAPTER_MODULE_CONFIG, .command = kFetchVideoInput}) != 0)
        return KEL_FAIL("KEL_productMasterIoctl execute error\n");
    copyFromSlave(payload, cfg);
    return 0;
}

int readLocalOutput(FileRef held, VoutCfg& cfg, Caller caller = {})
{
    const HwidNode opened{held};
    if (!opened)
        return fail(caller, "Can't open %s\n", kHwidNode);
    const FileRef node = opened.get();
    const OutputBlocks blocks{cfg};
    const int status = node.request(KEM_HWID_IOCGET_VOUTCFG, cfg);
    blocks.restore(cfg);
    if (status != 0)
        return fail(caller, "Ioctl execute error\n");
    return 0;
}

int fetchOutput(unsigned chip, VoutCfg& cfg, Caller caller = {})
{
    if (chip >= records->outputs.size())
        return failAssertion(caller);
    adapter::Message<VideoOutPayload> message{};
    if (message.send({.chip = chip, .module = ADAPTER_MODULE_CONFIG, .command = kFetchVideoOutput}, caller) != 0)
        return fail(caller, "KEL_productMasterIoctl execute error\n");
    const VideoOutPayload& payload = message.payload;
    cfg.driver0 = payload.driver0;
    std::ranges::copy(payload.caps, cfg.caps);
    *cfg.modes = payload.modes;
    cfg.functions = payload.functions;
    std::ranges::copy(payload.driver4, cfg.driver4);
    return 0;
}

/// A record that failed to build has null blocks, and nothing to send.
bool isBuilt(const VinCfg& cfg)
{
    return cfg.caps && cfg.palFormats && cfg.ntscFormats && cfg.capsEx && cfg.fishEye && cfg.conflicts &&
           cfg.dynamicCaps && cfg.lighting;
}

int sendVideoInput(VideoInPayload& payload, Caller caller = {})
{
    VinCfg* cfg = nullptr;
    if (const int status = KEL_videoGetConfigByChn(payload.channel, &cfg); status != 0) {
        logError(caller, "KEL_videoGetConfig error\n");
        return status;
    }
    if (!isBuilt(*cfg))
        return fail(caller, "pSlave config is null!\n");

    // What this chip does not fill reaches the master as 0.
    const uint32_t channel = payload.channel;
    memset(&payload, 0, sizeof payload);
    payload.channel = channel;
    capsToWire(*cfg->caps, payload.caps);
    for (size_t table = 0; table < kFormatTables; ++table) {
        for (size_t entry = 0; entry < cfg->caps->formatCount; ++entry) {
            const VideoInFormat& format = formatTable(*cfg, table)[entry];
            formatToWire(format, payload.formats[table][entry]);
            const uint8_t count = format.splices ? boundRemoteSplices(format.freeSpliceArrayNum) : 0;
            payload.spliceCounts[table][entry] = count;
            std::copy_n(format.splices, count, payload.splices[table][entry].entries);
        }
    }
    payload.capsEx = *cfg->capsEx;
    std::ranges::copy(cfg->functions, payload.functions);
    payload.bndFlag = cfg->bndFlag;
    payload.fishEye = *cfg->fishEye;
    payload.driver10 = cfg->driver10;
    payload.conflicts = *cfg->conflicts;
    std::copy_n(cfg->dynamicCaps, VIDEO_IN_DYNAMIC_RULES, payload.dynamicCaps);
    memcpy(payload.lighting, cfg->lighting, kWireLightingSize);
    payload.bnd = cfg->bnd;
    payload.bndLen = cfg->bndLen;
    return 0;
}

int sendVideoOutput(VideoOutPayload& payload, Caller caller = {})
{
    VoutCfg* cfg = nullptr;
    if (KEL_getVoutConfigByChn(payload.index, &cfg) != 0)
        return fail(caller, "KEL_getVoutConfig error\n");
    if (!cfg->caps || !cfg->modes)
        return fail(caller, "pSlave config is null!\n");
    payload.driver0 = cfg->driver0;
    std::copy_n(cfg->caps, sizeof payload.caps, payload.caps);
    payload.modes = *cfg->modes;
    payload.functions = cfg->functions;
    std::ranges::copy(cfg->driver4, payload.driver4);
    return 0;
}

/// KEL_configGetVinCfg(), through a node that the caller may hold open.
int getVinCfg(unsigned channel, VinCfg* cfg, FileRef node, Caller caller)
{
    if (!cfg)
        return fail(caller, "para:pVideoCfg is NULL\n ");
    std::ranges::fill(cfg->functions, 0);
    cfg->bndFlag = 0;
    AtExit undo{[cfg] { releaseBlocks(*cfg); }};
    if (!allocateBlocks(*cfg, caller))
        return OSA_EFAIL;
    ChnMapInfo map{};
    if (KEL_chnMapGetInfo(channel, &map) != 0)
        return fail(caller, "KEL_chnMapGetInfo error\n");
    if ((map.chip == 0 ? readLocalInput(node, map, *cfg, caller) : KEL_configMasterIoctl(channel, map, *cfg)) != 0)
        return OSA_EFAIL;
    undo.cancel();
    return 0;
}

/// KEL_configGetVoutCfg(), through a node that the caller may hold open.
int getVoutCfg(unsigned chip, VoutCfg* cfg, FileRef node, Caller caller)
{
    if (!cfg)
        return fail(caller, "para:pVideoCfg is NULL\n ");
    cfg->caps = nullptr;
    cfg->modes = nullptr;
    AtExit undo{[cfg] {
        release(cfg->caps);
        release(cfg->modes);
    }};
    if (!allocate(cfg->caps, kVoutCapsSize) || !allocate(cfg->modes))
        return fail(caller, "OSA_memCalloc error\n");
    if ((chip == 0 ? readLocalOutput(node, *cfg, caller) : fetchOutput(chip, *cfg)) != 0)
        return OSA_EFAIL;
    undo.cancel();
    return 0;
}

} // namespace

int KEL_configGetVinCfg(unsigned channel, VinCfg* cfg)
{
    return getVinCfg(channel, cfg, FileRef{}, Caller{});
}

int KEL_configGetVoutCfg(unsigned chip, VoutCfg* cfg)
{
    return getVoutCfg(chip, cfg, FileRef{}, Caller{});
}

int KEL_configInit()
{
    // Every record of this chip comes from one driver node, so the start-up opens it once for all of them.
    const Descriptor node = Descriptor::open(kHwidNode);
    const unsigned inputs = KEL_chnMapGetTotalNum();
    if (inputs > 0) {
        records->inputs = Buffer<VinCfg>{inputs};
        if (!records->inputs)
            return KEL_FAIL("OSA_memCalloc error\n");
        for (unsigned channel = 0; channel < inputs; ++channel) {
            if (getVinCfg(channel, &records->inputs[channel], node, Caller{"KEL_configGetVinCfg"}) != 0)
                KEL_ERROR("Init vinCfg[%d] Failed\n", channel);
        }
    }
    KEL_INFO("Vin has %d Cfg(s)\n", inputs);

    const auto outputs = static_cast<unsigned>(KEL_productGetCfgNum());
    records->outputs = Buffer<VoutCfg>{outputs};
    if (!records->outputs)
        return KEL_FAIL("OSA_memCalloc error\n");
    for (unsigned chip = 0; chip < outputs; ++chip) {
        if (getVoutCfg(chip, &records->outputs[chip], node, Caller{"KEL_configGetVoutCfg"}) != 0)
            KEL_ERROR("Init voutCfg[%d] Failed\n", chip);
    }
    KEL_INFO("Vout has %d Cfg(s)\n", outputs);
    records->initialised = true;
    return 0;
}

int KEL_videoGetConfigByChn(unsigned channel, VinCfg** pVideoConfig)
{
    if (!records->initialised)
        return KEL_FAIL("vi cfg need init\n");
    if (channel >= records->inputs.size())
        return KEL_FAIL("para: id:%d err\n", channel);
    if (!pVideoConfig)
        return KEL_FAIL("para: pVideoConfig is null\n");
    *pVideoConfig = &records->inputs[channel];
    return 0;
}

int KEL_videoGetConfig(VinCfg** pVideoConfig)
{
    return KEL_videoGetConfigByChn(0, pVideoConfig);
}

int KEL_getVoutConfigByChn(unsigned chip, VoutCfg** pVoutConfig)
{
    if (!records->initialised)
        return KEL_FAIL("vi cfg need init\n");
    if (chip >= records->outputs.size())
        return KEL_FAIL("para: id:%d err nVoutCfgNum:%d\n", chip, records->outputs.size());
    if (!pVoutConfig)
        return KEL_FAIL("para: pVoutConfig is null\n");
    *pVoutConfig = &records->outputs[chip];
    return 0;
}

int KEL_getVoutConfig(VoutCfg** pVoutConfig)
{
    return KEL_getVoutConfigByChn(0, pVoutConfig);
}

int CONFIG_adapterInit()
{
    return adapter::attachOnSlave(ADAPTER_MODULE_CONFIG, KEL_configSlaveProc);
}

int CONFIG_adapterDeInit()
{
    return adapter::detachOnSlave(ADAPTER_MODULE_CONFIG);
}

int KEL_configSlaveProc(AdapterMsgHeader* message)
{
    if (!message || message->module != ADAPTER_MODULE_CONFIG)
        return failAssertion();
    if (message->command == kFetchVideoInput) {
        auto* payload = adapter::payloadAs<VideoInPayload>(*message);
        return payload ? sendVideoInput(*payload) : OSA_EFAIL;
    }
    if (message->command == kFetchVideoOutput) {
        auto* payload = adapter::payloadAs<VideoOutPayload>(*message);
        return payload ? sendVideoOutput(*payload) : OSA_EFAIL;
    }
    KEL_WARN("ioctl xcc cmd:%d err\n", message->command);
    return OSA_EFAIL;
}
