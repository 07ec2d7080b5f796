// The telephone line: each operation is one command record to the line module's driver, which answers in it.
#include "base/counted.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "base/sync.h"
#include "core/board/misc.h"

#include <kel/pstn.h>

#include <osa.h>

#include <algorithm>
#include <cstring>
#include <utility>

using namespace kel;

static_assert(sizeof(PstnDesc) == 4 && sizeof(PstnData) == 12);
static_assert(offsetof(Pstn, connectWithDet) == 3 * 4 && offsetof(Pstn, switchDownLinkPort) == 13 * 4);

namespace {

constexpr char kLineNode[] = "/dev/kemPstn";

/// What the driver takes: the command, its arguments (an address, for some), and the result that it writes.
struct LineCommand {
    uint32_t code;
    uint32_t argument1;
    uint32_t argument2;
    int32_t result;
    uint32_t reserved[2];
};
static_assert(sizeof(LineCommand) == 24 && offsetof(LineCommand, result) == 12);

/// The bell's sound file, for the driver to play.
struct BellRecord {
    char fileName[PSTN_BELL_NAME_SIZE]; ///< NUL-terminated when shorter.
    uint32_t value;
    uint32_t reserved[6];
};
static_assert(sizeof(BellRecord) == 92);

constexpr Request<LineCommand> KEM_PSTN_COMMAND{0};
constexpr Request<uint32_t> KEM_MISC_IOCGET_PSTN_COUNT{0xc0044d3a};

/// The driver's command codes.
enum : uint32_t {
    kConnect = 0,
    kSendDataMode0 = 1,
    kSendDataMode1 = 2,
    kAckCheck0 = 3,
    kAckCheck1 = 4,
    kDisconnect = 5,
    kBellHangOn = 6,
    kSendBell = 7,
    kBellHangUp = 8,
    kUpDown = 9,
    kStateDet = 10,
    kSendAt = 11,
    kDownLinkPort1 = 12,
    kDownLinkPort0 = 13,
};

/// The address that a command hands the driver in an argument word: the interface is 32-bit.
uint32_t addressOf(const void* record)
{
    static_assert(sizeof(void*) == sizeof(uint32_t));
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
}

struct LineRecord {
    uint32_t refCount;
    int32_t fd;
};

struct Line : Counted<Line, Pstn, CountPolicy{}, LineRecord> {
    Line();
    /// Closes the line, and lets the next create open it again.
    void retire(Caller caller);
};

/// The process's one line; guards the count too.
constinit Mutex instanceMutex;
constinit Line* instance = nullptr;
/// The descriptor that every operation uses, whichever object it is called on.
constinit FileRef lineNode;

/// Sends one command. @return The driver's result word, or -1 when the driver refuses.
int sendCommand(uint32_t code, uint32_t argument1, uint32_t argument2, const char* failure, Caller caller = {})
{
    LineCommand command{.code = code, .argument1 = argument1, .argument2 = argument2, .result = 0, .reserved = {}};
    if (lineNode.request(KEM_PSTN_COMMAND, command) < 0) {
        logError(caller, "%s", failure);
        return OSA_EFAIL;
    }
    return command.result;
}

int failNull(Caller caller = {})
{
    return fail(caller, "Parameter thiz or thiz->priv is NULL!\n");
}

int PSTN_addRef(Pstn* thiz)
{
    Line* self = Line::of(thiz);
    return self ? self->addRef() : failNull();
}

int PSTN_release(Pstn* thiz)
{
    Line* self = Line::of(thiz);
    if (!self)
        return failNull();
    const Lock lock{instanceMutex};
    return self->release();
}

int PSTN_connectWithDet(Pstn* thiz)
{
    if (!Line::of(thiz))
        return failNull();
    return sendCommand(kConnect, 0, 0, "pstn ioctl connect failed\n");
}

int PSTN_sendData(Pstn* thiz, const PstnData* data)
{
    if (!Line::of(thiz))
        return failNull();
    if (!data)
        return KEL_FAIL("Parameter pData is NULL!\n");
    uint32_t code = kSendDataMode0;
    if (data->mode == PSTN_SEND_MODE_0) {
        KEL_INFO("pstn ioctl send data\n");
    } else if (data->mode == PSTN_SEND_MODE_1) {
        code = kSendDataMode1;
    } else {
        KEL_WARN("pstn ioctl send data failed\n");
        return OSA_EFAIL;
    }
    return sendCommand(code, data->argument1, data->argument2, "pstn ioctl send data failed\n");
}

int PSTN_ackCheck(Pstn* /*thiz*/, uint32_t which)
{
    if (which > 1)
        return OSA_EFAIL;
    return sendCommand(which == 0 ? kAckCheck0 : kAckCheck1, 0, 0, "pstn ioctl ackcheck failed\n");
}

int PSTN_stateDet(Pstn* /*thiz*/, uint32_t* state)
{
    if (!state)
        return KEL_FAIL("Parameter pState is NULL!\n");
    LineCommand command{.code = kStateDet, .argument1 = 0, .argument2 = 0, .result = 0, .reserved = {}};
    if (lineNode.request(KEM_PSTN_COMMAND, command) < 0)
        return KEL_FAIL("pstn ioctl stateDet failed\n");
    *state = static_cast<uint32_t>(command.result);
    return 0;
}

int PSTN_disConnect(Pstn* /*thiz*/)
{
    return sendCommand(kDisconnect, 0, 0, "pstn ioctl disconnect failed\n");
}

int PSTN_BellHangOn(Pstn* /*thiz*/, const PstnData* data)
{
    if (!data)
        return KEL_FAIL("Parameter pData is NULL!\n");
    return sendCommand(kBellHangOn, data->argument1, data->argument2, "pstn ioctl BellHangOn failed\n");
}

int PSTN_SendBell(Pstn* /*thiz*/, const char* fileName, uint32_t value)
{
    if (!fileName)
        return KEL_FAIL("Parameter fileName is NULL!\n");
    const size_t length = strlen(fileName);
    if (length > PSTN_BELL_NAME_SIZE)
        KEL_ERROR("file name is too loog= %u\n", static_cast<unsigned>(length));
    BellRecord bell{};
    memcpy(bell.fileName, fileName, std::min<size_t>(length, PSTN_BELL_NAME_SIZE));
    bell.value = value;
    return sendCommand(kSendBell, sizeof bell, addressOf(&bell), "pstn ioctl PSTN_SendBell failed\n");
}

int PSTN_BellHangUp(Pstn* /*thiz*/)
{
    return sendCommand(kBellHangUp, 0, 0, "pstn ioctl BellHangUp failed\n");
}

int PSTN_upDownPstn(Pstn* /*thiz*/, uint32_t value)
{
    constexpr uint32_t kOneWord = 1;
    LineCommand command{
        .code = kUpDown, .argument1 = kOneWord, .argument2 = addressOf(&value), .result = 0, .reserved = {}};
    if (lineNode.request(KEM_PSTN_COMMAND, command) < 0)
        return KEL_FAIL("pstn ioctl PSTN_CMD_UPDOWN failed\n");
    return command.result >= 0 ? 0 : KEL_FAIL("pstn set updown failed\n");
}

int PSTN_sendAT(Pstn* thiz, uint32_t type, uint32_t argument)
{
    if (!Line::of(thiz))
        return KEL_FAIL("PSTN_Send_AT parameter thiz is NULL\n");
    if (type == 0)
        return KEL_FAIL("PSTN_Send_AT parameter type is NULL\n");
    // The driver takes them the other way round.
    return sendCommand(kSendAt, argument, type, "pstn ioctl PSTN_Send_AT failed\n");
}

int PSTN_switchDownLinkPort(Pstn* /*thiz*/, uint32_t port)
{
    if (port > 1)
        return KEL_FAIL("pstn ioctl cmd unknow: 0x%x\n", port);
    return sendCommand(port == 1 ? kDownLinkPort1 : kDownLinkPort0, 0, 0,
                       "pstn ioctl PSTN_SwitchDownLinkPort failed\n");
}

Line::Line()
{
    table.addRef = PSTN_addRef;
    table.release = PSTN_release;
    table.connectWithDet = PSTN_connectWithDet;
    table.sendData = PSTN_sendData;
    table.ackCheck = PSTN_ackCheck;
    table.stateDet = PSTN_stateDet;
    table.disConnect = PSTN_disConnect;
    table.bellHangOn = PSTN_BellHangOn;
    table.sendBell = PSTN_SendBell;
    table.bellHangUp = PSTN_BellHangUp;
    table.upDownPstn = PSTN_upDownPstn;
    table.sendAT = PSTN_sendAT;
    table.switchDownLinkPort = PSTN_switchDownLinkPort;
}

void Line::retire(Caller caller)
{
    lineNode = FileRef{};
    if (Descriptor{std::exchange(common.fd, -1)}.close() != 0)
        logError(caller, "can't close /dev/spi_pstn !\n");
    instance = nullptr;
    delete this;
}

} // namespace

int getPstnChannelCount(uint32_t* count)
{
    if (!count)
        return OSA_EFAIL;
    uint32_t lines = 0;
    if (miscNode().request(KEM_MISC_IOCGET_PSTN_COUNT, lines) != 0)
        return OSA_EFAIL;
    *count = lines;
    return 0;
}

int createPstn(const void* desc, Pstn** pstn)
{
    if (!desc || !pstn)
        return KEL_FAIL("Parameter desc or ppPstn is NULL!\n");
    const int32_t index = static_cast<const PstnDesc*>(desc)->index;
    uint32_t lines = 0;
    if (getPstnChannelCount(&lines) != 0 || index < 0 || static_cast<uint32_t>(index) >= lines)
        return OSA_EFAIL;
    const Lock lock{instanceMutex};
    if (instance) {
        *pstn = instance->share();
        KEL_WARN_BARE("createPstn again!\n");
        return 0;
    }

    *pstn = nullptr;
    std::unique_ptr<Line> line = Line::make();
    if (!line)
        return KEL_FAIL("Fail to malloc spiPstn!\n");
    Descriptor node = Descriptor::open(kLineNode);
    if (!node)
        return KEL_FAIL("can't open /dev/spi_pstn !");
    line->common.fd = node.release();
    lineNode = FileRef{line->common.fd};
    instance = line.release();
    *pstn = &instance->table;
    return 0;
}

int destroyPstn(const void* /*unused*/, Pstn** pstn)
{
    if (!pstn)
        return KEL_FAIL("destroyPstn err, ppPstn == NULL!\n");
    if (!*pstn)
        return KEL_FAIL("destroyPstn err, pPstn == NULL!\n");
    Line* self = Line::of(*pstn);
    if (!self)
        return KEL_FAIL("destroyPstn err, pPstn->priv == NULL!\n");
    const Lock lock{instanceMutex};
    self->retire(Caller{});
    return 0;
}
