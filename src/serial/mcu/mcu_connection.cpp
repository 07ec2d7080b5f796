// A caller's connection to a power or battery micro-controller on a plain serial port.
#include "base/log.h"
#include "base/sync.h"

#include <kel/mcu_connection.h>
#include <kel/product.h>
#include <kel/serial_map.h>

#include <osa.h>

#include <utility>

static_assert(sizeof(ComMcuConn) == 16);

using namespace kel;

namespace {

constexpr uint32_t kMcuPort = 1;
constexpr uint32_t kMcuApiCode = 0;
constexpr uint32_t kReceiverStartMs = 200;
constexpr ComAttribute k9600N81{
    .baudRate = 9600, .dataBits = 8, .parity = COM_PARITY_NONE, .stopBits = COM_STOP_BITS_1, .reserved = 0};

} // namespace

int COM_SearchCommConnectMCU(ComMcuConn* conn)
{
    if (!conn)
        return OSA_EFAIL;
    const uint32_t count = getCommPortCount();
    CommMapInfoItem list[COMM_MAP_LIST_SIZE]{};
    if (getCommMapInfoList(list) != 0 || count == 0)
        return OSA_EFAIL;
    if (KEL_productGetHwidInfo(HWID_CATEGORY) != PRODUCT_IP_CAMERA)
        return OSA_EFAIL;
    for (uint32_t index = 0; index < count && index < COMM_MAP_LIST_SIZE; ++index) {
        if (list[index].apiCode == kMcuApiCode && list[index].portNumber == kMcuPort) {
            conn->port = list[index].portNumber;
            return 0;
        }
    }
    return OSA_EFAIL;
}

int COM_OpenConnectToMCU(ComMcuConn* conn)
{
    if (COM_SearchCommConnectMCU(conn) != 0)
        return OSA_EFAIL;
    // The object of an earlier connection stays allocated, and holds the port: it serves this one too.
    if (!conn->commPort) {
        const CommPortDesc desc{.port = conn->port};
        if (createCommPort(&desc, &conn->commPort) != 0)
            return OSA_EFAIL;
    }
    CommPort* port = conn->commPort;
    port->open(port);
    port->setAttribute(port, &k9600N81);
    return 0;
}

int COM_CloseConnectToMCU(ComMcuConn* conn)
{
    if (!conn || !conn->commPort)
        return OSA_EFAIL;
    if (conn->commPort->close(conn->commPort) != 0)
        return KEL_FAIL("close comm failed!\n");
    return 0;
}

int COM_SendCommand(ComMcuConn* conn, const void* bytes, int count)
{
    if (!conn || !conn->commPort)
        return OSA_EFAIL;
    CommPort* port = conn->commPort;
    const int written = port->write(port, bytes, count);
    // What has not left yet belongs to a command that the micro-controller will not wait for.
    const int purged = port->purge(port, COM_PURGE_OUTPUT);
    if (purged != 0)
        KEL_ERROR("purge failed!\n");
    return written != count ? OSA_EFAIL : purged;
}

int CreateReadCommDataThread(ComMcuConn* conn, ComMcuReceiver receiver)
{
    if (!conn || !receiver)
        return OSA_EFAIL;
    const OSA_ThrAttrs attributes = atLowestPriority("kel_commRecvData_thr");
    const int result = OSA_thrCreate(&attributes, receiver, conn, &conn->thread);
    if (result != 0) {
        conn->thread = nullptr;
        KEL_ERROR("Fail to create Comm_Handle!\n");
        return result;
    }
    KEL_INFO("CreateReadCommDataThread ok\n");
    return 0;
}

int COM_CreateThreadAndMutex(ComMcuConn* conn, ComMcuReceiver receiver)
{
    if (!conn)
        return OSA_EFAIL;
    if (const int result = OSA_mutexCreate(&conn->mutex); result != 0) {
        KEL_WARN("CommBat_CreatSemLock fail\n");
        return result;
    }
    if (CreateReadCommDataThread(conn, receiver) != 0)
        return KEL_FAIL("Create Read Comm Data Thread FAILED!\n");
    return 0;
}

int DeleteReadCommDataThread(ComMcuConn* conn)
{
    if (!conn)
        return OSA_EFAIL;
    return OSA_thrDelete(std::exchange(conn->thread, nullptr));
}

int COM_DeleteThreadAndMutex(ComMcuConn* conn)
{
    if (!conn)
        return OSA_EFAIL;
    if (conn->thread && DeleteReadCommDataThread(conn) != 0) {
        KEL_WARN("DeleteReadCommDataThread fail\n");
        return OSA_EFAIL;
    }
    if (const int result = OSA_mutexDelete(std::exchange(conn->mutex, nullptr)); result != 0) {
        KEL_WARN("OSA_mutexDelete fail\n");
        return result;
    }
    return 0;
}

int KEL_comCommunicationWithMCU(ComMcuConn* conn, ComMcuReceiver receiver, const void* bytes, int count)
{
    if (COM_OpenConnectToMCU(conn) != 0)
        return KEL_FAIL("Can't open comm connect to MCU!\n");
    if (COM_CreateThreadAndMutex(conn, receiver) != 0)
        return KEL_FAIL("Create Read Comm Data Thread and mutex FAILED!\n");
    OSA_msleep(kReceiverStartMs);
    if (COM_SendCommand(conn, bytes, count) != 0)
        return KEL_FAIL("Can't send comm for command!\n");
    return 0;
}

int KEL_comShutdownCommunicationWithMCU(ComMcuConn* conn)
{
    if (COM_DeleteThreadAndMutex(conn) != 0)
        return KEL_FAIL("Dlelete thread sem and mutex failed!\n");
    if (COM_CloseConnectToMCU(conn) != 0)
        return KEL_FAIL("close connect to MCU failed!\n");
    return 0;
}
