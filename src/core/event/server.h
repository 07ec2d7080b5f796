#pragma once

#include <cstdint>
#include <string_view>

namespace kel::event {

/// Runs on the server's thread with the masks of the types that have reported, and of those among them that are done.
using Receiver = void (*)(uint32_t events, uint32_t done, void* context);

/// False when the table is full.
bool KEL_eventRegReceiver(Receiver receiver, void* context);
/// Returns once the receiver neither runs nor will run. The caller must hold no lock that a receiver takes.
void unregisterReceiver(const void* context);

/// True when the whole text is on its way to the server.
bool sendText(std::string_view text);

} // namespace kel::event
