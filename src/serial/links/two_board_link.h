// What the two-board module and its frame protocol share.
#pragma once

#include "base/bytes.h"
#include "base/log.h"
#include "base/sync.h"

#include <kel/comm_port.h>
#include <kel/two_board.h>

#include <array>

namespace kel::two_board {

inline constexpr uint32_t kRoleSlave = 0;
inline constexpr uint32_t kHeaderSize = TWOEYES_HEADER_SIZE;
inline constexpr uint32_t kFrameSize = TWOEYES_FRAME_SIZE;
inline constexpr uint32_t kMaxPayload = TWOEYES_MAX_PAYLOAD;
inline constexpr size_t kStoreSize = 512;
/// The type and length words ahead of application data.
inline constexpr uint32_t kTransTypeAt = 0;
inline constexpr uint32_t kTransLengthAt = 4;
inline constexpr uint32_t kTransHeader = 8;
inline constexpr size_t kAddressesSize = 12;

/// The process's serial link: its port, buffers and lock, set up by the first create in serial mode.
struct Link {
    CommPort* port = nullptr; ///< Made by the first create; port objects are never freed.
    bool open = false;        ///< The port is open and set to the link's line.
    Mutex mutex;
    /// Guards the heartbeat pair only, so that a caller of the peer's state does not wait for a send, which the
    /// master's heartbeat thread makes under `mutex`. Taken after `mutex`, and held for no call.
    Mutex heartMutex;
    bool ready = false; ///< The thread of the board's role runs.
    std::array<uint8_t, kFrameSize> tx{};
    std::array<uint8_t, kFrameSize> rx{};
    std::array<uint8_t, kStoreSize> transData{};
    std::array<uint8_t, kStoreSize> spare{};
};

extern constinit Link serialLink;

/// What the last heartbeat said: whether the peer is alive, and when that was heard.
struct Heartbeat {
    uint32_t alive;
    uint32_t heardAt; ///< In ms; 0 once the peer is lost.
};

/// The pair is read and written together, so that a reader never sees a beat's time with another beat's state.
inline Heartbeat lastHeartbeat()
{
    const Lock lock{serialLink.heartMutex};
    return {gcommObj.peerAlive, gcommObj.lastHeartTime};
}

/// The caller holds `mutex` too, which callers of the exported record take to read it.
inline void noteHeartbeat(Heartbeat beat)
{
    const Lock lock{serialLink.heartMutex};
    gcommObj.peerAlive = beat.alive;
    gcommObj.lastHeartTime = beat.heardAt;
}

inline bool isMaster()
{
    return gcommObj.role != kRoleSlave;
}

/// Sets the link up and starts the thread of the board's role. Once for the process: later calls give 0.
int startSerialLink(uint32_t role, Caller caller = {});

/// Sends a write with acknowledgement of `payload` (the lock is held), the payload put after the header.
int sendAcknowledged(uint32_t object, ConstBytes payload);

/// Addresses as the master sends them and the slots give them: each u32 most significant byte first, so an address
/// from inet_addr() goes last octet first.
void putAddresses(uint8_t* into, const TwoEyesNetPara& para);

} // namespace kel::two_board
