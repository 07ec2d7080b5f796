// The IPv4 name servers in the resolver file, and the host name.
#include "base/buffer.h"
#include "base/replacement.h"
#include "base/text.h"
#include "core/product_settings.h"
#include "net/net.h"

#include <unistd.h>

#include <algorithm>

using namespace kel;
using namespace kel::net;

namespace {

constexpr char kResolverFile[] = "/mnt/mtd/Config/resolv.conf";
constexpr char kServerKey[] = "nameserver ";
/// A line of the resolver file as NETgetNLine() hands it out, its line feed included.
constexpr size_t kLineSize = 1024;
constexpr int kShortestAddress = 16;
/// Lines 3 and 4 belong to the IPv6 name servers.
constexpr int kFirstKeptLine = 3;
constexpr int kLastKeptLine = 4;

bool holdsLineFeed(const char* text)
{
    return strchr(text, '\n') != nullptr;
}

/// The word after "nameserver " in a line, into the buffer; false when the line names no server.
bool copyServer(const char* line, std::span<char> server)
{
    const char* found = strstr(line, "nameserver");
    if (!found)
        return false;
    std::string_view rest{found + strlen("nameserver")};
    copyText(server, nextToken(rest, " \t\r"));
    return true;
}

} // namespace

int NETgetNLine(FILE* stream, char* out, int n)
{
    if (n < 1)
        return KEL_FAIL("N must big than 1!\n");
    if (!stream || !out)
        return KEL_FAIL("para error!\n");
    char line[kLineSize];
    for (int number = 1; number <= n; ++number) {
        if (!fgets(line, sizeof line, stream)) {
            rewind(stream);
            out[0] = '\n';
            return 1;
        }
        // A longer line arrives in pieces; those of a line before n are no lines of their own, or a long name
        // server would push the IPv6 lines out of their places.
        while (number < n && !strchr(line, '\n') && fgets(line, sizeof line, stream)) {
        }
    }
    rewind(stream);
    const size_t length = strlen(line);
    // The caller strings lines together, so no terminator follows.
    std::copy_n(line, length, out);
    return static_cast<int>(length);
}

int NetSetDNSAddress(const char* first, const char* second)
{
    if (!first || !second)
        return KEL_FAIL("para: is NULL!\n");
    // A line feed would shift the IPv6 lines that follow.
    if (holdsLineFeed(first) || holdsLineFeed(second))
        return KEL_FAIL("para: name server has a line feed\n");
    const Lock writing{resolverMutex};
    FILE* old = fopen(kResolverFile, "a+e");
    if (!old)
        return KEL_FAIL("fopen resolv.conf failed\n");

    // Room for both servers and two whole kept lines, each with the line feed it may lack.
    const size_t size = 2 * (sizeof kServerKey + 1) + strlen(first) + strlen(second) + 2 * (kLineSize + 1);
    Buffer<char> content{size};
    if (!content) {
        fclose(old);
        return KEL_FAIL("%s:malloc buf failed\n", __func__);
    }
    size_t used = 0;
    for (const char* server : {first, second})
        used += static_cast<size_t>(snprintf(content.data() + used, size - used, "nameserver %s\n", server));
    for (int number = kFirstKeptLine; number <= kLastKeptLine; ++number) {
        const int length = NETgetNLine(old, content.data() + used, number);
        if (length < 0) {
            fclose(old);
            return KEL_FAIL("%s:getNLine failed\n", __func__);
        }
        used += static_cast<size_t>(length);
        // The last line of a file may lack its line feed; the next writer would glue its text to it.
        if (content[used - 1] != '\n')
            content[used++] = '\n';
    }
    fclose(old);

    // The other lines of the file must survive a power cut in the middle, so the new content takes its place whole.
    Replacement file{kResolverFile, kFopenMode};
    if (!file)
        return KEL_FAIL("fopen resolv.conf failed\n");
    const bool written = file.file().writeAll(bytesAt(content.data(), used)) && file.commit();
    return written ? 0 : KEL_FAIL("write resolv.conf failed\n");
}

int NetGetDNSAddress(char* first, int32_t firstLength, char* second, int32_t secondLength)
{
    if (firstLength < kShortestAddress || secondLength < kShortestAddress)
        return KEL_FAIL("iPlen = %d\n", firstLength);
    if (!first || !second)
        return KEL_FAIL("para: is NULL!\n");
    const std::span<char> servers[] = {{first, static_cast<size_t>(firstLength)},
                                       {second, static_cast<size_t>(secondLength)}};
    if (!exists(kResolverFile)) {
        for (const std::span<char> server : servers)
            copyText(server, settings::kDefaultNameServer);
        return 0;
    }
    TextFile file{kResolverFile};
    char line[64];
    for (const std::span<char> server : servers) {
        if (!file.readWhole(line))
            break;
        copyServer(line, server);
    }
    return 0;
}

int NetSetDNSDomain(const char* domain)
{
    return domain ? 0 : KEL_FAIL("para: is NULL!\n");
}

int NetSetDNSHostName(const char* name)
{
    if (!name)
        return KEL_FAIL("para: is NULL!\n");
    if (sethostname(name, strlen(name)) != 0)
        return KEL_FAIL("sethostname %s failed\n", name);
    return 0;
}
