// The camera module's serial protocol: 8-character tokens that begin with '~', the commands that bring its
// micro-controller into the boot loader and erase it, the data frames, the end command, the version query and the
// baud-rate change. Every wait for an answer is bounded; only the answers named here make a command go out again.
#include "base/log.h"
#include "serial/upgrade/camera_module.h"
#include "serial/upgrade/port_io.h"

#include <osa.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

using namespace kel;

static_assert(sizeof(AufImageInfo) == 28 && offsetof(AufImageInfo, codeLength) == 16 &&
              offsetof(AufImageInfo, crc) == 24);
static_assert(sizeof(AufImageHeader) == 36 && offsetof(AufImageHeader, info) == 8);
static_assert(sizeof(AufFrame) == 1030 && offsetof(AufFrame, data) == 4 && offsetof(AufFrame, sum) == 1028);
static_assert(sizeof(AufJqFrame) == 4107 && offsetof(AufJqFrame, length) == 6 && offsetof(AufJqFrame, data) == 8 &&
              offsetof(AufJqFrame, sum) == 4104);
static_assert(sizeof(AUF_ugParam) == 1104 && offsetof(AUF_ugParam, tmpDataLen) == 1032 &&
              offsetof(AUF_ugParam, header) == 1056 && offsetof(AUF_ugParam, crc) == 1084 &&
              offsetof(AUF_ugParam, failureToken) == 1096);
static_assert(sizeof(AufUpgradeState) == 16 && offsetof(AufUpgradeState, stepFlag) == 8);

namespace {

using Token = std::array<char, AUF_TOKEN_SIZE>;

constexpr Token token(std::string_view text)
{
    Token bytes{};
    std::copy_n(text.begin(), std::min(text.size(), bytes.size()), bytes.begin());
    return bytes;
}

/// A token as text for the log: the module's bytes need not end in a zero.
struct Printable {
    explicit Printable(std::span<const char> bytes) { std::copy_n(bytes.begin(), std::min(bytes.size(), kSize), text); }
    static constexpr size_t kSize = AUF_TOKEN_SIZE;
    char text[kSize + 1]{};
};

bool is(std::span<const char> bytes, std::string_view expected)
{
    return bytes.size() >= expected.size() && memcmp(bytes.data(), expected.data(), expected.size()) == 0;
}

constexpr uint32_t kTokenMissMs = 200;
constexpr int kTokenMisses = 5;
constexpr int kDropsPerMiss = 4;

constexpr uint32_t kSettleMs = 200;

CommPort* modulePort(Caller caller = {})
{
    if (!gCommUpMcu.port)
        logError(caller, "commPort is NULL, upgrade not prepared\n");
    return gCommUpMcu.port;
}

void write(CommPort& port, std::span<const uint8_t> bytes)
{
    upgrade::writeBytes(port, bytes);
}

void write(CommPort& port, const Token& command)
{
    write(port, {reinterpret_cast<const uint8_t*>(command.data()), command.size()});
}

/// The module's next token, complete or as far as it came before the line fell silent.
Token readToken(CommPort& port)
{
    Token received{};
    size_t got = 0;
    int misses = 0;
    int dropped = 0;
    while (got < received.size() && misses < kTokenMisses) {
        const int byte = upgrade::readByte(port);
        if (byte < 0) {
            ++misses;
            OSA_msleep(kTokenMissMs);
            continue;
        }
        KEL_INFO("%x\n", static_cast<unsigned>(byte));
        if (got == 0 && byte != '~') {
            // Noise before a token is passed over, but a line that only babbles ends the wait too.
            if (++dropped % kDropsPerMiss == 0)
                ++misses;
            continue;
        }
        received[got++] = static_cast<char>(byte);
    }
    return received;
}

uint8_t sum8(std::span<const uint8_t> bytes)
{
    uint8_t sum = 0;
    for (const uint8_t byte : bytes)
        sum = static_cast<uint8_t>(sum + byte);
    return sum;
}

// Update command: "~SYSUPDT" with its second byte 0x01.
constexpr Token kUpdateCommand = token("~\x01YSUPDT");
constexpr Token kEndCommand = token("~FRAMEND");
constexpr char kJqType[] = "~UPTYP18";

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
    if (!is(name, "~UPTYP"))
        return false;
    // The family's answers end in the type's own two characters.
    found = {10, token("~UPSUC"), token("~UPFAL"), true};
    std::copy_n(type + 6, 2, found.success.begin() + 6);
    std::copy_n(type + 6, 2, found.failure.begin() + 6);
    return true;
}

constexpr uint32_t kUpdateSettleMs = 500;
constexpr int kBootAttempts = 160;
constexpr int kResendAttempt = 151;
constexpr uint32_t kResendAfterMs = 15000;
constexpr uint32_t kGiveUpAfterMs = 24999;
constexpr uint32_t kBootMenuMs = 1000;
constexpr uint32_t kPauseMs = 100;
constexpr int kAnswers = 20;
constexpr int kFrameAnswers = 5;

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
    std::array<uint8_t, AUF_TOKEN_SIZE> command{'~',
                                                'E',
                                                'R',
                                                static_cast<uint8_t>(info.baseAddress),
                                                static_cast<uint8_t>(info.baseAddress >> 8),
                                                static_cast<uint8_t>(info.baseAddress >> 16),
                                                static_cast<uint8_t>(info.codeLength / info.sectorSize)};
    command[7] = static_cast<uint8_t>(~sum8({command.data(), 7}));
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

constexpr uint8_t kVersionStart = 0xA8;
constexpr size_t kVersionHead = 6;
constexpr size_t kVersionLengthAt = 6;
constexpr size_t kVersionTextAt = 8;
constexpr size_t kVersionText = 16;
constexpr size_t kVersionShortest = 17;
constexpr size_t kVersionLongest = 64;
constexpr int kVersionPasses = 3;
constexpr int kVersionReads = 64;
constexpr uint32_t kVersionResendMs = 2000;

/// Waits for one version answer. The buffer keeps the bytes that came, and zeros where a read gave none.
void readVersionAnswer(CommPort& port, std::array<uint8_t, kVersionLongest>& answer)
{
    for (int attempt = 0; attempt < kVersionReads; ++attempt) {
        const int first = upgrade::readByte(port);
        if (first < 0) {
            OSA_msleep(kTokenMissMs);
            continue;
        }
        if (first != kVersionStart)
            continue;
        answer.fill(0);
        answer[0] = kVersionStart;
        for (size_t at = 1; at < kVersionHead; ++at) {
            const int byte = upgrade::readByte(port);
            if (byte < 0)
                break;
            answer[at] = static_cast<uint8_t>(byte);
            KEL_INFO("%02x\n", static_cast<unsigned>(byte));
        }
        if (answer[3] != 0x81 || answer[4] != 0x01 || answer[5] != 0x00)
            continue;
        // The length comes first; the answer is read as far as it says and no further.
        const int length = upgrade::readByte(port);
        answer[kVersionLengthAt] = static_cast<uint8_t>(length < 0 ? 0 : length);
        const size_t size = answer[kVersionLengthAt];
        if (size >= kVersionShortest && size <= kVersionLongest) {
            for (size_t at = kVersionLengthAt + 1; at < size; ++at) {
                const int byte = upgrade::readByte(port);
                answer[at] = static_cast<uint8_t>(byte < 0 ? 0 : byte);
            }
        }
        return;
    }
}

} // namespace

namespace kel::camera {

int sendCommonFrame(AUF_ugParam& image, uint32_t index)
{
    CommPort* port = modulePort();
    if (!port)
        return -1;
    KEL_INFO("begin to send num %dth frame data\n", static_cast<int>(index + 1));
    AufFrame& frame = image.frame;
    const uint32_t address = image.header.baseAddress + index * image.frameSize;
    frame.start = ':';
    frame.address[0] = static_cast<uint8_t>(address);
    frame.address[1] = static_cast<uint8_t>(address >> 8);
    frame.address[2] = static_cast<uint8_t>(address >> 16);
    memcpy(frame.data, image.FrameData + size_t{index} * image.frameSize, sizeof frame.data);
    uint16_t sum = 0;
    for (const uint8_t byte : std::span{&frame.start, offsetof(AufFrame, sum)})
        sum = static_cast<uint16_t>(sum + byte);
    frame.sum[0] = static_cast<uint8_t>(sum);
    frame.sum[1] = static_cast<uint8_t>(sum >> 8);

    const std::span<const uint8_t> bytes{&frame.start, sizeof frame};
    write(*port, bytes);
    for (int answer = 0; answer < kFrameAnswers; ++answer) {
        const Token received = readToken(*port);
        if (is(received, "~DATASUC"))
            return 0;
        if (is(received, "~DATAERR"))
            write(*port, bytes);
        else if (is(received, "~PRGFAIL"))
            KEL_INFO("failed:%s!\n", Printable{received}.text);
        OSA_msleep(kSettleMs);
    }
    return KEL_FAIL("send upgrate data error\n");
}

} // namespace kel::camera

int AUF_getVersionCmd(uint8_t moduleType, char* version, uint32_t* length)
{
    if (!version || !length)
        return failAssertion();
    CommPort* port = modulePort();
    if (!port)
        return -1;
    std::array<uint8_t, 9> query{kVersionStart, 0x00, 0x00, 0x81, 0x00, 0x00, 0x09, moduleType};
    query[8] = sum8({query.data(), 8});
    write(*port, query);
    std::array<uint8_t, kVersionLongest> answer{};
    size_t size = 0;
    for (int pass = 1; pass <= kVersionPasses; ++pass) {
        answer.fill(0);
        OSA_msleep(kPauseMs);
        readVersionAnswer(*port, answer);
        size = answer[kVersionLengthAt];
        if (size >= kVersionShortest && size <= kVersionLongest)
            break;
        KEL_INFO("Resend get version cmd, after 2s ...\n");
        OSA_msleep(kVersionResendMs);
        write(*port, query);
        if (pass == kVersionPasses)
            return -1;
    }
    KEL_INFO("ulRevSize = %d\n", static_cast<int>(size));
    const uint8_t calculated = sum8({answer.data(), size - 1});
    if (calculated != answer[size - 1])
        return KEL_FAIL("calcSum = 0x%x, revSum = 0x%x\n", calculated, answer[size - 1]);
    char text[kVersionText + 1]{};
    memcpy(text, answer.data() + kVersionTextAt, kVersionText);
    KEL_INFO("get mcu(type: %d) version success!!\n", moduleType);
    KEL_INFO("version: %s\n", text);
    memcpy(version, text, kVersionText);
    *length = kVersionText;
    return 0;
}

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
    std::array<uint8_t, AUF_TOKEN_SIZE> command{'~', 'C', 'H', 'G', 'B', static_cast<uint8_t>(rate - kRates), 0x00};
    command[7] = static_cast<uint8_t>(~sum8({command.data(), 7}));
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
    for (int answer = 0; answer < 3; ++answer) {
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
    if (type.number == 2 && AUF_changeBaudCmd(115200) != 0)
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

int AUF_sendEndCmd()
{
    const AUF_ugParam* image = gCommUpMcu.pAufParam;
    if (!image)
        return -1;
    CommPort* port = modulePort();
    if (!port)
        return -1;
    KEL_INFO("send update end command!\n");
    write(*port, kEndCommand);
    for (int answer = 0; answer < kFrameAnswers; ++answer) {
        OSA_msleep(kSettleMs);
        const Token received = readToken(*port);
        if (is(received, {image->successToken, AUF_TOKEN_SIZE})) {
            KEL_INFO("send frames success, receive data:%s!\n", Printable{received}.text);
            return 0;
        }
        if (is(received, {image->failureToken, AUF_TOKEN_SIZE}))
            KEL_INFO("update failed!\n");
        else
            KEL_INFO("receive data:%s!\n", Printable{received}.text);
    }
    return -1;
}

int AUF_JQ_addHead(AufJqFrame* frame, uint32_t address, uint8_t lastFrame)
{
    if (!frame)
        return KEL_FAIL("JQ_ptz:para: buf is NULL\n");
    frame->start = 's';
    frame->lastFrame = lastFrame;
    for (size_t at = 0; at < 4; ++at)
        frame->address[at] = static_cast<uint8_t>(address >> (24 - 8 * at));
    frame->length[0] = AUF_JQ_FRAME_DATA >> 8;
    frame->length[1] = AUF_JQ_FRAME_DATA & 0xFF;
    uint32_t sum = 0;
    for (const uint8_t byte : std::span{&frame->lastFrame, offsetof(AufJqFrame, sum) - 1})
        sum += byte;
    frame->sum[0] = static_cast<uint8_t>(sum >> 16);
    frame->sum[1] = static_cast<uint8_t>(sum >> 8);
    frame->sum[2] = static_cast<uint8_t>(sum);
    return 0;
}

int AUF_JQ_sendFrame(const void* data, uint32_t /*address*/, int length, uint8_t lastFrame)
{
    // A frame carries at most its 4096 data bytes; a longer one would run past them.
    if (length < 0 || length > AUF_JQ_FRAME_DATA)
        return KEL_FAIL("Frame size is too large!\n");
    if (!data && length > 0)
        return KEL_FAIL("JQ_ptz:para: buf is NULL\n");
    CommPort* port = modulePort();
    if (!port)
        return -1;
    AufJqFrame frame{};
    const auto size = static_cast<size_t>(length);
    if (size)
        memcpy(frame.data, data, size);
    std::fill(frame.data + size, std::end(frame.data), 0xFF);
    AUF_JQ_addHead(&frame, camera::settings.jqWriteAddress, lastFrame);
    KEL_INFO("JQ_ptz:write one packet data,writeAddr = 0x%x,len = 0x%x,isLastFrame=%d\n",
             camera::settings.jqWriteAddress, static_cast<unsigned>(length), lastFrame);
    const std::span<const uint8_t> bytes{&frame.start, sizeof frame};
    write(*port, bytes);
    KEL_INFO("JQ_ptz:wait ack\n");
    // The module writes its flash before it answers, and the last frame takes it longest.
    const uint32_t waitMs = lastFrame ? 5000 : 400;
    for (int answer = 0; answer < kFrameAnswers; ++answer) {
        OSA_msleep(waitMs);
        const Token received = readToken(*port);
        if (is(received, "~DATASUC")) {
            camera::settings.jqWriteAddress += static_cast<uint32_t>(length);
            KEL_WARN("JQ_ptz: reply:%s\n", Printable{received}.text);
            return 0;
        }
        if (is(received, "~DATAERR")) {
            KEL_ERROR("JQ_ptz: reply:%s\n", Printable{received}.text);
            write(*port, bytes);
        } else {
            KEL_ERROR("JQ_ptz: reply failed:%s!\n", Printable{received}.text);
        }
    }
    return -1;
}
