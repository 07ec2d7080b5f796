// The integrated Ethernet switch: the port behind a MAC address, the ports' links, the medium preference and the
// switch's spanning tree.
#include "base/text.h"
#include "net/net.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>

using namespace kel;
using namespace kel::net;

namespace {

// The Ethernet driver's own requests.
constexpr unsigned long kGetSwitchPort = SIOCDEVPRIVATE + 7;
constexpr unsigned long kGetSwitchLink = SIOCDEVPRIVATE + 5;
constexpr unsigned long kSetMedium = SIOCDEVPRIVATE + 2;

/// The driver's records, in their byte order.
struct SwitchPortRecord {
    uint8_t reserved0[8];
    uint32_t port;
    uint8_t mac[6];
    uint8_t reserved1[2];
};
static_assert(sizeof(SwitchPortRecord) == 20 && offsetof(SwitchPortRecord, mac) == 12);

struct SwitchLinkRecord {
    uint32_t ports;
    uint32_t linkMask;
    uint8_t reserved[12];
};
static_assert(sizeof(SwitchLinkRecord) == 20);

/// The descriptor of the switch's spanning-tree file, open for the life of the process.
constinit std::atomic<int> stpSwitch = -1;

} // namespace

namespace kel::net {

int NET_setSTP(NetInterface* thiz, const NetStpRecord* stp)
{
    if (!thiz || !stp)
        return -1;
    int fd = stpSwitch;
    if (fd < 0) {
        Descriptor opened = Descriptor::open(kStpSwitch, O_RDWR);
        if (!opened)
            return -1;
        // A racing first call may have opened it too; one descriptor stays.
        int none = -1;
        fd = stpSwitch.compare_exchange_strong(none, opened.fd()) ? opened.release() : none;
    }
    KEL_INFO("mode:%d enable:%d\n", stp->mode, stp->enable);
    const char* state = stp->enable == 1 ? "on" : stp->enable == 0 ? "off" : nullptr;
    if (!state)
        return -1;
    return FileRef{fd}.writeAll(bytesOfText(state)) ? 0 : -1;
}

} // namespace kel::net

int NetGetSwitchPort(const char* name, const char* mac, int32_t check)
{
    if (!name || !mac || check < 0)
        return KEL_FAIL("para: pEthName or pEthMac is NULL!\n");
    SwitchPortRecord record{};
    unsigned octets[std::size(record.mac)] = {};
    if (sscanf(mac, "%02x:%02x:%02x:%02x:%02x:%02x", &octets[0], &octets[1], &octets[2], &octets[3], &octets[4],
               &octets[5]) != std::ssize(octets))
        return KEL_FAIL("bad MAC %s\n", mac);
    for (size_t index = 0; index < std::size(octets); ++index)
        record.mac[index] = static_cast<uint8_t>(octets[index]);
    const NetSocket socket;
    if (!socket)
        return KEL_FAIL("socket error\n");
    ifreq request = interfaceRequest(name);
    request.ifr_data = reinterpret_cast<char*>(&record);
    if (socket.request(kGetSwitchPort, request) < 0)
        return -1;
    return static_cast<int>(record.port);
}

int NetGetSwitchLinkMask(const char* name, uint32_t* mask)
{
    if (!name || !mask)
        return KEL_FAIL("para: pEthName or pLinkMask is NULL!\n");
    const NetSocket socket;
    if (!socket)
        return KEL_FAIL("socket error\n");
    SwitchLinkRecord record{};
    ifreq request = interfaceRequest(name);
    request.ifr_data = reinterpret_cast<char*>(&record);
    if (socket.request(kGetSwitchLink, request) < 0)
        return KEL_FAIL("SIOCGSWITCHLINK failed: %s\n", strerror(errno));
    *mask = record.linkMask;
    return 0;
}

int NetGetSwitchPortNum(const char* name, uint32_t* count)
{
    if (!name || !count)
        return -1;
    const NetSocket socket;
    if (!socket) {
        printf("socket error\n");
        return -1;
    }
    SwitchLinkRecord record{};
    ifreq request = interfaceRequest(name);
    request.ifr_data = reinterpret_cast<char*>(&record);
    if (socket.request(kGetSwitchLink, request) < 0) {
        printf("SIOCGSWITCHLINK failed: %s\n", strerror(errno));
        return -1;
    }
    *count = record.ports;
    return 0;
}

int NetSetMediumPrefer(const char* name, uint32_t medium)
{
    if (!name)
        return -1;
    const NetSocket socket;
    if (!socket)
        return failCall("Socket error");
    ifreq request = interfaceRequest(name);
    // The driver takes the value in place of the data pointer.
    request.ifr_data = reinterpret_cast<char*>(static_cast<uintptr_t>(medium));
    if (socket.request(kSetMedium, request) < 0)
        return failCall("ioctl SIOCGMEDIASLECTION error");
    return 0;
}
