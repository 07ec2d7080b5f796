// The mechanisms that the network modules share.
#include "net/net.h"

#include "base/text.h"

#include <sys/ioctl.h>

#include <cctype>
#include <cerrno>

namespace kel::net {

constinit Mutex resolverMutex;

int failCall(const char* call)
{
    const int error = errno;
    KEL_INFO("[libKEL] ");
    errno = error;
    perror(call);
    return -1;
}

int NetSocket::request(unsigned long code, void* record) const
{
    return ioctl(fd_.fd(), code, record);
}

sockaddr socketAddress(in_addr address)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr = address;
    sockaddr field{};
    static_assert(sizeof in == sizeof field);
    memcpy(&field, &in, sizeof in);
    return field;
}

bool prefixLengthOf(std::string_view text, unsigned& length)
{
    if (text.empty())
        return false;
    unsigned value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(digit - '0');
        if (value > kLongestIpv6Prefix)
            return false;
    }
    length = value;
    return true;
}

ifreq interfaceRequest(const char* name)
{
    ifreq request{};
    copyText(request.ifr_name, name ? std::string_view{name} : std::string_view{});
    return request;
}

namespace {

constexpr SettingsFile kSettingsFiles[ETH_INDEX_COUNT] = {
    {"network", {"192.168.1.108", "255.255.255.0", "192.168.1.1", "0"}},
    {"network1", {"192.168.2.108", "255.255.255.0", "192.168.2.1", "1"}},
    {"network2", {"192.168.0.108", "255.255.0.0", "192.168.0.1", "1"}},
    {"networkppp3G", {"192.168.0.108", "255.255.0.0", "192.168.0.1", "1"}},
    {"networkpppOE", {"192.168.0.108", "255.255.0.0", "192.168.0.1", "1"}},
    {"network_lte0", {"192.168.0.108", "255.255.0.0", "192.168.0.1", "1"}},
    {"network_br0", {"192.168.0.108", "255.255.0.0", "192.168.0.1", "1"}},
    {"network_wlan1", {"192.168.0.108", "255.255.0.0", "192.168.0.1", "1"}},
    // The second PPPoE link has no built-in settings.
    {"networkpppOE1", {"", "", "", ""}},
};

std::string_view word(std::string_view& rest)
{
    while (!rest.empty() && isspace(static_cast<unsigned char>(rest.front())))
        rest.remove_prefix(1);
    size_t length = 0;
    while (length < rest.size() && !isspace(static_cast<unsigned char>(rest[length])))
        ++length;
    const std::string_view found = rest.substr(0, length);
    rest.remove_prefix(length);
    return found;
}

} // namespace

std::string_view valueOf(std::string_view line)
{
    word(line);
    while (!line.empty() && isspace(static_cast<unsigned char>(line.front())))
        line.remove_prefix(1);
    if (line.empty() || line.front() != '=')
        return {};
    line.remove_prefix(1);
    return word(line);
}

const SettingsFile* settingsFileOf(int ethIndex)
{
    return ethIndex >= 0 && ethIndex < ETH_INDEX_COUNT ? &kSettingsFiles[ethIndex] : nullptr;
}

bool settingsPath(int ethIndex, const char* folder, std::span<char> path)
{
    const SettingsFile* file = settingsFileOf(ethIndex);
    return file && formatText(path, "%s%s", folder, file->name);
}

bool readValue(const char* path, std::string_view key, std::span<char> value)
{
    TextFile file{path};
    char line[256];
    while (!value.empty() && file.readWhole(line)) {
        if (contains(line, key)) {
            copyText(value, valueOf(line));
            return true;
        }
    }
    return false;
}

const char* keyOf(int type)
{
    switch (type) {
    case ETH_ATTR_HOSTIP:
        return "HOSTIP";
    case ETH_ATTR_SUBMASK:
        return "SUBMASK";
    case ETH_ATTR_GATEWAYIP:
        return "GATEWAYIP";
    case ETH_ATTR_PRIO:
        return "PRIO";
    case ETH_ATTR_BRIDGEEDED:
        return "BRIDGEEDED";
    case ETH_ATTR_BRIDGENAME:
        return "BRIDGENAME";
    default:
        return nullptr;
    }
}

} // namespace kel::net
