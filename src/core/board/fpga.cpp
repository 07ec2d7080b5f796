// The FPGA's node. Each command is one request.
#include "base/counted.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "base/sync.h"

#include <kel/fpga.h>
#include <kel/product.h>

using namespace kel;

struct FpgaObj {
    Mutex mutex;
    uint32_t references = 0;
    DeviceNode node{"/dev/kemFpga"};
};

namespace {

enum Direction : uint8_t { Set, Get };
/// What a command's information line shows.
enum Trace : uint8_t { Quiet, Name, ValueSent, PortValue, ValueRead };

struct Command {
    const char* name;
    uint32_t request;
    Direction direction;
    Trace trace;
    int8_t whenRefused; // Callers of some commands go on, whatever the FPGA says.
};

/// By FpgaCmd.
constexpr Command kCommands[] = {
    {"CMD_SYNC_CTRL", 0xc0049906, Set, ValueSent, -1},
    {"CMD_SYNC_DELAY", 0xc0049907, Set, ValueSent, -1},
    {"CMD_PLUSE_FLASH_TIME", 0xc0049905, Set, ValueSent, -1},
    {"CMD_SYNC_FLASH_TIME", 0xc0049908, Set, ValueSent, -1},
    {"CMD_SYNC_FLASH_BEGIN", 0xc0049909, Set, ValueSent, -1},
    {"CMD_SYNC_FLASH_MODE", 0xc004990a, Set, ValueSent, -1},
    {"IOCTL_REGION_INFO", 0xc004990b, Set, Quiet, 0},
    {"IOCTL_REGION_CTRL", 0xc004990c, Set, Quiet, 0},
    {"IOCTL_REGION_INFO", 0xc0049914, Get, Quiet, 0},
    {"IOCTL_SET_KILL_LINE", 0xc0049919, Set, Quiet, 0},
    {"IOCTL_MOTOR_MODE_CTRL", 0xc004991a, Set, Quiet, 0},
    {"IOCTL_MOTOR_CTRL", 0xc004991b, Set, Quiet, 0},
    {"CMD_PULSE_FLASH_BEGIN", 0xc004991c, Set, ValueSent, -1},
    {"IOCTL_GET_FPAG_VERSION", 0xc0049920, Get, Quiet, 0},
    {"CMD_SYNC_FLASH_POLARITY", 0xc004991e, Set, ValueSent, -1},
    {"CMD_FLICKER_ENABLE", 0xc0049921, Set, ValueSent, -1},
    {"CMD_FLICKER_CYCLE", 0xc0049922, Get, ValueRead, -1},
    {"CMD_FLICKER_OFFSET", 0xc0049923, Set, ValueSent, -1},
    {"CMD_FLICKER_SIN_WR", 0xc0049924, Set, Quiet, 0},
    {"CMD_FLICKER_AMPLITUDE", 0xc0049925, Set, Quiet, 0},
    {"CMD_FLICKER_BIASING", 0xc0049926, Set, Quiet, 0},
    {"CMD_FPGA_SET_SHORT_SHUT", 0xc004991f, Set, Quiet, 0},
    {"IOCTL_GET_MOTOR_STATUS", 0xc0049927, Get, Quiet, 0},
    {"IOCTL_SET_LAMP_LUM", 0xc0049928, Set, Quiet, 0},
    {"CMD_MIX_FLASH_TYPE", 0xc004992a, Set, ValueSent, 0},
    {"IOCTL_GET_WORKSTATE", 0xc004992b, Get, ValueRead, 0},
    {"CMD_FPGA_GET_STAND", 0xc004992c, Get, ValueRead, -1},
    {"CMD_FPGA_EX_SYNC", 0xc004992d, Get, ValueRead, -1},
    {"CMD_FPGA_GET_DEFOG", 0xc004992e, Get, Name, -1},
    {"CMD_FPGA_PIXEL_ACT", 0xc004992f, Get, Name, -1},
    {"CMD_FPGA_PIXEL_CLOCK", 0xc0049930, Get, Name, -1},
    {"CMD_FPGA_VIDEO_CAP", 0xc0049931, Get, Name, -1},
    {"CMD_FPGA_SET_FAN_SPEED", 0xc0049932, Set, Name, -1},
    {"IOCTL_GET_ALG_VER", 0xc0049933, Get, Name, -1},
    {"CMD_MULTI_FLASH_TIME", 0xc0049934, Set, ValueSent, -1},
    {"CMD_MULTI_FLASH_BEGIN", 0xc0049935, Set, ValueSent, -1},
    {"CMD_MULTI_FLASH_MODE", 0xc0049936, Set, ValueSent, -1},
    {"CMD_MULTI_FLASH_POLARITY", 0xc0049937, Set, ValueSent, -1},
    {"CMD_FPGA_GET_SYNC_FLASH_INDVDL_CAP", 0xc004993c, Get, Name, -1},
    {"CMD_SYNC_FLASH_MODE_INDVDL_CFG", 0xc0049938, Set, PortValue, -1},
    {"CMD_SYNC_FLASH_BEGIN_INDVDL_CFG", 0xc0049939, Set, PortValue, -1},
    {"CMD_SYNC_FLASH_TIME_INDVDL_CFG", 0xc004993a, Set, PortValue, -1},
    {"CMD_SYNC_FLASH_POLARITY_INDVDL_CFG", 0xc004993b, Set, PortValue, -1},
    {"CMD_FPGA_GET_PULSE_FLASH_INDVDL_CAP", 0xc004993d, Get, Name, -1},
    {"CMD_PULSE_FLASH_BEGIN_INDVDL_CFG", 0xc004993e, Set, PortValue, -1},
    {"CMD_PLUSE_FLASH_TIME_INDVDL_CFG", 0xc004993f, Set, PortValue, -1},
    {"CMD_FPGA_GET_SENSORID", 0xc0049940, Get, Name, -1},
    {"CMD_FPGA_GET_DDR_STATE", 0xc0049941, Get, Name, -1},
};
static_assert(std::size(kCommands) == FPGA_CMD_COUNT);

struct Register {
    uint32_t address;
    uint32_t value;
};

struct TrafficRegister {
    uint32_t bank = 3;
    uint32_t address;
    uint32_t value;
};

constexpr Request<TrafficRegister> IOCTL_GET_FPGA{0xc0049903};
constexpr Request<Register> KEM_FPGA_IOCGET_REGISTER{0xc004990e};
constexpr Request<Register> KEM_FPGA_IOCSET_REGISTER{0xc004990f};
constexpr uint32_t kLongestSyncDelay = 4000;

constinit FpgaObj gFpgaObj;

/// Every create hands out the one record, which has no slots for `Counted`; the last holder's delete closes the node.
constexpr CountPolicy kHolderCounts{};

References<kHolderCounts> holders()
{
    return References<kHolderCounts>{gFpgaObj.references};
}

const char* readingName(uint32_t cmd)
{
    if (cmd == CMD_FPGA_GET_STAND)
        return "IOCTL_GET_STAND";
    return cmd == CMD_FPGA_EX_SYNC ? "IOCTL_GET_EXTERN_SYNC" : kCommands[cmd].name;
}

int run(FpgaHandle handle, uint32_t cmd, void* record, Direction direction, Caller caller = {})
{
    if (!handle || !record)
        return OSA_EFAIL;
    if (cmd >= FPGA_CMD_COUNT || kCommands[cmd].direction != direction) {
        logWarning(caller, "Unknow  KEL_FpgaCmd!\n");
        return OSA_EFAIL;
    }

    const Command& command = kCommands[cmd];
    if (cmd == CMD_SYNC_DELAY && load<uint32_t>(record) > kLongestSyncDelay)
        memcpy(record, &kLongestSyncDelay, sizeof kLongestSyncDelay);
    if (command.trace == Name) {
        KEL_INFO("%s!\n", command.name);
    } else if (command.trace == ValueSent) {
        KEL_INFO("%s  ===== :value  = %d\n", command.name, load<uint32_t>(record));
    } else if (command.trace == PortValue) {
        const auto setting = load<FpgaPortValue>(record);
        KEL_INFO("%s  ===== :portMask = %#x, value  = %d\n", command.name, setting.portMask, setting.value);
    }

    // Only the driver knows how long the record is, so it gets the caller's own.
    const bool refused = handle->node.rawRequest(command.request, record) < 0;
    if (refused)
        logError(caller, "%s, failed\n", command.name);
    if (command.trace == ValueRead && (!refused || cmd == IOCTL_GET_WORKSTATE))
        KEL_INFO("%s =====:value = %d\n", readingName(cmd), load<uint32_t>(record));
    return refused ? command.whenRefused : 0;
}

bool isTrafficCamera()
{
    return KEL_productGetHwidInfo(HWID_CATEGORY) == PRODUCT_TRAFFIC_CAMERA;
}

int accessRegister(FpgaHandle handle, Request<Register> request, Register& record)
{
    const int status = handle->node.request(request, record);
    KEL_DEBUG("read fpgarwParams.addr:%x fpgarwParams.value:%x\n", record.address, record.value);
    return status;
}

} // namespace

int KEL_fpgaInit()
{
    return 0;
}

int KEL_fpgaDeinit()
{
    const Lock lock{gFpgaObj.mutex};
    // The device has always logged this text here, and its tools match it as it stands.
    return holders().held() == 0 ? 0 : KEL_FAIL("The iris is working!\n");
}

int KEL_fpgaCreate(const void* /*pParam*/, FpgaHandle* phFpga)
{
    if (!phFpga)
        return KEL_FAIL("Param: pParam or phFpga is NULL!\n");
    if (!exists(gFpgaObj.node.path())) {
        KEL_INFO("Fpga Driver not Exist, Quit\n");
        return OSA_EFAIL;
    }

    const Caller caller;
    const Lock lock{gFpgaObj.mutex};
    const int result = holders().take(
        [&] { return gFpgaObj.node.open() ? 0 : fail(caller, "Can't open %s\n", gFpgaObj.node.path()); });
    if (result == 0)
        *phFpga = &gFpgaObj;
    return result;
}

int KEL_fpgaDelete(FpgaHandle handle)
{
    const Lock lock{gFpgaObj.mutex};
    if (!handle || holders().release([] { gFpgaObj.node.close(); }) != 0)
        return KEL_FAIL("The Fpga has not been created!\n");
    return 0;
}

int KEL_fpgaSetConfig(FpgaHandle handle, uint32_t cmd, void* record)
{
    return run(handle, cmd, record, Set);
}

int KEL_fpgaGetConfig(FpgaHandle handle, uint32_t cmd, void* record)
{
    return run(handle, cmd, record, Get);
}

int KEL_fpgaSetRegValue(FpgaHandle handle, uint32_t address, const uint32_t* value)
{
    if (!handle || !value || isTrafficCamera())
        return OSA_EFAIL;
    Register record{address, *value};
    return accessRegister(handle, KEM_FPGA_IOCSET_REGISTER, record);
}

int KEL_fpgaGetRegValue(FpgaHandle handle, uint32_t address, uint32_t* value)
{
    if (!handle || !value)
        return OSA_EFAIL;
    if (isTrafficCamera()) {
        TrafficRegister record{.address = address};
        if (handle->node.request(IOCTL_GET_FPGA, record) < 0)
            return KEL_FAIL("IOCTL_GET_FPGA, failed\n");
        *value = record.value;
        return 0;
    }

    Register record{address, 0};
    const int status = accessRegister(handle, KEM_FPGA_IOCGET_REGISTER, record);
    if (status >= 0)
        *value = record.value;
    return status;
}
