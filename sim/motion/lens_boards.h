// Boards for the lens client: domes whose lens a camera module or the lens process drives, cameras whose lens the
// motor process drives, and a two-chip camera whose slave describes its own lens. Each has the peers that its lens
// reaches, which answer by message id, and the misc node's lens description and lens type where the driver has them.
#pragma once

#include "sim/board.h"
#include "sim/video/binder_peer.h"

#include <array>
#include <vector>

namespace sim {

inline constexpr char kMotorPtzNode[] = "/dev/motorPtz";
/// The misc node's requests for the driver's 84-byte lens description and for its lens type (one word).
inline constexpr uint32_t kLensDescriptionRequest = 0xc0044d3c;
inline constexpr uint32_t kLensTypeRequest = 0xc0044d1e;
inline constexpr size_t kLensDescriptionSize = 84;

/// The processes that a lens reaches on one chip, each on its binder channel: `board.part<LensPeers>().lens`. Without
/// a script of its own each echoes the requests that want a reply.
struct LensPeers {
    explicit LensPeers(const Board& board);

    BinderPeer cameraModule;
    BinderPeer lens;
    BinderPeer motor;
    BinderPeer isp;
    BinderPeer videoDaemon;
};

/// The driver's lens description, field by field, as the misc node hands it out.
struct LensDescription {
    uint16_t model = 0x0101;
    uint8_t type = 1;
    uint8_t variant = 0;
    /// Six values in units of 1/100000, at 4 to 24.
    std::array<int32_t, 6> fine{450000, 900000, 120000, 300000, 100000, 200000};
    /// Two values in units of 1/10, at 28 and 32.
    std::array<int32_t, 2> coarse{16, 28};
    int32_t horizontalFov = 5430;
    int32_t verticalFov = 3120;
    int32_t zoom = 300;

    /// The 84 bytes.
    Bytes bytes() const;
};

/// The misc node of the chip hands out this lens description. Without it the request fails, as on a board whose
/// driver has no lens.
void describeLens(const Board& chip, const LensDescription& description = {});
/// The misc node of the chip hands out this lens type.
void setLensType(const Board& chip, uint32_t type);
/// Gives the board the pan-tilt head's driver node, "/dev/motorPtz".
void fitMotorPtz(const Board& board);

/// How one channel of a dome reaches its lens: the words of its video configuration that the lens factory reads.
struct DomeChannel {
    /// `bndLen`: the lens process drives the lens, besides the camera module.
    bool lensProcess = true;
    /// Both dual-zoom bits of the second capability mask.
    bool dualZoom = false;
    /// `bnd`: the iris moves through the ISP.
    bool irisThroughIsp = false;
};

/// A speed dome with these channels, all on its one chip, of the sub-category whose lens the library drives (4) or
/// another; with its lens peers and a lens description, and no "/dev/motorPtz".
Board lensDome(const std::vector<DomeChannel>& channels, uint16_t subCategory = 4);

/// The ready-made "lens-dome": one channel that the lens process drives. Its lens process keeps the zoom that it is
/// sent (ids 109 and 120) and answers it (ids 108 and 119).
Board lensDome();
/// A dome whose one channel only the camera module drives.
Board cameraModuleDome();
/// A dome with two channels that the lens process drives, both with dual zoom.
Board dualZoomDome();
/// An IP camera on one chip, whose lens the motor process drives.
Board motorLensCamera();
/// A traffic camera, whose lens the motor process drives.
Board trafficLensCamera();
/// Two IP-camera chips: channel 0 on the master, channel 1 on the slave, whose misc node describes its own lens
/// (zoom 500, `fine[0]` 250000) and whose peers are its own (`board.chip(1).part<LensPeers>()`).
Board twoChipLensCamera();

} // namespace sim
