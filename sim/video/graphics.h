// What stands behind a graphics layer: the video daemon's buffer in physical memory and its answers on
// "camInputBnd", the daemon's shared layer on "vd_grpx_bnd_name" with its System V segment, and the display's node
// `/dev/dispGrpx0` with a buffer that the library maps.
#pragma once

#include "sim/node.h"
#include "sim/video/binder_peer.h"

#include <map>

namespace sim {

inline constexpr char kGrpxSharedBinder[] = "vd_grpx_bnd_name";
inline constexpr char kGraphicsNode[] = "/dev/dispGrpx0";

/// A layer's buffer as the daemon or the node describes it.
struct GrpxBuffer {
    uint32_t width = 320;
    uint32_t height = 240;
    uint32_t pitch = 640;
    uint32_t format = 0;
    uint32_t flags = 0; ///< Bit 0: the device updates by itself.
    int32_t key = 0x47525058;
    uint32_t size() const { return pitch * height; }
};

/// The daemon's buffer stands above 2 GiB, where a mapping needs the whole 32 bits of the offset.
inline constexpr uint32_t kDaemonGraphicsBuffer = 0x88000000;

/// The daemon's answers to the graphics layer on "camInputBnd", for BinderPeer::byId(): the buffer at
/// kDaemonGraphicsBuffer, its settings (each word its own mark), and "done" for each update.
std::map<uint32_t, BinderPeer::Script> daemonGraphicsRows(GrpxBuffer buffer = {});

/// The daemon's shared layer. As a process of its own it makes a System V segment of the key for each buffer it
/// allocates; in the library's own process (InProcess) it hands the address of a buffer of its own and an update
/// entry instead, which that process alone can use.
class SharedGraphicsPeer {
public:
    SharedGraphicsPeer(const Board& board, GrpxBuffer buffer = {});
    SharedGraphicsPeer(BinderPeer::InProcess here, GrpxBuffer buffer = {});

    const BinderPeer& peer() const { return peer_; }
    /// The peer's own answers, for a test that changes some of them.
    static BinderPeer::Script answers(GrpxBuffer buffer, bool inProcess = false);
    /// In the library's process: the buffer whose address it handed out, and the count words of each direct update
    /// with the regions behind them.
    std::span<uint8_t> directBuffer() const;
    std::vector<Bytes> directUpdates() const;

private:
    BinderPeer peer_;
};

/// The display's graphics node, with its buffer `kGraphicsBufferAt` bytes into the node.
class GraphicsNode {
public:
    static constexpr uint32_t kBufferAt = 0x1000;

    explicit GraphicsNode(const Board& board, GrpxBuffer buffer = {});

    /// The buffer's bytes as the library left them.
    Bytes pixels() const;
    /// The regions of each update, as their bytes.
    std::vector<Bytes> updates() const;
    Node& node() const { return node_; }

private:
    Board board_;
    GrpxBuffer buffer_;
    Node& node_;
    Journal updates_;
};

} // namespace sim
