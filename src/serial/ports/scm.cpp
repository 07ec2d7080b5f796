// The SCM byte channel, and the SPI-attached RS-485 port.
#include "base/descriptor.h"
#include "base/log.h"

#include <kel/uart.h>

#include <osa.h>

#include <cstdio>
#include <new>

using namespace kel;

struct ScmObj {
    Descriptor node;
};

namespace {

constexpr char kScmNode[] = "/dev/kemScm";

// The RS-485 port's requests, and what they take.
constexpr uint32_t kSetBaudRate = 0;
constexpr uint32_t kSetWordLength = 1;
constexpr uint32_t kSetStopBits = 2;
constexpr uint32_t kSetParity = 3;
constexpr uint32_t kWordLength7 = 2;
constexpr uint32_t kWordLength8 = 3;
constexpr uint32_t kTwoStopBits = 4;

// No board that the library knows carries the SPI transceiver's node, so the port is never open.
constexpr FileRef rs485Port{};

bool isTransfer(const ScmObj* scm, const void* buffer, int length, Caller caller = {})
{
    if (scm && buffer && length > 0)
        return true;
    logError(caller, "The paramenter pBuf or hScm is NULL or len <= 0!\n");
    return false;
}

int setRs485(uint32_t request, uint32_t value, const char* what)
{
    if (rs485Port.rawRequest(request, reinterpret_cast<const void*>(static_cast<uintptr_t>(value))) >= 0)
        return 0;
    KEL_INFO("[libKEL] ");
    perror(what);
    return OSA_EFAIL;
}

} // namespace

int KEL_scmCreate(void* /*pParam*/, ScmObj** phScm)
{
    if (!phScm)
        return KEL_FAIL("The paramenter pParam or phScm is NULL!\n");
    Descriptor node = Descriptor::open(kScmNode);
    if (!node)
        return KEL_FAIL("Can't open %s\n", kScmNode);
    auto* scm = new (std::nothrow) ScmObj{std::move(node)};
    if (!scm)
        return KEL_FAIL("Fail to malloc memory!\n");
    *phScm = scm;
    return 0;
}

int KEL_scmDelete(ScmObj* hScm)
{
    if (!hScm)
        return KEL_FAIL("The paramenter hScm is NULL!\n");
    delete hScm;
    return 0;
}

int KEL_scmRead(ScmObj* hScm, void* pBuf, int len)
{
    if (!isTransfer(hScm, pBuf, len))
        return OSA_EFAIL;
    const ssize_t count = hScm->node.read(bytesAt(pBuf, len));
    return count < 0 ? KEL_FAIL("Fail to read from scm\n") : static_cast<int>(count);
}

int KEL_scmWrite(ScmObj* hScm, const void* pBuf, int len)
{
    if (!isTransfer(hScm, pBuf, len))
        return OSA_EFAIL;
    const ssize_t count = hScm->node.write(bytesAt(pBuf, len));
    return count < 1 ? KEL_FAIL("Fail to write to scm\n") : static_cast<int>(count);
}

int rs485_open()
{
    return 0;
}

int rs485_read()
{
    return 0;
}

int rs485_destroy()
{
    return 0;
}

int rs485_close()
{
    return rs485_destroy();
}

int rs485_write(const void* buf, int len)
{
    if (!buf || len <= 0) {
        fprintf(stderr, "err: FILE -> %s, LINE -> %d: \nwrite param", "spi485", 44);
        return OSA_EFAIL;
    }
    const ssize_t written = rs485Port.write(bytesAt(buf, len));
    if (written != len)
        return KEL_FAIL("write data error\n");
    KEL_INFO("write uart ok,ret:%d\n", static_cast<int>(written));
    return 0;
}

int rs485_setattribute(const ComAttribute* attribute)
{
    if (!attribute)
        return OSA_EFAIL;
    if (setRs485(kSetBaudRate, attribute->baudRate, "485 set baudrate attr") != 0)
        return OSA_EFAIL;
    const uint32_t length = attribute->dataBits == 7 ? kWordLength7 : attribute->dataBits == 8 ? kWordLength8 : 0;
    if (length == 0 || setRs485(kSetWordLength, length, "485 set  word length attr") != 0)
        return OSA_EFAIL;
    const bool knownStop = attribute->stopBits == COM_STOP_BITS_1 || attribute->stopBits == COM_STOP_BITS_2;
    if (!knownStop || setRs485(kSetStopBits, attribute->stopBits == COM_STOP_BITS_2 ? kTwoStopBits : 0,
                               "485 set stop bit len attr") != 0)
        return OSA_EFAIL;
    if (attribute->parity > COM_PARITY_EVEN || setRs485(kSetParity, attribute->parity, "485 set parity attr") != 0)
        return OSA_EFAIL;
    return 0;
}
