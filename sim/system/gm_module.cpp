// A GM crypto module's library, as its maker would ship it, for the loader to find and load. Its manager is a table
// of words; the loader writes its certificate reader into one of them. The test reads what it holds through
// gmStandinManager(). The manager refuses while /var/tmp/gm-refuses exists, or answers no manager while
// /var/tmp/gm-no-manager does.
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

void* manager[16];
bool zeroBuffer = false;
int calls = 0;

} // namespace

extern "C" {

__attribute__((visibility("default"))) int getGMCryptoManager(void* buffer, void** out)
{
    ++calls;
    zeroBuffer = true;
    for (size_t i = 0; i < 256; ++i)
        zeroBuffer = zeroBuffer && static_cast<const uint8_t*>(buffer)[i] == 0;
    if (access("/var/tmp/gm-refuses", F_OK) == 0)
        return 7;
    *out = access("/var/tmp/gm-no-manager", F_OK) == 0 ? nullptr : manager;
    return 0;
}

#ifndef GM_WITHOUT_ASYMMETRIC
__attribute__((visibility("default"))) void* getGMAsymmetricCrypto2()
{
    return manager + 1;
}
#endif

__attribute__((visibility("default"))) void* createGMSymmetricCrypto2()
{
    return manager + 2;
}

/// The manager's words, whether the last call had a zero-filled 256-byte buffer, and the number of calls.
__attribute__((visibility("default"))) void** gmStandinManager(bool* zeroFilled, int* callCount)
{
    *zeroFilled = zeroBuffer;
    *callCount = calls;
    return manager;
}
}
