#pragma once

// The local addresses the ICE agent is told to gather on.

#include <string>
#include <vector>

namespace rtc {

// The addresses the ICE agent gathers on: every address of an interface that
// is up, loopback included. The agent leaves loopback out of its own choice,
// so a peer on this machine (the simulated robot of the local stand-ins)
// could never be reached, and a machine or namespace with nothing but
// loopback would gather nothing and never finish. IPv6 link-local addresses
// need a scope the candidate cannot carry and are left out.
std::vector<std::string> local_addresses();

} // namespace rtc
