// The flash driver's program and erase counters of a partition, which it serves over netlink.
#include "base/buffer.h"
#include "base/descriptor.h"
#include "base/log.h"

#include <kel/flash.h>

#include <algorithm>
#include <cstring>
#include <linux/netlink.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kMtdNetlink = 25;
constexpr size_t kMessageSize = 1516;
constexpr size_t kCountAt = 16;
constexpr size_t kPairsAt = 40;
constexpr uint32_t kMaxPairs = 184;
constexpr size_t kPairSize = 2 * sizeof(uint32_t);
constexpr size_t kNameAt = 24;
constexpr char kRequest[] = "request-";

} // namespace

using namespace kel;

int KEL_getFlashPEStatus(const char* partitionName, uint32_t counters[2])
{
    if (!partitionName || !counters)
        return OSA_EFAIL;
    const std::string_view name{partitionName};
    if (!name.starts_with("syslog") && !name.starts_with("backup") && !name.starts_with("config"))
        return KEL_FAIL("Not support the partition:%s\n", partitionName);

    const Descriptor link{socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, kMtdNetlink)};
    if (!link)
        return KEL_FAIL("error getting netlink socket, part name:%s\n", partitionName);
    sockaddr_nl own{.nl_family = AF_NETLINK, .nl_pid = static_cast<uint32_t>(getpid())};
    if (bind(link.fd(), reinterpret_cast<sockaddr*>(&own), sizeof own) != 0)
        return fail(Caller{"KEL_PEMsgCreat"}, "bind NETLINK_MTD socket failed.\n");

    const Buffer<> message{kMessageSize};
    if (!message)
        return KEL_FAIL("malloc nlmsghdr error, part name:%s\n", partitionName);
    const nlmsghdr header{.nlmsg_len = kMessageSize, .nlmsg_pid = static_cast<uint32_t>(getpid())};
    memcpy(message.data(), &header, sizeof header);
    memcpy(message.data() + sizeof header, kRequest, sizeof kRequest - 1);
    // The name is cut to what the message holds, and stays terminated.
    memcpy(message.data() + kNameAt, name.data(), std::min(name.size(), kMessageSize - kNameAt - 1));

    sockaddr_nl kernel{.nl_family = AF_NETLINK};
    if (sendto(link.fd(), message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return fail(Caller{"KEL_PEMsgSendRecv"}, "send message error, partion name:%s\n", partitionName);
    const ssize_t received = recv(link.fd(), message.data(), message.size(), MSG_DONTWAIT);
    if (received < 0)
        return fail(Caller{"KEL_PEMsgSendRecv"}, "receive message error, partion name:%s\n", partitionName);

    uint32_t count = 0;
    memcpy(&count, message.data() + kCountAt, sizeof count);
    // Counted once, where the answer enters: no more pairs than the driver's limit, nor than arrived.
    count = std::min<uint32_t>(
        {count, kMaxPairs,
         static_cast<uint32_t>(
             (static_cast<size_t>(received) > kPairsAt ? static_cast<size_t>(received) - kPairsAt : 0) / kPairSize)});
    uint32_t sums[2] = {0, 0};
    for (uint32_t pair = 0; pair < count; ++pair) {
        uint32_t values[2];
        memcpy(values, message.data() + kPairsAt + kPairSize * pair, sizeof values);
        sums[0] += values[0];
        sums[1] += values[1];
    }
    counters[0] = sums[0];
    counters[1] = sums[1];
    return 0;
}
