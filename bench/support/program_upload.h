// An upload into the program's LAN API, as the phone sends it: init, the chunks in order on one keep-alive
// connection, complete.
#pragma once

#include "http_connection.h"

#include <cstddef>
#include <string>

namespace bench {

// The chunk size of the phone's uploads.
inline constexpr std::size_t kChunkSize = 5'242'880;
// The account the benchmarks pair the program with.
inline constexpr char kBenchUid[] = "bench-user";

// The text value of a top-level key of a JSON answer; throws when it is missing.
std::string jsonText(const std::string &json, const std::string &name);

// Sends `chunks` copies of data as one upload of fileName; from the calling thread's network namespace.
void uploadToProgram(const Endpoint &to, const std::string &fileName, int chunks, const std::string &data);

}  // namespace bench
