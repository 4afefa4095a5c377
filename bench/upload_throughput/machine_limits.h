// What the machine itself manages, measured beside the servers: direct writes into a file system and one TCP
// stream.
#pragma once

#include "http_connection.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace bench {

// MiB/s of fio writing totalMiB into a new file in folder in blocks of blockMiB, then one fsync: past the page
// cache with `depth` writes in flight (libaio), or through the page cache (depth 0) as one writer does.
double fileWriteMiBps(const std::filesystem::path &folder, int blockMiB, int depth, int totalMiB);

// MiB/s of one TCP stream of totalBytes from a client thread (in the network namespace of clientNamespaceFd
// when that is not -1) to a sink listening on sinkAddress in ours.
double tcpStreamMiBps(const std::string &sinkAddress, std::size_t totalBytes, const std::string &data,
                      int clientNamespaceFd = -1);

// Moves the calling thread into the network namespace of fd (-1: stays).
void joinNetworkNamespace(int fd);

}  // namespace bench
