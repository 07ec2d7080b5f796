/*
 * Gives a dome's byte streams the look of serial ports. Opening finds the dome's channel and opens
 * it; reads then drain one of that channel's byte queues, while writes are wrapped in a command
 * whose number picks the line. A port owns only its small object: the channel handle belongs to
 * the channel layer and is closed, not freed, on release. Reads, writes and the release first
 * check the object's self pointer, so they must fall between a successful open and the release.
 */
#include "base/bytes.h"
#include "base/log.h"
#include "system/category.h"

#include <kel/dome_ports.h>
#include <kel/ptz_state.h>

#include <memory>
#include <new>

using namespace kel;

struct SDCOM_obj {
    SDCOM_obj* self; // Marks the handle as valid.
    ViscaCommHandle* channel;
};

namespace {

enum class Line : uint32_t { General = 117, Log = 134, PeripheralFunction = 143 }; // The commands that write to them.

// Copied as it stands to the start of the command's parameters, so the field order is what the
// receiver gets: the count, then the bytes, with zeros after the last one.
struct WriteParams {
    uint32_t count;
    uint8_t bytes[64];
};

constexpr int kWriteTimeoutMs = 20'000;

bool isValid(const SDCOM_obj* port)
{
    return port && port->self == port;
}

// The function passed in selects the queue, and its result goes back unchanged, so 0 means that
// nothing was waiting.
int readLine(SDCOM_obj* port, int (*read)(ViscaCommHandle*, void*, int), void* data, int size, Caller caller = {})
{
    if (!isValid(port) || !data)
        return fail(caller, "hCom=%p pData=%p param is error\n", static_cast<void*>(port), data);
    return read(port->channel, data, size);
}

int writeLine(SDCOM_obj* port, Line line, const char* name, const void* data, int count, Caller caller = {})
{
    if (!isValid(port) || !data)
        return fail(caller, "hCom=%p buf=%p param is error\n", static_cast<void*>(port), data);
    WriteParams params{.count = static_cast<uint32_t>(count)};
    // A negative count is unsigned by now and fails the same test: -1 has become 4294967295, far
    // above 64.
    if (params.count > sizeof params.bytes)
        return fail(caller, "Virtual write bytes[%d] error\n", count);
    memcpy(params.bytes, data, params.count);

    PtzCmdRecord record{.command = static_cast<uint32_t>(line), .timeoutMs = kWriteTimeoutMs};
    memcpy(record.params, &params, sizeof params);
    if (const int result = KEL_commViscaSend(port->channel, &record); result != 0)
        return fail(caller, "%s fail, ret=%d\n", name, result);
    // Success reports the whole count, as a write is never split. A count of 0 still sends a
    // command and returns 0.
    return count;
}

} // namespace

int SDCOM_open(SDCOM_obj** pHSDCom, const void* pCreateParam)
{
    if (!pHSDCom || !pCreateParam)
        return KEL_FAIL("Parameter pHSDCom or pCreateParam is NULL!\n");
    KEL_INFO("SDCOM object create\n");
    // Owned here until the release at the end, so each early return frees the object and leaves
    // *pHSDCom untouched.
    std::unique_ptr<SDCOM_obj> port{new (std::nothrow) SDCOM_obj{}};
    if (!port)
        return KEL_FAIL("malloc(SDCOM_obj) failed \n");
    port->self = port.get();

    const auto channel = findDomeChannel();
    if (!channel)
        return -1;
    const ViscaCommDesc desc{.createFlag = 0, .channel = *channel};
    if (KEL_commViscaInit(&desc, &port->channel) != 0)
        return KEL_FAIL("[%s] KEL_commViscaInit fail\n", __func__);
    *pHSDCom = port.release();
    return 0;
}

int SDCOM_release(SDCOM_obj* hCom)
{
    if (!isValid(hCom))
        return KEL_FAIL("para is NULL\n");
    KEL_INFO("release pPeripheralObj!\n");
    // The result is dropped: the port goes away even when closing its channel fails.
    KEL_commViscaDeInit(hCom->channel);
    hCom->self = nullptr;
    delete hCom;
    return 0;
}

int SDCOM_read(SDCOM_obj* hCom, void* pData, int size)
{
    return readLine(hCom, KEL_readProtoData, pData, size);
}

int SDCOM_gpsread(SDCOM_obj* hCom, void* pData, int size)
{
    return readLine(hCom, KEL_readProtoGpsData, pData, size);
}

int PTZCOM_read(SDCOM_obj* hCom, void* pData, int size)
{
    return readLine(hCom, KEL_readPtzlogProtoData, pData, size);
}

int PeripheralFunc_read(SDCOM_obj* hCom, void* pData, int size)
{
    return readLine(hCom, KEL_readPeripheralFuncData, pData, size);
}

int SDCOM_write(SDCOM_obj* hCom, const void* buf, int count)
{
    return writeLine(hCom, Line::General, "VIRTUALCOM_write", buf, count);
}

int PTZCOM_write(SDCOM_obj* hCom, const void* buf, int count)
{
    return writeLine(hCom, Line::Log, "PTZCOM_write", buf, count);
}

int PeripheralFunc_write(SDCOM_obj* hCom, const void* buf, int count)
{
    return writeLine(hCom, Line::PeripheralFunction, "PeripheralFunc_write", buf, count);
}
