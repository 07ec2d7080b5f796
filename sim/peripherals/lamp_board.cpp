/*
 * Plays a lamp board behind a serial line, and puts a recording chattr script over the system's
 * program. A received frame is checked for its form and unescaped, its payload goes into a journal
 * kept with the board, and then fuzzer input or the caller's script decides the answer. Answers go
 * out exactly as given, so a script that wants a framed one builds it with lampBoardFrame.
 * Recorded payloads and chattr runs are read back through the same board.
 */
#include "sim/peripherals/lamp_board.h"

#include "sim/fuzzed.h"
#include "sim/intercept.h"
#include "sim/sandbox.h"
#include "sim/serial/serial_line.h"
#include "sim/serial/serial_ports.h"
#include "sim/shared.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mount.h>

namespace fs = std::filesystem;

namespace sim {
namespace {

constexpr uint8_t kStart = 0xFC;
constexpr uint8_t kEscape = 0xD0;
constexpr char kTag[] = "COMFIX";
// One start byte, six tag bytes, the kind and the length.
constexpr size_t kHeader = 9;
/// More than an answer's read takes, so that the library meets a second block too.
constexpr size_t kMostFuzzedAnswer = 160;
/// Beside the program, where a reboot of the board leaves it.
constexpr char kChattrRuns[] = "/usr/etc/chattr.runs";

/// The payloads that the board took.
struct LampBoardJournal {
    explicit LampBoardJournal(const Board&) {}
    Journal journal;
};

/// The unescaped payload of a frame, without its CRC; nothing for bytes that are no frame.
std::optional<Bytes> payloadOf(ByteView frame)
{
    if (frame.size() < kHeader || frame[0] != kStart ||
        Bytes(frame.begin() + 1, frame.begin() + 7) != Bytes(kTag, kTag + 6))
        return std::nullopt;
    // The length counts the bytes as escaped, CRC included. Zero is refused below because the last
    // byte is taken off as the CRC.
    const size_t length = frame[8];
    if (kHeader + length > frame.size() || length == 0)
        return std::nullopt;
    Bytes content;
    // An escape and the byte after it become one: D0 1C gives FC. An escape that ends the content
    // has no partner and stays as it is.
    for (size_t i = kHeader; i < kHeader + length; ++i)
        content.push_back(frame[i] == kEscape && i + 1 < kHeader + length ? frame[++i] ^ 0xE0 : frame[i]);
    content.pop_back();
    return content;
}

} // namespace

uint8_t lampBoardCrc(ByteView bytes)
{
    uint8_t crc = 0;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        // For the single byte 0x01, seven shifts reach 0x80 and the eighth leaves 0x07.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) != 0 ? static_cast<uint8_t>((crc << 1) ^ 0x07) : static_cast<uint8_t>(crc << 1);
    }
    return crc;
}

Bytes lampBoardFrame(char kind, ByteView payload, std::optional<uint8_t> crc)
{
    Bytes escaped;
    Bytes content(payload.begin(), payload.end());
    // The CRC covers the payload before escaping, and is then escaped like any other byte.
    content.push_back(crc.value_or(lampBoardCrc(payload)));
    for (const uint8_t byte : content) {
        if (byte == kStart || byte == kEscape) {
            escaped.push_back(kEscape);
            escaped.push_back(byte ^ 0xE0);
        } else {
            escaped.push_back(byte);
        }
    }
    Bytes frame;
    frame.push_back(kStart);
    for (size_t i = 0; i < 6; ++i)
        frame.push_back(static_cast<uint8_t>(kTag[i]));
    frame.push_back(static_cast<uint8_t>(kind));
    // Payload FC with CRC 10 becomes D0 1C 10, so the length is 3. One byte holds it, so the
    // escaped content must stay within 255 bytes.
    frame.push_back(static_cast<uint8_t>(escaped.size()));
    frame.insert(frame.end(), escaped.begin(), escaped.end());
    return frame;
}

void fitLampBoard(const Board& board, LampBoardScript script)
{
    fitSerialPorts(board);
    // The callback keeps a copy while lampBoardRequests reads the part's own, so this relies on
    // copies sharing their entries.
    const Journal requests = board.part<LampBoardJournal>().journal;
    lineAt(board, "/dev/ttyS0").onReceive([script, requests](SerialLine& line, ByteView received) {
        const std::optional<Bytes> payload = payloadOf(received);
        if (!payload)
            return;
        // Recorded ahead of the answer, so that requests which get silence or noise are listed
        // too.
        requests.append(0, *payload);
        if (std::optional<Bytes> given = fuzzed::frame(fuzzed::LampBoardFrames, kMostFuzzedAnswer)) {
            // The handshake ends each noise: a handshake that fails costs a thousand reads and finds nothing more.
            if (*payload == Bytes{'S', 'Y', 'C'})
                given->insert(given->end(), {'S', 'Y', 'C', 'O', 'K'});
            line.send(*given);
            return;
        }
        if (const Bytes answer = script(*payload); !answer.empty())
            line.send(answer);
    });
}

std::vector<Bytes> lampBoardRequests(const Board& board)
{
    std::vector<Bytes> payloads;
    for (const auto& entry : board.part<LampBoardJournal>().journal.entries())
        payloads.push_back(entry.data);
    return payloads;
}

void fitChattr(const Board& board, bool runnable)
{
    if (!inSandbox())
        fatal("programs are put only into a board of the sandbox");
    const std::string script = board.path("/usr/etc/chattr");
    // Arguments are joined by spaces: a run with +i and /a adds the line "+i /a".
    board.writeFile("/usr/etc/chattr", "#!/bin/sh\necho \"$*\" >> " + std::string{kChattrRuns} + "\n");
    // The rights become 0755, or 0600 for a file that cannot be run.
    fs::permissions(script, runnable ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec
                                     : fs::perms::owner_read | fs::perms::owner_write);
    // The system's programs are read-only: the board's own goes over the system's, in this board's root alone.
    require(SIM_REAL(mount, "mount")(script.c_str(), board.path("/host/usr/bin/chattr").c_str(), nullptr, MS_BIND,
                                     nullptr) == 0,
            "put chattr in place");
}

std::vector<std::string> chattrRuns(const Board& board)
{
    std::vector<std::string> runs;
    std::istringstream lines{board.readFile(kChattrRuns)};
    for (std::string line; std::getline(lines, line);)
        runs.push_back(line);
    return runs;
}

} // namespace sim
