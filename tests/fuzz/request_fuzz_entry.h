#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzing {

// Plays the bytes as what one client sends on one connection of the LAN server: the first byte picks the
// size of the pieces in which the rest arrives (0: all at once), the rest goes through the server's
// request parser, request after request as the connection reads them, under the body rules of the LAN
// API's route table, and each whole request through that table bound to handlers that read the JSON body,
// its members and the path parameters as the service's handlers do. Throws nothing; whatever goes wrong in there is a finding.
void serveOneConnection(const std::uint8_t *data, std::size_t size);

}  // namespace fuzzing
