// The power and control lines of the board's modules.
#include "core/board/power.h"

#include "base/descriptor.h"
#include "base/lasting.h"
#include "base/log.h"
#include "base/sync.h"

#include <new>

using namespace kel;

struct PowerOn {
    Descriptor node;
};

namespace {

constexpr struct {
    uint32_t type;
    Request<PowerOnParams> request;
} kLines[] = {
    {2, {0xc0045002}},  {3, {0xc0045003}},   {4, {0xc0045004}},   {8, {0xc0045005}},   {9, {0xc0045006}},
    {10, {0xc0045007}}, {11, {0xc0045008}},  {12, {0xc0045009}},  {13, {0xc004501c}},  {17, {0xc004500e}},
    {18, {0xc0045014}}, {19, {0xc004500a}},  {21, {0xc004500b}},  {22, {0xc004500c}},  {23, {0xc004500d}},
    {24, {0xc004500f}}, {25, {0xc0045010}},  {26, {0xc0045011}},  {27, {0xc0045012}},  {29, {0xc0045013}},
    {31, {0xc0045015}}, {32, {0xc0045016}},  {33, {0xc0045017}},  {34, {0xc0045018}},  {38, {0xc004501d}},
    {39, {0xc004501e}}, {257, {0xc004501f}}, {259, {0xc0045021}}, {260, {0xc0045023}},
};

constexpr uint32_t kRadioLowMs = 2000;
constexpr uint32_t kRadioSettleMs = 200;

constinit Mutex radioMutex;
constinit Lasting<PowerControl> radioPower;

} // namespace

bool PowerControl::open()
{
    PowerOnHandle handle = nullptr;
    KEL_powerOnCreate(nullptr, &handle);
    handle_.reset(handle);
    return handle != nullptr;
}

int PowerControl::set(PowerOnModuleType line, uint32_t value) const
{
    const PowerOnParams params{.value = value, .extra = 0};
    return KEL_powerOnCtrl(handle_.get(), line, &params);
}

int KEL_powerOnCreate(void* /*reserved*/, PowerOnHandle* phPowerOn)
{
    if (!phPowerOn)
        return KEL_FAIL("The paramenter phPowerOn or reserved is NULL!\n");
    Descriptor node = Descriptor::open(kPowerNode);
    if (!node) {
        KEL_WARN("Can't open %s\n", kPowerNode);
        return OSA_EFAIL;
    }
    auto* handle = new (std::nothrow) PowerOn{std::move(node)};
    if (!handle)
        return KEL_FAIL("Fail to malloc memory!\n");
    *phPowerOn = handle;
    return 0;
}

int KEL_powerOnDelete(PowerOnHandle hPowerOn)
{
    if (!hPowerOn)
        return KEL_FAIL("The paramenter hPowerOn is NULL!\n");
    delete hPowerOn;
    return 0;
}

int KEL_powerOnCtrl(PowerOnHandle hPowerOn, uint32_t moduleType, const PowerOnParams* pPoweronParams)
{
    if (!hPowerOn || !pPoweronParams)
        return KEL_FAIL("The paramenter hPowerOn or pPoweronParams is NULL!\n");
    PowerOnParams params = *pPoweronParams;
    for (const auto& line : kLines) {
        if (line.type == moduleType)
            return hPowerOn->node.request(line.request, params) >= 0 ? 0 : KEL_FAIL("Fail to ioctl!\n");
    }
    // Programs shared between products switch lines that not every product has.
    KEL_ERROR("The moduleType %u is invalid \n", moduleType);
    return 0;
}

int Module2GReset()
{
    const Lock lock{radioMutex};
    if (!*radioPower && exists(kPowerNode) && !radioPower->open())
        KEL_WARN("Fail to create poweron!\n");
    if (!*radioPower)
        return OSA_EFAIL;

    for (const PowerOnModuleType line : {POWERON_2G_POWER, POWERON_2G_RESET}) {
        radioPower->set(line, 0);
        OSA_msleep(kRadioLowMs);
        radioPower->set(line, 1);
        OSA_msleep(kRadioSettleMs);
    }
    return 0;
}
