// Requests from the master to a module whose slave side holds one object for it (the flash, the peripheral upgrade),
// sent straight to the module's slave handler.
#pragma once

#include "tests/test.h"

#include <kel/adapter.h>

namespace held {

constexpr uint32_t kCreate = 0;
constexpr uint32_t kAddRef = 1;
constexpr uint32_t kRelease = 2;

/// The request as the master sends it: the header, then the result and reserved words and, for a create, a zeroed
/// 128-byte description (chip 0).
inline Bytes request(uint32_t module, uint32_t command)
{
    const uint32_t length = command == kCreate ? 136 : 8;
    return join({words({1, 0xffffffff, 1, 0, module, command, length, 7}), Bytes(length)});
}

/// The result word of the slave's answer. `slaveProc` calls the handler: the library's functions are bound at their
/// first call, after the board has loaded it, so a test cannot take their addresses at its own start.
template <class SlaveProc>
int32_t resultOf(SlaveProc slaveProc, uint32_t module, uint32_t command)
{
    Bytes message = request(module, command);
    EXPECT_EQ(slaveProc(reinterpret_cast<AdapterMsgHeader*>(message.data())), 0);
    return static_cast<int32_t>(u32At(message, sizeof(AdapterMsgHeader)));
}

} // namespace held
