// The upgrade of one of several MCUs from a multi-MCU image: each MCU is asked for its identification texts, and
// only the MCU whose text the image holds is flashed, for an MCU flashed with another's image is a dead device.
#include "system/mcu/frames.h"
#include "system/mcu/id_table.h"
#include "system/mcu/mcu_list.h"

#include "base/buffer.h"

#include <kel/system.h>

#include <osa.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

using namespace kel;
using namespace kel::system;
using namespace kel::system::mcu;

namespace {

constexpr char kMcuNode[] = "/dev/kemMcu";
constexpr char kMagic[] = "QX-UPMCU";
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr size_t kCapsRoom = 128;
constexpr uint32_t kPiece = 128;
constexpr uint32_t kSettleMs = 500;
constexpr int kChoiceAttempts = 10;
/// The room that the sub-modules' slot may fill.
constexpr size_t kSubModuleRoom = 255;
constexpr std::array<uint8_t, 2> kIdQuery{0x01, 0x00};

/// The start: the image length, then zeros; the module-selecting form puts the module's two ids after the length.
constexpr size_t kStartPayload = 12;
constexpr size_t kModuleStartPayload = 26;

void putWord(uint8_t* at, uint32_t value)
{
    for (size_t byte = 0; byte < 4; ++byte)
        at[byte] = static_cast<uint8_t>(value >> (8 * byte));
}

/// The data of block @p index: the first without its magic.
std::span<const uint8_t> dataOf(const McuImageBlock* blocks, uint32_t index)
{
    const size_t skip = index == 0 ? kMagicSize : 0;
    const McuImageBlock& block = blocks[index];
    if (!block.data || block.length < skip)
        return {};
    return {block.data + skip, block.length - skip};
}

int checkParameters(const McuImageBlock* blocks, uint32_t count)
{
    const int present = access(kMcuNode, F_OK);
    const bool sound = present == 0 && blocks && count != 0 && blocks[0].data && blocks[0].length >= kMagicSize &&
                       memcmp(blocks[0].data, kMagic, kMagicSize) == 0;
    if (sound)
        return 0;
    logError(Caller{"System_upgradeMCUVParamCheck"}, "upgradeMCUV param check failed, Ret=%d, count=%u, blocks=%p!",
             present, count, static_cast<const void*>(blocks));
    return -1;
}

uint32_t totalOf(const McuImageBlock* blocks, uint32_t count)
{
    uint32_t total = 0;
    for (uint32_t index = 0; index < count; ++index)
        total += blocks[index].length;
    return total - static_cast<uint32_t>(kMagicSize);
}

/// The image's data in one buffer; empty on short memory, logged.
Buffer<uint8_t> joined(const McuImageBlock* blocks, uint32_t count, uint32_t total, Caller caller)
{
    Buffer<uint8_t> data{total};
    if (!data) {
        logError(caller, "malloc block buff failed!\n");
        return data;
    }
    size_t at = 0;
    for (uint32_t index = 0; index < count && at < total; ++index) {
        const std::span<const uint8_t> part = dataOf(blocks, index);
        const size_t size = std::min(part.size(), total - at);
        std::copy_n(part.begin(), size, data.begin() + at);
        at += size;
    }
    return data;
}

void address(McuAddress mcu)
{
    gSystemUpgradeMcu.info.target = mcu.type;
    gSystemUpgradeMcu.info.parameter = mcu.index;
}

/// Asks every MCU of the list for its texts. @return The MCUs that gave one, or a begin's failure.
int queryAll(const McuList& list, size_t& answered, Caller caller)
{
    for (size_t position = 0; position < list.count(); ++position) {
        address(list.address(position));
        if (const int result = beginTransport(); result != 0) {
            logError(caller, "pUpgrade->begin fail!\n");
            return result;
        }
    }
    for (size_t position = 0; position < list.count(); ++position) {
        const McuAddress mcu = list.address(position);
        address(mcu);
        Reply reply;
        if (exchange(kCmdGetMcuId, kIdQuery, kQueryAttempts, reply, Caller{"System_upgradeMcuCmdSendThenRead"}) != 0) {
            logWarning(caller, "mcu index = %u, type = %u, get ID failed!\n", static_cast<unsigned>(position),
                       static_cast<unsigned>(mcu.type));
            continue;
        }
        const size_t needed = reply.length() + 4U;
        if (needed > Reply::kRoom)
            logError(caller, "not enough len, need = %u, has = %u!\n", static_cast<unsigned>(needed),
                     static_cast<unsigned>(Reply::kRoom));
        if (storeIdAnswer(position, mcu.type, reply.body(), caller) > 0)
            ++answered;
    }
    for (size_t position = 0; position < list.count(); ++position) {
        address(list.address(position));
        (void)endTransport();
    }
    return 0;
}

/// Chooses the MCU with several on the list: the first position whose text the image's data holds.
int choose(const McuList& list, const McuImageBlock* blocks, uint32_t count, uint32_t total, Caller caller)
{
    size_t answered = 0;
    if (const int result = queryAll(list, answered, caller); result != 0)
        return result;
    if (answered == 0)
        return fail(caller, "get Mcu ID failed!\n");
    const Buffer<uint8_t> data = joined(blocks, count, total, caller);
    if (!data)
        return -1;
    const std::optional<size_t> position = findMcuId({data.data(), data.size()}, Caller{"System_upgradeMCUVFindMcuId"});
    if (!position || list.code(*position) == kMcuListEnd)
        return fail(caller, "nothing match mcu ID!\n");
    address(list.address(*position));
    return 0;
}

/// The end of every upgrade once its transport exists. @return The release's result.
int finish()
{
    if (!gSystemUpgradeMcu.upgrade)
        return 0;
    const Closed closed = closeTransport();
    const Caller caller{"System_upgradeMCUVEnd"};
    if (closed.end != 0)
        logWarning(caller, "pUpgrade->end fail!\n");
    if (closed.release != 0)
        logWarning(caller, "pUpgrade->release fail!\n");
    return closed.release;
}

/// Releases the transport of a choice that is tried again, without ending it once more.
void dropTransport(Caller caller)
{
    PeripheralUpgrade* upgrade = gSystemUpgradeMcu.upgrade;
    if (!upgrade)
        return;
    gSystemUpgradeMcu.upgrade = nullptr;
    if (upgrade->release(upgrade) != 0)
        logWarning(caller, "pUpgrade->release fail!\n");
}

/// Sends a run of the data stream to the chosen MCU.
int sendRun(std::span<const uint8_t> run, uint32_t& pieces, uint32_t* progress)
{
    const auto size = static_cast<uint32_t>(run.size());
    if (takesLongFrames(gSystemUpgradeMcu.info.target))
        return System_upgradeMcuSendForTW88xx(run.data(), size, &pieces, progress, gSystemUpgradeMcu.upgrade,
                                              &gSystemUpgradeMcu.info);
    return System_upgradeMcuSendForGeneral(run.data(), size, &pieces, progress);
}

int sendStart(std::span<const uint8_t> payload, Caller caller)
{
    if (System_upgradeMcuCmdData(kCmdUpgrade, payload.data(), static_cast<uint32_t>(payload.size())) == 0)
        return 0;
    logWarning(caller, "mcu can't response CMD_UPGRADE.\n");
    return -1;
}

int beginChosen(Caller caller)
{
    KEL_INFO("upgrade mcu type is %u, index is %u.\n", gSystemUpgradeMcu.info.target, gSystemUpgradeMcu.info.parameter);
    const int result = beginTransport();
    if (result != 0)
        logError(caller, "pUpgrade->begin fail!\n");
    return result;
}

int sendState(uint32_t total, Caller caller)
{
    OSA_msleep(kSettleMs);
    const auto state = static_cast<uint8_t>(total);
    if (System_upgradeMcuCmdData(kCmdUpgradeState, &state, 1) == 0)
        return 0;
    logWarning(caller, "mcu can't response CMD_UPGRADE_STATE.\n");
    return -1;
}

/// The upgrade of V2 after its choice: begin, start with the module's ids, data, state. Logs its failures.
int upgradeModule(const McuImageBlock* blocks, uint32_t count, uint32_t* progress, uint32_t total,
                  const McuModuleId& module, Caller caller)
{
    int result = beginChosen(Caller{"System_upgradeMCUBegin"});
    if (result == 0) {
        std::array<uint8_t, kModuleStartPayload> start{};
        putWord(start.data(), total);
        start[4] = static_cast<uint8_t>(module.low);
        start[5] = static_cast<uint8_t>(module.high);
        result = sendStart(start, Caller{"System_upgradeMCUBegin"});
    }
    if (result != 0) {
        logError(caller, "System_upgradeMCUBegin fail\n");
        return result;
    }
    result = System_upgradeMCUVTransmit(blocks, count, progress);
    if (result != 0)
        logError(caller, "System_upgradeMCUVTransmit fail\n");
    return result;
}

} // namespace

int System_upgradeMCUVPre(const McuImageBlock* blocks, uint32_t count, uint32_t total)
{
    const PeripheralUpgradeDesc desc{};
    if (const int result = createTransport(desc, Caller{}); result != 0)
        return result;
    std::array<uint8_t, kCapsRoom> caps{};
    PeripheralUpgrade* upgrade = gSystemUpgradeMcu.upgrade;
    const int read = upgrade->getCaps(upgrade, static_cast<int>(kMcuDevice), caps.data());
    const McuList list = McuList::of(caps);
    if (read != 0 || list.empty()) {
        KEL_WARN("get mcu caps failed!\n");
        address({});
        return 0;
    }
    for (size_t position = 0; position < list.count(); ++position)
        KEL_INFO("[upgradeMCUV]getCaps mcu type = %u.\n", static_cast<unsigned>(list.code(position)));
    KEL_INFO("[upgradeMCUV]mcu count = %u.\n", static_cast<unsigned>(list.count()));
    if (list.count() == 1) {
        address({list.code(0), 0});
        return 0;
    }
    return choose(list, blocks, count, total, Caller{});
}

int System_upgradeMCUCheckBin(SystemWrapper* thiz, const McuImageBlock* blocks, uint32_t count, uint32_t total,
                              uint16_t low, uint16_t high)
{
    if (!thiz)
        return KEL_FAIL("para: thiz or param\xA1\xA2value is NULL\n");
    Buffer<SubModuleInfo> modules{kSubModuleRoom};
    uint32_t listed = 0;
    if (!modules || !thiz->getSubModules || thiz->getSubModules(thiz, modules.data(), &listed) != 0)
        return -1;
    const Buffer<uint8_t> data = joined(blocks, count, total, Caller{});
    if (!data)
        return -1;
    // A cleared entry has ids 0 and 0 and no name, and must not pass for a module whose name is in every image.
    for (const SubModuleInfo& module : std::span{modules.data(), std::min<size_t>(listed, kSubModuleRoom)}) {
        const std::string_view name{module.name, strnlen(module.name, sizeof module.name)};
        if (module.moduleIdLow != low || module.moduleIdHigh != high || name.empty())
            continue;
        if (occursIn({data.data(), data.size()}, name, Caller{}))
            return 0;
    }
    return -1;
}

int System_upgradeMCUVTransmit(const McuImageBlock* blocks, uint32_t count, uint32_t* progress)
{
    if (count == 0)
        return -1;
    const bool longFrames = takesLongFrames(gSystemUpgradeMcu.info.target);
    std::array<uint8_t, kPiece> carry{};
    size_t carried = 0;
    uint32_t pieces = 0;
    int result = 0;
    for (uint32_t index = 0; index < count && result == 0; ++index) {
        std::span<const uint8_t> data = dataOf(blocks, index);
        const bool last = index + 1 == count;
        // An ordinary MCU's loader takes no empty piece, so a block with nothing to give ends the transfer there.
        if (data.empty() && carried == 0) {
            result = longFrames ? 0 : sendRun({}, pieces, progress);
            continue;
        }
        if (carried > 0) {
            const size_t taken = std::min(kPiece - carried, data.size());
            std::copy_n(data.begin(), taken, carry.begin() + static_cast<ptrdiff_t>(carried));
            carried += taken;
            data = data.subspan(taken);
            if (carried == kPiece || last) {
                result = sendRun({carry.data(), carried}, pieces, progress);
                carried = 0;
            }
            if (result != 0 || data.empty())
                continue;
        }
        const size_t whole = last ? data.size() : data.size() / kPiece * kPiece;
        if (whole > 0)
            result = sendRun(data.first(whole), pieces, progress);
        data = data.subspan(whole);
        std::ranges::copy(data, carry.begin());
        carried = data.size();
    }
    if (result != 0)
        KEL_ERROR("mcu can't response CMD_UPGRADE_DATA.\n");
    return result;
}

int System_upgradeMCUV(SystemWrapper* /*thiz*/, const McuImageBlock* blocks, uint32_t count, uint32_t* progress)
{
    if (checkParameters(blocks, count) != 0)
        return -1;
    const uint32_t total = totalOf(blocks, count);
    int result = System_upgradeMCUVPre(blocks, count, total);
    if (result == 0) {
        result = beginChosen(Caller{"System_upgradeMCUVBegin"});
        std::array<uint8_t, kStartPayload> start{};
        putWord(start.data(), total);
        if (result == 0)
            result = sendStart(start, Caller{"System_upgradeMCUVBegin"});
    }
    if (result == 0)
        result = System_upgradeMCUVTransmit(blocks, count, progress);
    if (result == 0)
        result = sendState(total, Caller{"System_upgradeMCUVCheck"});
    return result | finish();
}

int System_upgradeMCUV2(SystemWrapper* thiz, const McuImageBlock* blocks, uint32_t count, uint32_t* progress,
                        const McuModuleId* module)
{
    KEL_ERROR("System_upgradeMCUV2 in\n");
    if (checkParameters(blocks, count) != 0)
        return -1;
    const uint32_t total = totalOf(blocks, count);
    int result = -1;
    bool checkFailed = false;
    for (int attempt = 0; attempt < kChoiceAttempts; ++attempt) {
        // Each attempt makes its own transport: the one of a failed attempt is let go before the next is made. Its
        // MCUs were begun and ended by the choice, so only the reference is dropped.
        dropTransport(Caller{});
        result = System_upgradeMCUVPre(blocks, count, total);
        checkFailed = false;
        if (result != 0)
            continue;
        result = module ? System_upgradeMCUCheckBin(thiz, blocks, count, total, module->low, module->high) : -1;
        checkFailed = result != 0;
        if (result == 0)
            break;
    }
    if (result != 0 && checkFailed)
        KEL_ERROR("System_upgradeMCUCheckBin fail\n");
    if (result == 0)
        result = upgradeModule(blocks, count, progress, total, *module, Caller{});
    if (result != 0) {
        result |= finish();
        KEL_ERROR("System_upgradeMCUV2 fail\n");
        return result;
    }
    result = sendState(total, Caller{});
    result |= finish();
    KEL_INFO("System_upgradeMCUV2 Upgrade scuess! status = %d\n", result);
    return result;
}
