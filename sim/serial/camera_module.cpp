/*
 * Simulates a camera module's side of a firmware upgrade over a serial line. Each write is
 * recognised by its length and first bytes, mapped to a step, checked and given a default reply,
 * which a test can replace or suppress for that step. Frames with a good sum are kept by address,
 * and image() assembles them afterwards. Replies leave from the line's callback, except those to a
 * rate change, which a thread sends later. One mutex guards the scripts, frames and thread list.
 */
#include "sim/serial/camera_module.h"

#include "sim/clock.h"

#include <algorithm>

namespace sim {
namespace {

constexpr size_t kToken = 8;
constexpr size_t kFrame = 1030;
constexpr size_t kFrameData = 1024;
constexpr size_t kJqFrame = 4107;
constexpr size_t kJqFrameData = 4096;
constexpr uint32_t kSwitchMs = 50;

bool startsWith(ByteView bytes, std::string_view text)
{
    return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin());
}

/// The boot loader's answer to the end command for the image type it was given.
std::string endAnswer(const std::string& type)
{
    constexpr std::pair<std::string_view, std::string_view> kAnswers[] = {
        {"~MNBBOOT", "~UMBOOTS"}, {"~MNBAPPL", "~UMAPPLS"}, {"~ALMBOOT", "~UABOOTS"},
        {"~ALMAPPL", "~UAAPPLS"}, {"~UPTYP18", "~UPSUC18"},
    };
    for (const auto& [known, success] : kAnswers) {
        if (type == known)
            return std::string{success};
    }
    // Other two-character suffixes are carried over: "~UPTYP07" gives "~UPSUC07". An unknown type
    // gives an empty string, which means no answer.
    return type.size() == kToken && type.starts_with("~UPTYP") ? "~UPSUC" + type.substr(6) : "";
}

} // namespace

CameraModule::CameraModule(SerialLine& line) : line_{line}
{
    line_.onReceive([this](SerialLine& wire, ByteView received) {
        // Judged by the request, not the reply, so a scripted answer to a rate change is delayed
        // as well.
        const bool changesRate = received.size() == kToken && startsWith(received, "~CHGB");
        const Bytes bytes = answer(received);
        if (bytes.empty())
            return;
        if (!changesRate) {
            wire.send(bytes);
            return;
        }
        // The module answers at its new rate, once the far end has had the time to switch its own line.
        const std::lock_guard lock{mutex_};
        // The wait runs in a thread so that this callback can return meanwhile. The bytes are
        // copied because the callback's own are gone by then.
        late_.emplace_back([&wire, bytes] {
            sleepMs(kSwitchMs);
            wire.send(bytes);
        });
    });
}

// Waits for delayed answers still under way: destroying a joinable std::thread would end the
// program.
CameraModule::~CameraModule()
{
    for (std::thread& answer : late_)
        answer.join();
}

// Replies queue up behind earlier ones, and each matching request uses one; then the defaults
// return. With one "~DATAERR" for Step::Frame, the first frame is refused and the next is judged
// by its sum.
CameraModule& CameraModule::reply(Step step, std::vector<std::string> replies)
{
    const std::lock_guard lock{mutex_};
    auto& queue = replies_[step];
    queue.insert(queue.end(), replies.begin(), replies.end());
    return *this;
}

CameraModule& CameraModule::silent(Step step, bool on)
{
    const std::lock_guard lock{mutex_};
    silent_[step] = on;
    return *this;
}

// Returns nothing when the default reply stands, and an empty string for silence. Silence leaves
// the queue untouched for later. The caller must hold mutex_.
std::optional<std::string> CameraModule::scripted(Step step)
{
    if (silent_[step])
        return std::string{};
    auto& queue = replies_[step];
    if (queue.empty())
        return std::nullopt;
    std::string next = queue.front();
    queue.pop_front();
    return next;
}

void CameraModule::keepFrame(uint32_t address, ByteView data)
{
    // A frame sent again to the same address replaces the earlier one.
    frames_[address] = Bytes(data.begin(), data.end());
}

// The order of the tests matters: the specific commands beginning with '~' come before the general
// case, which would otherwise take them for an image type.
Bytes CameraModule::answer(ByteView received)
{
    const std::lock_guard lock{mutex_};
    Step step = Step::Type;
    std::string reply;
    if (received.size() == 9 && received[0] == 0xA8) {
        // Silent unless the test scripts an answer.
        step = Step::Version;
    } else if (received.size() == kToken && startsWith(received, "~CHGB")) {
        step = Step::Baud;
        reply = "~CHGBDOK";
    } else if (received.size() == kToken && startsWith(received, "~\x01YSUPDT")) {
        step = Step::Update;
        reply = "~IINBOOT";
    } else if (received.size() == kToken && startsWith(received, "~FRAMEND")) {
        step = Step::End;
        reply = endAnswer(type_);
    } else if (received.size() == kToken && startsWith(received, "~ER")) {
        step = Step::Erase;
        uint8_t sum = 0;
        for (size_t at = 0; at < 7; ++at)
            sum = static_cast<uint8_t>(sum + received[at]);
        // The last byte is the complement of the sum of the first seven: a sum of 0x34 needs 0xCB.
        // Frames already kept stay, even on success.
        reply = received[7] == static_cast<uint8_t>(~sum) ? "~ERSSUCC" : "~ERRCSUM";
    } else if (received.size() == kToken && received[0] == '~') {
        step = Step::Type;
        type_.assign(received.begin(), received.end());
        reply = "~PREPROK";
    } else if (received.size() == kFrame && received[0] == ':') {
        step = Step::Frame;
        uint16_t sum = 0;
        // The sum covers the marker and address as well as the data, wrapping at 16 bits.
        for (size_t at = 0; at < kFrame - 2; ++at)
            sum = static_cast<uint16_t>(sum + received[at]);
        const bool good = u16At(received, kFrame - 2) == sum;
        if (good)
            keepFrame(received[1] | received[2] << 8 | received[3] << 16, received.subspan(4, kFrameData));
        badFrames_ += good ? 0 : 1;
        reply = good ? "~DATASUC" : "~DATAERR";
    } else if (received.size() == kJqFrame && received[0] == 's') {
        step = Step::Frame;
        uint32_t sum = 0;
        // Unlike the shorter frame, this sum skips the marker, and both sum and address come high
        // byte first.
        for (size_t at = 1; at < kJqFrame - 3; ++at)
            sum += received[at];
        const uint32_t stated = received[kJqFrame - 3] << 16 | received[kJqFrame - 2] << 8 | received[kJqFrame - 1];
        const bool good = (sum & 0xFFFFFF) == stated;
        if (good)
            keepFrame(static_cast<uint32_t>(received[2]) << 24 | received[3] << 16 | received[4] << 8 | received[5],
                      received.subspan(8, kJqFrameData));
        badFrames_ += good ? 0 : 1;
        reply = good ? "~DATASUC" : "~DATAERR";
    } else {
        return {};
    }
    // The script replaces only the reply. A good frame has been kept and a bad one counted by now,
    // whatever the test has the module say.
    if (const std::optional<std::string> script = scripted(step))
        reply = *script;
    return text(reply);
}

Bytes CameraModule::image(uint32_t address, size_t size) const
{
    const std::lock_guard lock{mutex_};
    // Bytes that no frame covered stay 0xEE, so gaps show up in a comparison.
    Bytes bytes(size, 0xEE);
    for (const auto& [at, data] : frames_) {
        for (size_t offset = 0; offset < data.size(); ++offset) {
            // Frames may overlap the range partly: for address 512, a frame at 0 supplies its
            // bytes from offset 512 on, starting at bytes[0].
            if (at + offset >= address && at + offset < address + size)
                bytes[at + offset - address] = data[offset];
        }
    }
    return bytes;
}

int CameraModule::badFrames() const
{
    const std::lock_guard lock{mutex_};
    return badFrames_;
}

} // namespace sim
