// A process at the other end of a named binder channel: the ISP process, the video daemon, the camera-module, lens and
// motor processes. It records what reaches it and answers by script.
#pragma once

#include "sim/board.h"
#include "sim/shared.h"

#include <bnd.h>

#include <map>
#include <memory>

namespace sim {

inline constexpr char kIspBinder[] = "videoInputBnd";
inline constexpr char kVideoDaemonBinder[] = "camInputBnd";
inline constexpr char kCameraModuleBinder[] = "AlgKel2Visca";
inline constexpr char kMotorBinder[] = "motorIOBnd";
inline constexpr char kLensBinder[] = "Kel2LensBnd";
/// The video daemon's channel for graphics layers in shared-memory segments.
inline constexpr char kGraphicsDaemonBinder[] = "vd_grpx_bnd_name";

/// `BinderPeer isp{board, kIspBinder};` before the board starts. Without a script the peer answers each request that
/// wants a reply with the request's own bytes. A request put by handle from a channel that the sender created takes
/// the same way, and its reply reaches the sender on that channel.
class BinderPeer {
public:
    struct Request {
        uint8_t flags;
        int32_t timeoutMs;
        uint64_t atMs; ///< On the board's clock.
        Bytes bytes;
    };

    /// One answer to a request: its bytes, or only a status such as -3, after a pause.
    struct Answer {
        Bytes bytes;
        int status = 0;
        uint32_t delayMs = 0;
    };
    /// From the request's bytes to the answers that it gets, in order; none for a silent peer.
    using Script = std::function<std::vector<Answer>(ByteView request)>;

    BinderPeer(const Board& board, const char* channel);

    /// A peer that runs as a thread of the process that start()s it, which may be the library's own: its script can
    /// read what the library's messages point to, and answer with addresses of that process.
    struct InProcess {};
    BinderPeer(const char* channel, InProcess here);
    /// Makes the channel and serves it from a thread of this process, until the process ends. False when the channel
    /// could not be made.
    bool start() const;

    /// Set it before the board starts.
    void answer(Script script) const { state_->script = std::move(script); }
    /// What the peer does with every request, whether it wants a reply or not, before it answers; it runs in the
    /// peer's own process, so state that it keeps lasts as long as the peer. Set it before the board starts.
    void hear(std::function<void(ByteView request)> listener) const { state_->listener = std::move(listener); }
    /// The peer makes its channel only after this many milliseconds of the board's time.
    void appearAfter(uint32_t milliseconds) const { state_->appearAfterMs = milliseconds; }

    std::vector<Request> requests() const;
    /// The bytes of each request, in order.
    std::vector<Bytes> received() const;

    /// Echoes the request with the word at `offset` changed.
    static Answer echo(ByteView request, size_t offset = 0, uint32_t word = 0, bool change = false);
    /// Echoes the request with these words, by offset.
    static Answer echo(ByteView request, std::initializer_list<std::pair<size_t, uint32_t>> words);
    /// Answers by the message id in word 1, which every peer's message has: an id with a row gets that row's answers,
    /// any other the request's own bytes.
    static Script byId(std::map<uint32_t, Script> rows);

private:
    struct State {
        Script script;
        std::function<void(ByteView request)> listener;
        uint32_t appearAfterMs = 0;
        Journal requests;
    };

    static void serve(State& state, BND_Handle own);

    std::shared_ptr<State> state_;
    std::string name_;
};

} // namespace sim
