// The camera module's commands before its frames: into the boot loader, the image's type, the erase, and the baud-rate
// change. Only the answers named here make a command go out again.
#include "serial/upgrade/camera_tokens.h"

#include <osa.h>

using namespace kel;
using namespace kel::camera;

namespace {

// Update command: "~SYSUPDT" with its second byte 0x01.
constexpr Token kUpdateCommand = token("~\x01YSUPDT");
constexpr char kJqType[] = "~UPTYP18";
/// The family of types whose last two characters name the module.
constexpr std::string_view kTypeFamily = "~UPTYP";
constexpr size_t kFamilyMember = kTypeFamily.size();
constexpr size_t kFamilyMemberSize = AUF_TOKEN_SIZE - kFamilyMember;

/// The type of the main board's module's application, which takes its image at the fast rate.
constexpr uint32_t kMainBoardApplication = 2;
constexpr int kFastBaudRate = 115200;

/// A command of the token's size that ends in a check byte.
using Command = std::array<uint8_t, AUF_TOKEN_SIZE>;
constexpr size_t kCheckAt = AUF_TOKEN_SIZE - 1;

/// The check byte is the complement of the sum of the bytes before it.
void seal(Command& command)
{
    command[kCheckAt] = static_cast<uint8_t>(~sum8({command.data(), kCheckAt}));
}

/// What the module expects of an image type.
struct ImageType {
    uint32_t number;
    Token success;
    Token failure;
    bool erases;
};

/// The types in the order that the module's boot loader tells them apart: the JQ type before its family.
bool lookUp(const char* type, ImageType& found)
{
    const std::span<const char> name{type, AUF_TOKEN_SIZE};
    constexpr struct {
        const char* type;
        ImageType known;
    } kTypes[] = {
        {"~MNBBOOT", {1, token("~UMBOOTS"), token("~UAAPPLS"), true}},
        {"~MNBAPPL", {2, token("~UMAPPLS"), token("~UMAPPLF"), true}},
        {"~ALMBOOT", {3, token("~UABOOTS"), token("~UABOOTF"), true}},
        {"~ALMAPPL", {4, token("~UAAPPLS"), token("~UAAPPLF"), true}},
        {kJqType, {11, token("~UPSUC18"), token("~SUMERRA"), false}},
    };
    for (const auto& each : kTypes) {
        if (is(name, each.type)) {
            found = each.known;
            return true;
        }
    }
    if (!is(name, kTypeFamily))
        return false;
    // The family's answers end in the type's own two characters.
    found = {10, token("~UPSUC"), token("~UPFAL"), true};
    std::copy_n(type + kFamilyMember, kFamilyMemberSize, found.success.begin() + kFamilyMember);
    std::copy_n(type + kFamilyMember, kFamilyMemberSize, found.failure.begin() + kFamilyMember);
    return true;
}

constexpr uint32_t kUpdateSettleMs = 500;
constexpr int kBootAttempts = 160;
constexpr int kResendAttempt = 151;
constexpr uint32_t kResendAfterMs = 15000;
constexpr uint32_t kGiveUpAfterMs = 24999;
constexpr uint32_t kBootMenuMs = 1000;
/// The answers read for a command before it counts as failed.
constexpr int kAnswers = 20;

/// Waits for the boot loader, resending the update command as the module needs it. 0 once it is in.
int enterBootLoader(CommPort& port)
{
    const Printable command{kUpdateCommand};
    uint32_t start = OSA_getCurTimeInMsec();
    KEL_INFO("Send update command:%s\n", command.text);
    write(port, kUpdateCommand);
    OSA_msleep(kUpdateSettleMs);
    for (int attempt = 1; attempt <= kBootAttempts; ++attempt) {
        const uint32_t now = OSA_getCurTimeInMsec();
        if (now < start) {
            KEL_INFO("tNow=%u is before tUg=%u\n", now, start);
            start = now;
        }
        const uint32_t elapsed = now - start;
        const Token answer = readToken(port);
        if (is(answer, "~IINBOOT"))
            return 0;
        if (is(answer, "~BOOTMEN")) {
            // The boot loader's menu is up and missed the command.
            OSA_msleep(kBootMenuMs);
            write(port, kUpdateCommand);
            OSA_msleep(kSettleMs);
        } else {
            KEL_INFO("don't get any repply information\n");
            if (attempt == kResendAttempt || elapsed > kResendAfterMs) {
                KEL_INFO("send %s again\n", command.text);
                write(port, kUpdateCommand);
                OSA_msleep(kPauseMs);
            }
            OSA_msleep(kPauseMs);
        }
        if (elapsed > kGiveUpAfterMs) {
            KEL_WARN("wait 1min and mcu don't enter boot\n");
            return -1;
        }
    }
    KEL_WARN("send ~SYSUPDT error\n");
    return -1;
}

int announceType(CommPort& port, const AufImageInfo& info, uint32_t number)
{
    const Printable type{info.type};
    KEL_INFO("send update type command %d: %s!\n", static_cast<int>(number), type.text);
    write(port, {reinterpret_cast<const uint8_t*>(info.type), AUF_TOKEN_SIZE});
    for (int answer = 0; answer < kAnswers; ++answer) {
        OSA_msleep(kSettleMs);
        const Token received = readToken(port);
        if (is(received, "~PREPROK"))
            return 0;
        if (is(received, "~ERRFILE"))
            KEL_INFO("Receive:%s!\n", Printable{received}.text);
        else
            KEL_INFO("receive data:%s!\n", Printable{received}.text);
    }
    KEL_WARN("send updateID:%s error\n", type.text);
    return -1;
}

int erase(CommPort& port, const AufImageInfo& info)
{
    Command command{'~',
                    'E',
                    'R',
                    static_cast<uint8_t>(info.baseAddress),
                    static_cast<uint8_t>(info.baseAddress >> 8),
                    static_cast<uint8_t>(info.baseAddress >> 16),
                    static_cast<uint8_t>(info.codeLength / info.sectorSize)};
    seal(command);
    KEL_INFO("send erase command!\n");
    write(port, command);
    for (int answer = 0; answer < kAnswers; ++answer) {
        OSA_msleep(kSettleMs);
        const Token received = readToken(port);
        if (is(received, "~ERSSUCC")) {
            KEL_INFO("recv ~ERSSUCC\n");
            KEL_INFO("Recv erase command OK!\n");
            return 0;
        }
        if (is(received, "~ERSFAIL") || is(received, "~SECNERR"))
            KEL_INFO("rec :%s\n", Printable{received}.text);
        else if (is(received, "~ERRCSUM"))
            write(port, command);
        else
            KEL_INFO("receive data:%s!\n", Printable{received}.text);
    }
    KEL_WARN("send eraseCmd:%s error\n",
             Printable{{reinterpret_cast<const char*>(command.data()), command.size()}}.text);
    return -1;
}

} // namespace

int AUF_changeBaudCmd(int baudRate)
{
    const bool allowed = camera::settings.changeBaud == 1;
    KEL_INFO("AUF change Baud Cmd, %s Change Baud rate(%d)!\n", allowed ? "is" : "don't", baudRate);
    if (!allowed)
        return 0;
    CommPort* port = gCommUpMcu.port;
    bool ready = true;
    if (!gCommUpMcu.pAufParam) {
        KEL_ERROR("AUF change Baud Cmd failed, pAufParam is NULL!\n");
        ready = false;
    }
    if (!port || !port->setAttribute) {
        KEL_ERROR("AUF change Baud Cmd failed, commPort or                        commPort->setAttribute is NULL!\n");
        ready = false;
    }
    if (!ready)
        return -1;
    constexpr int kRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    const auto* rate = std::ranges::find(kRates, baudRate);
    if (rate == std::end(kRates))
        return KEL_FAIL("unsupport serial baudrate %d.\n", baudRate);
    Command command{'~', 'C', 'H', 'G', 'B', static_cast<uint8_t>(rate - kRates), 0x00};
    seal(command);
    KEL_INFO("send change baud command!\n");
    write(*port, command);
    KEL_INFO("Reconfig dsp uart baudrate(%d) info!\n", baudRate);
    const ComAttribute line{.baudRate = static_cast<uint32_t>(baudRate),
                            .dataBits = 8,
                            .parity = COM_PARITY_NONE,
                            .stopBits = COM_STOP_BITS_1,
                            .reserved = 0};
    if (port->setAttribute(port, &line) != 0)
        return KEL_FAIL("Fail to setAttribute!\n");
    constexpr int kBaudAnswers = 3;
    for (int answer = 0; answer < kBaudAnswers; ++answer) {
        const Token received = readToken(*port);
        if (is(received, "~CHGBDOK")) {
            KEL_INFO("send cmd success, receive data:%s!\n", Printable{received}.text);
            return 0;
        }
        KEL_INFO("receive data:%s!\n", Printable{received}.text);
        OSA_msleep(kSettleMs);
    }
    return KEL_FAIL("receive data timeout!\n");
}

int AUF_sendUgCmd(const AufImageInfo* info)
{
    AUF_ugParam* image = gCommUpMcu.pAufParam;
    if (!info || !image)
        return -1;
    CommPort* port = modulePort();
    if (!port)
        return -1;
    KEL_INFO("upgrate type ID:%s\n", Printable{info->type}.text);
    ImageType type{};
    if (!lookUp(info->type, type)) {
        gCommUpMcu.stepFlag = AUF_STEP_FAILED;
        return -1;
    }
    std::ranges::copy(type.success, image->successToken);
    std::ranges::copy(type.failure, image->failureToken);

    if (enterBootLoader(*port) != 0)
        return -1;
    KEL_INFO("Recv update command OK!\n");
    // The application of the main board's module takes its image faster.
    if (type.number == kMainBoardApplication && AUF_changeBaudCmd(kFastBaudRate) != 0)
        return KEL_FAIL("AUF_changeBaudCmd fail!\n");
    if (announceType(*port, *info, type.number) != 0)
        return -1;
    KEL_INFO("Recv update type command OK!\n");
    if (!type.erases) {
        KEL_WARN("JQ_PTZ don't need send erase command!\n");
        return 0;
    }
    return erase(*port, *info);
}
