// The eMMC of a coprocessor module, which appears as a card of this chip once the driver has switched its bus over.
#include "base/descriptor.h"
#include "base/lasting.h"
#include "base/text.h"
#include "storage/disk/sysfs.h"
#include "storage/slave/medium.h"

#include <kel/slave_storage.h>

#include <cstdlib>
#include <dirent.h>

using namespace kel;
using namespace kel::slave;

namespace {

constexpr char kSwitchNode[] = "/dev/kemTX1";
constexpr Request<uint32_t> KEM_TX1_EMMC_CTRL{0xc0045400};
constexpr char kCardsFolder[] = "/sys/bus/mmc/devices/";
constexpr std::string_view kPrefix = "mmc";
constexpr int kAppearAttempts = 5;
constexpr uint32_t kAppearPauseMs = 1000;

using Path = FixedText<sizeof kCardsFolder + NAME_MAX + sizeof "/block">;

struct State {
    Descriptor busSwitch;
    Medium emmc;
};

constinit Lasting<State> state;

/// The names in a folder that begin with "mmc".
class MmcNames {
public:
    explicit MmcNames(const char* path) : folder_{path} {}

    explicit operator bool() const { return bool(folder_); }
    void rewind() { folder_.rewind(); }
    /// Null at the end.
    const char* next()
    {
        while (const dirent* entry = folder_.next()) {
            if (std::string_view{entry->d_name}.starts_with(kPrefix))
                return entry->d_name;
        }
        return nullptr;
    }

private:
    Folder folder_;
};

int blockDeviceNumber(const Path& card)
{
    MmcNames devices{Path{"%s/block", card.c_str()}.c_str()};
    while (const char* name = devices.next()) {
        if (name != kPrefix)
            return atoi(name + kPrefix.size());
    }
    return OSA_EFAIL;
}

int waitForDevice()
{
    for (int attempt = 0; attempt < kAppearAttempts; ++attempt) {
        if (const int number = KEL_slvEmmcGetDevNum(); number >= 0)
            return number;
        OSA_msleep(kAppearPauseMs);
    }
    return OSA_EFAIL;
}

} // namespace

int KEL_slvEmmcGetDevNum()
{
    MmcNames cards{kCardsFolder};
    if (!cards) {
        KEL_INFO("Open %s failed\n", kCardsFolder);
        return OSA_EFAIL;
    }
    int count = 0;
    while (cards.next())
        ++count;
    KEL_INFO("Find %d device\n", count);

    cards.rewind();
    while (const char* name = cards.next()) {
        const Path card{"%s%s", kCardsFolder, name};
        KEL_INFO("scanning path: %s ...\n", card.c_str());
        if (sysfs::cardTypeIs(Path{"%s/type", card.c_str()}.c_str(), "MMC")) {
            const int number = blockDeviceNumber(card);
            KEL_INFO("eMMCDevNum = %d\n", number);
            return number;
        }
    }
    return OSA_EFAIL;
}

int KEL_slvEmmcOpen()
{
    KEL_slvEmmcClose();
    if (!exists(kSwitchNode))
        return OSA_EFAIL;
    Descriptor busSwitch = Descriptor::open(kSwitchNode);
    if (!busSwitch)
        return KEL_FAIL("open /dev/kemTX1 fail\n");
    uint32_t toThisChip = 0;
    if (busSwitch.request(KEM_TX1_EMMC_CTRL, toThisChip) != 0)
        return KEL_FAIL("ioctl KEM_TX1_EMMC_CTRL failed\n");
    state->busSwitch = std::move(busSwitch);

    const int number = waitForDevice();
    if (number < 0)
        return OSA_EFAIL;
    Descriptor node = Medium::openNode(FixedText<32>{"/dev/mmc%d", number}.c_str());
    return node ? state->emmc.adopt(node, kSectorSize) : OSA_EFAIL;
}

void KEL_slvEmmcClose()
{
    // Closing the eMMC flushes it, which needs the bus.
    state->emmc = {};
    state->busSwitch.close();
}

int KEL_slvEmmcRawRead(void* buffer, int length, uint32_t offset)
{
    return state->emmc.read(buffer, length, offset);
}

int KEL_slvEmmcRawWrite(const void* buffer, int length, uint32_t offset)
{
    return state->emmc.write(buffer, length, offset, kUnsignedReach);
}
