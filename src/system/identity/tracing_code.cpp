// The tracing code: 64 bits burned into the two user words of the processor's one-time-programmable memory, which
// lock once burned. The controller takes one operation at a time, started by a magic word, and reports busy and done
// in its status register.
#include "base/log.h"

#include <kel/registers.h>
#include <kel/system.h>

#include <osa.h>

#include <cstring>

using namespace kel;

namespace {

constexpr uint32_t OTP_USER_WORK_MODE = 0x040a0000;
constexpr uint32_t OTP_USER_OP_START = 0x040a0004;
constexpr uint32_t OTP_USER_REV_ADDR = 0x040a0038;
constexpr uint32_t OTP_USER_REV_WDATA = 0x040a003c;
constexpr uint32_t OTP_USER_REV_RDATA = 0x040a0040;
constexpr uint32_t OTP_USER_LOCK_STA0 = 0x040a0048;
constexpr uint32_t OTP_USER_CTRL_STA = 0x040a004c;

constexpr uint32_t kModeReadLock = 0;
constexpr uint32_t kModeBurnWord = 5;
constexpr uint32_t kModeReadWord = 6;
constexpr uint32_t kStartMagic = 0x1acce551;
constexpr uint32_t kStatusBusy = 1U << 0;
constexpr uint32_t kStatusFinished = 1U << 1;
constexpr uint32_t kLockedWords = 0x3;
constexpr int kPolls = 100000;

constexpr int kLocked = -1;
constexpr int kControllerFailed = -2;
constexpr int kMalformed = -3;

constexpr int kBits = SYSTEM_TRACING_CODE_LENGTH;

enum class Wait { Done, TimedOut, Failed };

/// Polls the status every millisecond until `done` holds, for at most 100 s.
template <class Done>
Wait waitFor(Done done, const char* timeout, Caller caller = {})
{
    for (int poll = 0; poll < kPolls; ++poll) {
        OSA_msleep(1);
        uint32_t status = 0;
        if (readReg(OTP_USER_CTRL_STA, &status) != 0) {
            logError(caller, "read opt OTP_USER_CTRL_STA reg fail! \n");
            return Wait::Failed;
        }
        if (done(status))
            return Wait::Done;
    }
    logError(caller, "%s", timeout);
    return Wait::TimedOut;
}

Wait waitIdle(Caller caller = {})
{
    return waitFor([](uint32_t status) { return (status & kStatusBusy) == 0; }, "Error: Wait otp empty timeout!\n",
                   caller);
}

Wait waitFinished(Caller caller = {})
{
    return waitFor([](uint32_t status) { return (status & kStatusFinished) != 0; },
                   "Error: Wait otp cmd finish timeout!\n", caller);
}

bool write(uint32_t address, uint32_t value, const char* failure, Caller caller = {})
{
    if (writeReg(address, value) == 0)
        return true;
    logError(caller, "%s", failure);
    return false;
}

bool start(uint32_t mode, Caller caller = {})
{
    return write(OTP_USER_WORK_MODE, mode, "write opt OTP_USER_WORK_MODE reg fail! \n", caller) &&
           write(OTP_USER_OP_START, kStartMagic, "write opt OTP_USER_OP_START reg fail! \n", caller);
}

/// The lock bits of the two user words, or a negative result.
int readLockStatus(Caller caller = {})
{
    if (waitIdle(caller) != Wait::Done || !start(kModeReadLock, caller) || waitFinished(caller) != Wait::Done)
        return kControllerFailed;
    uint32_t status = 0;
    if (readReg(OTP_USER_LOCK_STA0, &status) != 0) {
        logError(caller, "read opt OTP_USER_LOCK_STA0 reg fail! \n");
        return kControllerFailed;
    }
    return static_cast<int>(status & kLockedWords);
}

/// The code from its text, the most significant bit first. False unless it is 64 characters "0" and "1".
bool parse(const char* text, uint64_t& code)
{
    code = 0;
    for (int k = 0; k < kBits; ++k) {
        if (text[k] != '0' && text[k] != '1')
            return false;
        code = code << 1 | static_cast<uint64_t>(text[k] - '0');
    }
    return true;
}

/// Burns both words. Once the first burn has begun, a controller that stops answering does not end the sequence: a
/// half-burned code locks its word for good, so the other word is still burned.
int burn(const uint32_t (&words)[2])
{
    int result = 0;
    for (uint32_t index = 0; index < 2; ++index) {
        const Wait idle = waitIdle();
        if (idle == Wait::Failed || (idle == Wait::TimedOut && index == 0))
            return kControllerFailed;
        if (!write(OTP_USER_REV_ADDR, index, "write opt OTP_USER_REV_ADDR reg fail! \n") ||
            !write(OTP_USER_REV_WDATA, words[index], "write opt OTP_USER_REV_ADDR reg fail! \n") ||
            !start(kModeBurnWord))
            return kControllerFailed;
        const Wait finished = waitFinished();
        if (finished == Wait::Failed)
            return kControllerFailed;
        if (idle == Wait::TimedOut || finished == Wait::TimedOut)
            result = kControllerFailed;
    }
    return result;
}

} // namespace

int System_setDeviceTracingCode(SystemWrapper* thiz, const char* code)
{
    if (!thiz || !code)
        return KEL_FAIL("para: thiz or tracingCode is NULL\n");
    const size_t length = strnlen(code, kBits + 1);
    if (length != kBits) {
        KEL_ERROR("invalid len %d \n", static_cast<int>(length));
        return kMalformed;
    }
    KEL_WARN("System_setDeviceTracingCode >> TracingCode = %s \n", code);
    uint64_t value = 0;
    // A code burns for good: anything but binary digits is refused before the controller is touched.
    if (!parse(code, value)) {
        KEL_ERROR("invalid TracingCode, only 0 and 1 \n");
        return kMalformed;
    }
    const uint32_t words[2] = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
    KEL_WARN("OTPData[1] = %8x, OTPData[0] = %8x \n", words[1], words[0]);

    const int locks = readLockStatus();
    if (locks < 0)
        return locks;
    if (locks != 0) {
        KEL_ERROR("OTP_USER_LOCK_STA1 user revered index 0/1 is LOCKed! \n");
        return kLocked;
    }
    KEL_INFO("Begain to burn TracingCode to OTP ......\n  ");
    const int result = burn(words);
    if (result == 0)
        KEL_INFO("Burn TracingCode to OTP end ......\n  ");
    return result;
}

int System_getDeviceTracingCode(SystemWrapper* thiz, char* code, int length)
{
    if (!thiz || !code)
        return KEL_FAIL("para: thiz or tracingCode is NULL\n");
    if (length < kBits) {
        KEL_ERROR("invalid len %d \n", length);
        return kMalformed;
    }
    const int locks = readLockStatus();
    if (locks < 0)
        return locks;
    if (locks == 0) {
        KEL_ERROR("Not LOCKED! TracingCode is not allocated! \n");
        return kLocked;
    }

    uint32_t words[2] = {};
    for (uint32_t index = 0; index < 2; ++index) {
        if (waitIdle() != Wait::Done || !write(OTP_USER_REV_ADDR, index, "write opt OTP_USER_REV_ADDR reg fail! \n") ||
            !start(kModeReadWord) || waitFinished() != Wait::Done)
            return kControllerFailed;
        if (readReg(OTP_USER_REV_RDATA, &words[index]) != 0) {
            KEL_ERROR("read opt OTP_USER_REV_RDATA reg fail! \n");
            return kControllerFailed;
        }
    }
    KEL_WARN("OTPData[1] = %8x, OTPData[0] = %8x \n", words[1], words[0]);
    const uint64_t value = uint64_t{words[1]} << 32 | words[0];
    if (value == 0) {
        KEL_ERROR("Data is zero! TracingCode is not allocated! \n");
        return kLocked;
    }
    for (int k = 0; k < kBits; ++k)
        code[k] = static_cast<char>('0' + (value >> (kBits - 1 - k) & 1));
    KEL_WARN("tracingCode = %.*s \n", kBits, code);
    return 0;
}
