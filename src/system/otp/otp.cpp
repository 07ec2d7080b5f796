// The commands of the one-time-programmable memory. A product's own back-end serves them through a table of
// operations; the library registers none, so without one every command that needs it is refused as not supported.
#include "base/log.h"
#include "base/shown.h"

#include <kel/otp.h>

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace kel;

namespace {

using Operation = int (*)(uint32_t context, const void* input, uint32_t inputLength, void* output,
                          uint32_t* outputLength);

/// The back-end's operations, in the order its table holds them.
enum Slot {
    SetHash,
    HashWritable,
    EnableHtee,
    HteeEnabled,
    SetLang,
    LangWritable,
    GetLang,
    HwSecVerWritable,
    SetHwSecVer,
    GetHwSecVer,
    SlotCount
};

struct OtpOps {
    Operation operations[SlotCount];
};

/// Threads that outlive the unload may still ask for the back-end; `registered` is 1 while it is shown.
struct Registration {
    Shown<uint32_t> registered;
    const OtpOps* ops = nullptr;
    uint32_t context = 0;
};

constinit Registration registration;

constexpr uint32_t kLanguageChinese = 0x80000001;
constexpr uint32_t kLanguageEnglish = 0xffffffff;
constexpr size_t kLanguageField = 16;
constexpr size_t kNameMax = 128;

struct CommandOfSlot {
    uint32_t command;
    Slot slot;
    const char* logName;
    const char* missing; ///< The warning when the back-end lacks the operation.
};

constexpr CommandOfSlot kSlotCommands[] = {
    {OTP_CMD_SET_HASH, SetHash, "KEL_otpCmdSetHash", "not support setHash\n"},
    {OTP_CMD_HASH_WRITABLE, HashWritable, "KEL_otpCmdHashWritable", "not support getHashWritable\n"},
    {OTP_CMD_ENABLE_HTEE, EnableHtee, "KEL_otpCmdEnableHtee", "not support enableHtee\n"},
    {OTP_CMD_HTEE_ENABLED, HteeEnabled, "KEL_otpCmdHteeEnabled", "not support getHteeEnabled\n"},
    {OTP_CMD_SET_LANG, SetLang, "KEL_otpCmdSetLang", "not support set lang\n"},
    {OTP_CMD_LANG_WRITABLE, LangWritable, "KEL_otpCmdLangWritable", "not support getLangWritable\n"},
    {OTP_CMD_GET_LANG, GetLang, "KEL_otpCmdGetLang", "not support get lang\n"},
    {OTP_CMD_HW_SEC_VER_WRITABLE, HwSecVerWritable, "KEL_otpCmdHwSecVerWritable", "not support getHwSecVerWritable\n"},
    {OTP_CMD_SET_HW_SEC_VER, SetHwSecVer, "KEL_otpCmdSetHwSecVer", "not support setHwSecVer\n"},
    {OTP_CMD_GET_HW_SEC_VER, GetHwSecVer, "KEL_otpCmdGetHwSecVer", "not support getHwSecVer\n"},
};

bool haveBackEnd()
{
    return registration.registered.get() == 1 && registration.ops;
}

/// The operation of a slot, or null after logging why there is none.
Operation operationOf(const CommandOfSlot& command, Caller caller = {})
{
    if (!haveBackEnd()) {
        logWarning(caller, "%s, not support otp\n", command.logName);
        return nullptr;
    }
    const Operation operation = registration.ops->operations[command.slot];
    if (!operation)
        logWarning(caller, "%s", command.missing);
    return operation;
}

int errorName(const void* input, void* output, uint32_t* outputLength)
{
    if (!input || !output || !outputLength)
        return OEC_ARG_INVALID;
    int32_t code = 0;
    std::memcpy(&code, input, sizeof code);
    const auto withCode = [](int32_t wanted) {
        return std::ranges::find_if(otp_err_msg, [wanted](const OtpErrMsg& entry) { return entry.code == wanted; });
    };
    const OtpErrMsg* entry = withCode(code);
    if (entry == std::end(otp_err_msg))
        entry = withCode(OEC_NOT_ERR_CODE);
    if (entry == std::end(otp_err_msg)) {
        KEL_WARN("%s, cannot find errorCode %d\n", "KEL_otpCmdGetErrMsg", code);
        *outputLength = 0;
        return OEC_FAIL;
    }
    const size_t length = strnlen(entry->name, kNameMax - 1);
    std::memcpy(output, entry->name, length);
    static_cast<char*>(output)[length] = '\0';
    *outputLength = static_cast<uint32_t>(length);
    return OEC_SUCC;
}

/// Reads one word through a back-end operation, or logs both warnings of a failure.
bool readWord(Slot slot, uint32_t& word, const char* failure, Caller caller = {})
{
    const CommandOfSlot& command = *std::ranges::find(kSlotCommands, slot, &CommandOfSlot::slot);
    const Operation operation = registration.ops->operations[slot];
    if (!operation)
        logWarning(caller, "%s", command.missing);
    uint32_t length = sizeof word;
    if (operation && operation(registration.context, nullptr, 0, &word, &length) == 0)
        return true;
    logWarning(caller, "%s", failure);
    return false;
}

} // namespace

constinit const OtpErrMsg otp_err_msg[8] = {
    {OEC_SUCC, "OEC_SUCC", {}},
    {OEC_FAIL, "OEC_FAIL", {}},
    {OEC_ARG_INVALID, "OEC_ARG_INVALID", {}},
    {OEC_CMD_INVALID, "OEC_CMD_INVALID", {}},
    {OEC_OTP_LOCKED, "OEC_OTP_LOCKED", {}},
    {OEC_GET_CRYPTO_FAIL, "OEC_GET_CRYPTO_FAIL", {}},
    {OEC_LANG_MISMATCH, "OEC_LANG_MISMATCH", {}},
    {OEC_NOT_ERR_CODE, "OEC_NOT_ERR_CODE", {}},
};

int KEL_otpInit()
{
    registration.registered.withdraw();
    registration.ops = nullptr;
    registration.context = 0;
    return 0;
}

int KEL_otpDeinit()
{
    registration.registered.withdraw();
    return 0;
}

int KEL_otpIsExist()
{
    return haveBackEnd() ? 0 : -1;
}

int KEL_otpCmd(uint32_t command, const void* input, uint32_t inputLength, void* output, uint32_t* outputLength)
{
    if (command == OTP_CMD_GET_ERR_MSG)
        return errorName(input, output, outputLength);
    if (command == OTP_CMD_IS_REGISTERED) {
        if (output && outputLength) {
            const uint32_t registered = registration.registered.get();
            std::memcpy(output, &registered, sizeof registered);
            *outputLength = sizeof registered;
        }
        return OEC_SUCC;
    }
    const auto* found = std::ranges::find(kSlotCommands, command, &CommandOfSlot::command);
    if (found == std::end(kSlotCommands))
        return OEC_CMD_INVALID;
    // Each command's warnings carry the command's own name, which field tools match.
    const Operation operation = operationOf(*found, Caller{found->logName});
    if (!operation)
        return OEC_CMD_INVALID;
    return operation(registration.context, input, inputLength, output, outputLength);
}

int KEL_getLanguageInfo(char* buffer)
{
    if (!haveBackEnd())
        return -1;
    uint32_t writable = 0;
    if (!readWord(LangWritable, writable, "KEL_otpCmdLangWritable from otp failed.\n"))
        return -1;
    // The factory has not written the language yet.
    if (writable == 1)
        return -1;
    uint32_t language = 0;
    if (!readWord(GetLang, language, "KEL_otpCmdGetLang from otp failed.\n"))
        return -1;
    KEL_INFO("writable : 0x%x\n", writable);
    KEL_INFO("lang : 0x%x\n", language);
    if (language == 0) {
        KEL_WARN("KEL_getLanguageInfo failed, lang is 0.\n");
        return -1;
    }
    const char* name = language == kLanguageChinese   ? "SimpChinese"
                       : language == kLanguageEnglish ? "English"
                                                      : nullptr;
    if (!name) {
        strncpy(buffer, "Unknown", kLanguageField);
        KEL_WARN("KEL_languageCodeToStr failed.\n");
        return -1;
    }
    strncpy(buffer, name, kLanguageField);
    buffer[kLanguageField] = '\0';
    KEL_INFO("KEL_getLanguageInfo from otp succ.\n");
    return 0;
}
