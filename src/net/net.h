// What the network modules share: the socket owner, the line reader of /proc tables and settings files, the table of
// settings files and the key/value reader.
#pragma once

#include "base/descriptor.h"
#include "base/log.h"
#include "base/sync.h"

#include <kel/net.h>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <span>
#include <string_view>

namespace kel::net {

/// A datagram socket for interface requests, closed at the end of its scope. False when it could not be opened.
class NetSocket {
public:
    explicit NetSocket(int family = AF_INET) : fd_{socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)} {}

    explicit operator bool() const { return static_cast<bool>(fd_); }
    /// The result of ioctl().
    int request(unsigned long code, void* record) const;
    int request(unsigned long code, ifreq& record) const { return request(code, static_cast<void*>(&record)); }

private:
    Descriptor fd_;
};

/// A request record for an interface: the kernel takes at most 15 characters of the name.
ifreq interfaceRequest(const char* name);

/// An IPv4 address as the socket-address field of a kernel record (a route, an ARP entry).
sockaddr socketAddress(in_addr address);

/// The longest IPv6 prefix.
constexpr unsigned kLongestIpv6Prefix = 128;

/// A prefix length in decimal digits, 0 to 128. False for anything else, so that a typing error never becomes a
/// shorter prefix (a default route, for an empty or non-numeric text).
bool prefixLengthOf(std::string_view text, unsigned& length);

/// Where an EthIndex keeps its settings, and its built-in values.
struct SettingsFile {
    const char* name;
    const char* defaults[4]; ///< HOSTIP, SUBMASK, GATEWAYIP, PRIO.
};

/// Null for an index outside 0 to 8.
const SettingsFile* settingsFileOf(int ethIndex);

constexpr size_t kPathSize = 64;

/// The copy's path in one of the two folders. False for an unknown index.
bool settingsPath(int ethIndex, const char* folder, std::span<char> path);

/// The value of a "key = value" line: the word after the first word and a "=" between blanks; empty without one.
std::string_view valueOf(std::string_view line);

/// The value word of the first line that contains the key, read as "%s = %s", cut to the buffer. False when the file
/// is absent, no line contains the key or the buffer is empty.
bool readValue(const char* path, std::string_view key, std::span<char> value);

/// Room for what string_get_value() hands out: the rest of a line of up to 127 characters, and a terminator.
constexpr size_t kLineValueSize = 129;

/// The spanning-tree control of the board's switch; the board has an STP switch when it exists.
constexpr char kStpSwitch[] = "/proc/stp_ctrl";

/// The key of an attribute, or null for a type without one.
const char* keyOf(int type);

/// "[libkel] [libKEL] " and perror()'s line for the call that failed, as the tools of the device expect them. -1.
int failCall(const char* call);

/// Runs a program with an argument vector, no command interpreter, and waits for it. Its exit status, or -1 when it
/// could not be started or ended with 127, as a program that could not be started does.
int runProgram(const char* path, const char* const* arguments);
/// The same with a search of PATH.
int runCommand(const char* const* arguments);
/// Starts a daemon with an argument vector and waits only until it runs: it is not this process's child, so nothing
/// waits for it to end. False when it could not be started.
bool startDaemon(const char* path, const char* const* arguments);

/// The net interface object's interface name, or null for a null object.
inline const char* interfaceNameOf(const NetInterface* thiz)
{
    return thiz ? static_cast<const char*>(thiz->priv) : nullptr;
}

// Operations of the net interface object that other modules carry out.
int NET_setTelnet(NetInterface* thiz, const uint8_t* enable);
int NET_setSSH(NetInterface* thiz, const uint8_t* enable);
int Net_getNetLinkCaps(NetInterface* thiz, uint32_t* caps);
int NET_setNetModeAndSpeed(NetInterface* thiz, int32_t value);
int NET_getLinkSpeed(NetInterface* thiz, void* record);
int NET_setSTP(NetInterface* thiz, const NetStpRecord* stp);

/// The default routes of one family in the kernel's main table, as /proc lists them. A gateway change deletes the old
/// ones before it adds its own; when the kernel refuses that one, those that went are put back, or the device would be
/// cut off.
class DefaultRoutes {
public:
    static DefaultRoutes ipv4();
    static DefaultRoutes ipv6();
    /// Adds again those of these routes that the table no longer holds.
    void restoreMissing() const;

private:
    struct Route {
        char device[IFNAMSIZ];
        in6_addr gateway; ///< An IPv4 gateway in the first four bytes.
        bool viaGateway;
        unsigned metric;
        bool operator==(const Route& other) const;
    };
    static constexpr size_t kMostRoutes = 16;

    explicit DefaultRoutes(int family) : family_{family} {}
    void add(Route& route, const char* device, unsigned flags, unsigned metric);
    bool holds(const Route& route) const;

    int family_;
    std::array<Route, kMostRoutes> routes_{};
    size_t count_ = 0;
};

/// Holds /mnt/mtd/Config/resolv.conf from a writer's read to its write: each writer rewrites the whole file.
extern Mutex resolverMutex;

} // namespace kel::net
