// The camera module's version query, and its answer of up to 64 bytes.
#include "serial/upgrade/camera_tokens.h"

#include <osa.h>

using namespace kel;
using namespace kel::camera;

namespace {

constexpr uint8_t kVersionStart = 0xA8;
constexpr uint8_t kVersionCommand = 0x81;
constexpr size_t kQuerySize = 9;
/// An answer's head: the start, two bytes passed over, then the command and the answer's mark.
constexpr size_t kAnswerMarkAt = 3;
constexpr std::array<uint8_t, 3> kAnswerMark{kVersionCommand, 0x01, 0x00};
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
        if (!std::equal(kAnswerMark.begin(), kAnswerMark.end(), answer.begin() + kAnswerMarkAt))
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

int AUF_getVersionCmd(uint8_t moduleType, char* version, uint32_t* length)
{
    if (!version || !length)
        return failAssertion();
    CommPort* port = modulePort();
    if (!port)
        return -1;
    std::array<uint8_t, kQuerySize> query{kVersionStart, 0x00, 0x00,       kVersionCommand,
                                          0x00,          0x00, kQuerySize, moduleType};
    query.back() = sum8({query.data(), kQuerySize - 1});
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
