// The Ethernet driver's requests that veth refuses: ethtool's settings, the PHY's MII registers, and the driver's own
// requests (link flag, switch port and link, medium preference).
#pragma once

#include "sim/board.h"

#include <functional>
#include <map>
#include <mutex>

struct ifreq;

namespace sim {

/// The driver of the board's interfaces, `board.part<EthernetDriver>()`. A socket request for an interface that
/// it describes reaches it; everything else goes to the kernel. It serves the process that made it.
class EthernetDriver {
public:
    using Handler = std::function<int(ifreq& request)>;

    explicit EthernetDriver(const Board& board);

    /// ETHTOOL_GSET gives these masks; ETHTOOL_SSET keeps the record it is given.
    EthernetDriver& settings(const std::string& name, uint32_t supported, uint32_t advertising);
    /// ETHTOOL_GLINK's answer in place of the kernel's.
    EthernetDriver& link(const std::string& name, bool up);
    /// The PHY at address 1, with its identifier in registers 2 and 3.
    EthernetDriver& phy(const std::string& name, uint16_t id1, uint16_t id2);
    /// A request of the driver's own (SIOCDEVPRIVATE + n). Its record is recorded before the handler runs.
    EthernetDriver& onPrivate(const std::string& name, uint32_t request, size_t recorded, Handler handler);

    /// The ethtool records that ETHTOOL_SSET wrote, as bytes (44 of them).
    std::vector<Bytes> written(const std::string& name) const;
    /// The records of a private request, in order. A request whose argument is a value records its 4 bytes.
    std::vector<Bytes> calls(const std::string& name, uint32_t request) const;

private:
    class Model;
    struct Interface {
        bool hasSettings = false;
        std::vector<uint8_t> settings;
        std::vector<Bytes> written;
        int link = -1;
        bool hasPhy = false;
        std::map<uint16_t, uint16_t> registers;
        std::map<uint32_t, std::pair<size_t, Handler>> handlers;
        std::map<uint32_t, std::vector<Bytes>> calls;
    };

    bool serve(uint32_t request, void* argument, int& result);

    mutable std::mutex mutex_;
    std::map<std::string, Interface> interfaces_;
    Model* model_;
};

} // namespace sim
