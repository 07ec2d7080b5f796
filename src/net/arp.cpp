// Static IPv4 ARP entries, and the gratuitous ARP that tells the neighbours an interface's new address.
#include "base/bytes.h"
#include "base/text.h"
#include "net/net.h"

#include <kel/net_route.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>

#include <cerrno>

using namespace kel;
using namespace kel::net;

static_assert(sizeof(arpInfo) == 64 && offsetof(arpInfo, mac) == 32);
static_assert(sizeof(arpreq) == 68 && offsetof(arpreq, arp_ha) == 16 && offsetof(arpreq, arp_flags) == 32 &&
              offsetof(arpreq, arp_dev) == 52);

namespace {

constexpr size_t kLineSize = 256;
constexpr int kPermanentEntry = ATF_COM | ATF_PERM;

/// The frame that announces an address: a reply, as the neighbours take it without having asked.
struct [[gnu::packed]] GratuitousArp {
    uint8_t destination[ETH_ALEN];
    uint8_t source[ETH_ALEN];
    uint16_t etherType; ///< Big-endian, as every 16-bit field below.
    uint16_t hardwareType;
    uint16_t protocolType;
    uint8_t hardwareLength;
    uint8_t protocolLength;
    uint16_t operation;
    uint8_t senderMac[ETH_ALEN];
    uint32_t senderAddress;
    uint8_t targetMac[ETH_ALEN];
    uint32_t targetAddress;
    uint8_t padding[18];
};
static_assert(sizeof(GratuitousArp) == 60 && offsetof(GratuitousArp, senderAddress) == 28 &&
              offsetof(GratuitousArp, targetAddress) == 38);

int refuseNull(Caller caller = {})
{
    return fail(caller, "thiz or arpInfo pointer is NULL\n");
}

int arpRequest(unsigned long request, arpreq& entry, const char* refusal, Caller caller = {})
{
    const NetSocket socket{AF_INET};
    if (!socket)
        return fail(caller, "Socket open failed\n");
    if (socket.request(request, &entry) != 0)
        return fail(caller, "%s [%s]\n", refusal, strerror(errno));
    return 0;
}

/// One line of /proc/net/arp: "address  type  flags  mac  mask  device".
struct ArpLine {
    arpInfo entry;
    unsigned flags;
};

bool parse(const char* line, ArpLine& parsed)
{
    parsed = {};
    const char* blank = strchr(line, ' ');
    const char* firstColon = strchr(line, ':');
    const char* lastColon = strrchr(line, ':');
    const char* lastBlank = strrchr(line, ' ');
    if (!blank || !firstColon || !lastBlank || firstColon - line < 2 || strlen(lastColon) < 3)
        return false;
    copyText(parsed.entry.ip, std::string_view{line, static_cast<size_t>(blank - line)});
    copyText(parsed.entry.mac, std::string_view{firstColon - 2, static_cast<size_t>(lastColon + 3 - (firstColon - 2))});
    copyText(parsed.entry.dev, lastBlank + 1);
    char address[kLineSize], type[kLineSize], flags[kLineSize];
    return sscanf(line, "%255s %255s %255s", address, type, flags) == 3 && sscanf(flags, "%x", &parsed.flags) == 1;
}

/// Fills the table from /proc/net/arp with the lines that the filter takes. The number filled, or -1.
template <class Take>
int listEntries(arpInfo* table, int32_t capacity, Take take, Caller caller = {})
{
    TextFile file{"/proc/net/arp"};
    if (!file)
        return fail(caller, "fopen \"/proc/net/arp\" failed\n");
    char line[kLineSize];
    file.readWhole(line);
    int32_t filled = 0;
    ArpLine parsed;
    while (filled < capacity && file.readWhole(line)) {
        if (parse(line, parsed) && take(parsed))
            table[filled++] = parsed.entry;
    }
    return filled;
}

} // namespace

int KEL_addArpStaticEntry(NetControl* thiz, const arpInfo* entry)
{
    if (!thiz || !entry)
        return refuseNull();
    uint8_t mac[6];
    char macText[sizeof entry->mac + 1];
    copyText(macText, textIn(entry->mac));
    if (sscanf(macText, "%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx", &mac[0], &mac[1], &mac[2], &mac[3], &mac[4],
               &mac[5]) != 6)
        return KEL_FAIL("mac error \n");
    char ip[sizeof entry->ip + 1];
    copyText(ip, textIn(entry->ip));
    in_addr address{};
    if (inet_pton(AF_INET, ip, &address) != 1)
        return KEL_FAIL("addr error\n");
    arpreq request{};
    request.arp_pa = socketAddress(address);
    request.arp_ha.sa_family = ARPHRD_ETHER;
    memcpy(request.arp_ha.sa_data, mac, sizeof mac);
    request.arp_flags = kPermanentEntry;
    copyText(request.arp_dev, textIn(entry->dev));
    return arpRequest(SIOCSARP, request, "ioctl set arp failed");
}

int KEL_delArpStaticEntry(NetControl* thiz, const arpInfo* entry)
{
    if (!thiz || !entry)
        return refuseNull();
    char ip[sizeof entry->ip + 1];
    copyText(ip, textIn(entry->ip));
    in_addr address{};
    if (inet_pton(AF_INET, ip, &address) != 1 || entry->dev[0] == '\0')
        return -1;
    arpreq request{};
    request.arp_pa = socketAddress(address);
    copyText(request.arp_dev, textIn(entry->dev));
    return arpRequest(SIOCDARP, request, "ioctl delete arp failed");
}

int KEL_getAllArpStaticEntry(NetControl* thiz, arpInfo* table, int32_t* count)
{
    if (!thiz || !table)
        return refuseNull();
    if (!count)
        return -1;
    const int filled = listEntries(table, *count, [](const ArpLine& line) { return line.flags == kPermanentEntry; });
    if (filled < 0)
        return -1;
    *count = filled;
    return 0;
}

int getArpStaticInfoByIp(NetControl* thiz, const char* ip, arpInfo* table, int32_t* count)
{
    if (!thiz || !table || !count)
        return refuseNull();
    if (*count < 1)
        return KEL_FAIL("No enough space to store arp info\n");
    if (!ip)
        return -1;
    const int filled = listEntries(table, *count, [ip](const ArpLine& line) { return strcmp(line.entry.ip, ip) == 0; });
    if (filled < 0)
        return -1;
    *count = filled;
    return 0;
}

int llip_sendGratuitousArps(const char* name, uint32_t address, const uint8_t* mac)
{
    if (!name)
        return KEL_FAIL("para: pDevName is NULL\n");
    if (!mac)
        return KEL_FAIL("para: mac is NULL\n");
    // The old packet socket takes the interface by name, which is all that this frame needs.
    const Descriptor socket{::socket(AF_INET, SOCK_PACKET | SOCK_CLOEXEC, htons(ETH_P_ARP))};
    if (!socket) {
        logLine(Level::Error, "[libKEL] ");
        perror("SOCK_PACKET");
        return -1;
    }
    const int on = 1;
    if (setsockopt(socket.fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        logLine(Level::Error, "[libKEL] ");
        perror("setsockopt");
        return -1;
    }
    GratuitousArp frame{};
    // Every neighbour hears it.
    memset(frame.destination, 0xff, sizeof frame.destination);
    memcpy(frame.source, mac, sizeof frame.source);
    frame.etherType = htons(ETH_P_ARP);
    frame.hardwareType = htons(ARPHRD_ETHER);
    frame.protocolType = htons(ETH_P_IP);
    frame.hardwareLength = sizeof frame.senderMac;
    frame.protocolLength = sizeof frame.senderAddress;
    frame.operation = htons(ARPOP_REPLY);
    memcpy(frame.senderMac, mac, sizeof frame.senderMac);
    frame.senderAddress = address;
    frame.targetAddress = address;

    sockaddr to{};
    copyText(to.sa_data, name);
    if (sendto(socket.fd(), &frame, sizeof frame, 0, &to, sizeof to) != static_cast<ssize_t>(sizeof frame))
        return KEL_FAIL("sendto arp wrong");
    return 0;
}
