// The settings files of the device's dial-up, PPPoE and dynamic-DNS programs. Those programs read them line by line,
// so every value is one line.
#include "base/replacement.h"
#include "base/text.h"
#include "net/net.h"

#include <sys/stat.h>

using namespace kel;
using namespace kel::net;

static_assert(sizeof(NetDdnsConfig) == 136 && offsetof(NetDdnsConfig, text1) == 4 &&
              offsetof(NetDdnsConfig, text2) == 100 && offsetof(NetDdnsConfig, word2) == 132);
static_assert(sizeof(NetPppoeConfig) == 68 && offsetof(NetPppoeConfig, user) == 4 &&
              offsetof(NetPppoeConfig, password) == 36);

namespace {

constexpr char kDdnsFile[] = "/mnt/mtd/Config/ddns-server";
constexpr char kPapSecrets[] = "/mnt/mtd/Config/ppp/pap-secrets";
constexpr char kPppoeEnable[] = "/mnt/mtd/Config/ppp/pppoe-enable";
constexpr char kDialIpFile[] = "/mnt/mtd/Config/dial-ip";
/// Only the owner may read the account: the PPPoE program needs the password in clear text.
constexpr mode_t kSecretMode = 0600;
constexpr size_t kDialIpSize = 32;

/// The readers of these files report a path that does not open on standard output.
int openFailed(const char* path)
{
    printf("open file fail: %s\n", path);
    return -1;
}

/// A field's text, which need not hold its terminator.
template <size_t Size>
std::string_view fieldText(const char (&field)[Size])
{
    return textIn(field);
}

bool holdsLineFeed(std::string_view text)
{
    return contains(text, "\n");
}

/// Writes the whole text and puts the file in the old one's place: a power cut leaves the old settings or the new.
bool writeWhole(Replacement& file, std::string_view text)
{
    return file.file().writeAll(bytesOfText(text)) && file.commit();
}

/// The next line whole, without its line feed, cut to the field; false at the end of the file.
bool readField(TextFile& file, std::span<char> field)
{
    char line[128];
    if (!file.readWhole(line))
        return false;
    copyText(field, line);
    return true;
}

bool readNumber(TextFile& file, int32_t& number)
{
    char line[128];
    return file.readWhole(line) && sscanf(line, "%d", &number) == 1;
}

} // namespace

int NetSetDDNSConfig(const NetDdnsConfig* config)
{
    if (!config)
        return -1;
    const std::string_view text1 = fieldText(config->text1);
    const std::string_view text2 = fieldText(config->text2);
    if (holdsLineFeed(text1) || holdsLineFeed(text2))
        return KEL_FAIL("para: DDNS text has a line feed\n");
    Replacement file{kDdnsFile, kFopenMode};
    if (!file)
        return openFailed(kDdnsFile);
    char content[sizeof config->text1 + sizeof config->text2 + 32];
    const int length =
        snprintf(content, sizeof content, "%d\n%.*s\n%.*s\n%d", config->word1, static_cast<int>(text2.size()),
                 text2.data(), static_cast<int>(text1.size()), text1.data(), config->word2);
    return writeWhole(file, {content, static_cast<size_t>(length)}) ? 0 : KEL_FAIL("write %s failed\n", kDdnsFile);
}

int NetGetDDNSConfig(NetDdnsConfig* config)
{
    if (!config)
        return -1;
    TextFile file{kDdnsFile};
    if (!file)
        return openFailed(kDdnsFile);
    memset(config->text1, 0, sizeof config->text1);
    memset(config->text2, 0, sizeof config->text2);
    readNumber(file, config->word1);
    readField(file, config->text2);
    readField(file, config->text1);
    readNumber(file, config->word2);
    return 0;
}

int NetSetPPPoEConfig(const NetPppoeConfig* config)
{
    if (!config)
        return -1;
    const std::string_view user = fieldText(config->user);
    const std::string_view password = fieldText(config->password);
    if (holdsLineFeed(user) || holdsLineFeed(password))
        return KEL_FAIL("para: PPPoE account has a line feed\n");
    {
        Replacement secrets{kPapSecrets, kSecretMode};
        if (!secrets)
            return openFailed(kPapSecrets);
        // The replacement keeps the mode of a file made earlier, which may have been more open.
        if (fchmod(secrets.file().fd(), kSecretMode) != 0)
            return KEL_FAIL("chmod %s failed\n", kPapSecrets);
        char content[sizeof config->user + sizeof config->password + 2];
        const int length = snprintf(content, sizeof content, "%.*s\n%.*s\n", static_cast<int>(user.size()), user.data(),
                                    static_cast<int>(password.size()), password.data());
        if (!writeWhole(secrets, {content, static_cast<size_t>(length)}))
            return KEL_FAIL("write %s failed\n", kPapSecrets);
    }
    Replacement enable{kPppoeEnable, kFopenMode};
    if (!enable)
        return openFailed(kPppoeEnable);
    // The PPPoE program reads 0 as "on".
    return writeWhole(enable, config->enable ? "0\n" : "1\n") ? 0 : KEL_FAIL("write %s failed\n", kPppoeEnable);
}

int NetGetPPPoEConfig(NetPppoeConfig* config)
{
    if (!config)
        return -1;
    {
        TextFile secrets{kPapSecrets};
        if (!secrets)
            return openFailed(kPapSecrets);
        memset(config->user, 0, sizeof config->user);
        memset(config->password, 0, sizeof config->password);
        readField(secrets, config->user);
        readField(secrets, config->password);
    }
    TextFile enable{kPppoeEnable};
    if (!enable)
        return openFailed(kPppoeEnable);
    int32_t off = -1;
    config->enable = readNumber(enable, off) && off == 0 ? 1 : 0;
    return 0;
}

int NetGetDialIpAddress(char* buffer)
{
    if (!buffer)
        return -1;
    TextFile file{kDialIpFile};
    if (!file)
        return openFailed(kDialIpFile);
    const std::span<char> address{buffer, kDialIpSize};
    if (!readField(file, address))
        address[0] = '\0';
    return 0;
}
