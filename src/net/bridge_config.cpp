// The bridge service's start-up file, rewritten whole on each change.
#include "net/bridge_config.h"

#include "base/replacement.h"
#include "base/text.h"
#include "net/net.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace kel;
using namespace kel::net;

namespace {

constexpr char kNewConfig[] = "bridgeprefix=\"br\"\nstp_state=\nBRIDGES=\"\"\n";
constexpr const char* kConfigKeys[] = {"bridgeprefix", "stp_state", "BRIDGES", "SSIF"};

/// Whether the value is an entry of a blank-separated list.
bool listHolds(std::string_view list, std::string_view value)
{
    while (!list.empty()) {
        if (nextToken(list, " ") == value)
            return true;
    }
    return false;
}

/// The BRIDGES line with the value added to its quoted list.
void addToList(FILE* out, std::string_view line, std::string_view key, std::string_view value)
{
    std::string_view list = line.substr(std::min(line.find('=') + 1, line.size()));
    if (const size_t open = list.find('"'); open != std::string_view::npos) {
        list.remove_prefix(open + 1);
        list = list.substr(0, list.find('"'));
    }
    while (!list.empty() && list.back() == ' ')
        list.remove_suffix(1);
    if (listHolds(list, value)) {
        fprintf(out, "%.*s\n", static_cast<int>(line.size()), line.data());
        return;
    }
    fprintf(out, "%.*s=\"%.*s%s%.*s\"\n", static_cast<int>(key.size()), key.data(), static_cast<int>(list.size()),
            list.data(), list.empty() ? "" : " ", static_cast<int>(value.size()), value.data());
}

} // namespace

bool kel::net::readBridgeConfig(BridgeConfig& config, Caller caller)
{
    if (!exists(kBridgeConfig)) {
        KEL_INFO("no %s, create it\n", kBridgeConfig);
        FILE* made = fopen(kBridgeConfig, "we");
        if (!made)
            return logError(caller, "fopen %s fail\n", kBridgeConfig), false;
        const bool written = fputs(kNewConfig, made) >= 0;
        if (fclose(made) != 0 || !written)
            return logError(caller, "fopen %s fail\n", kBridgeConfig), false;
    }
    TextFile file{kBridgeConfig};
    if (!file)
        return logError(caller, "fopen %s fail\n", kBridgeConfig), false;
    char line[kBridgeConfigLineSize];
    while (config.count < BridgeConfig::kMostLines && file.readWhole(line)) {
        if (std::ranges::any_of(kConfigKeys, [&](const char* key) { return contains(line, key); }))
            copyText(config.lines[config.count++], line);
    }
    return true;
}

int kel::net::writeBridgeConfig(const BridgeConfig& config, int index, const char* key, const char* value,
                                Caller caller)
{
    const bool plain = strcmp(key, "stp_state") == 0 || strcmp(key, "BRIDGES") == 0;
    const FixedText<40> lineKey = plain ? FixedText<40>{"%s", key} : FixedText<40>{"%s[%d]", key, index};
    const std::string_view keyText = lineKey.view();

    // The other bridges' lines must survive a power cut in the middle, so the new content takes the file's place whole.
    Replacement next{kBridgeConfig, kFopenMode};
    FILE* out = next.stream();
    if (!out)
        return fail(caller, "fopen fail: %s\n", strerror(errno));
    bool found = false;
    for (size_t number = 0; number < config.count; ++number) {
        const std::string_view line = config.lines[number];
        if (!line.starts_with(keyText)) {
            fprintf(out, "%s\n", config.lines[number]);
            continue;
        }
        found = true;
        if (keyText == "stp_state")
            fprintf(out, "%s=%s\n", lineKey.c_str(), value);
        else if (keyText == "BRIDGES")
            addToList(out, line, keyText, value);
        else
            fprintf(out, "%s=\"%s\"\n", lineKey.c_str(), value);
    }
    if (!found)
        fprintf(out, keyText == "stp_state" ? "%s=%s\n" : "%s=\"%s\"\n", lineKey.c_str(), value);
    return next.commit() ? 0 : fail(caller, "write %s failed\n", kBridgeConfig);
}
