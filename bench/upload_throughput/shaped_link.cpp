/*
 * Builds a veth pair between our network namespace and a new one named after this process, with
 * one address for each end, and shapes each end's outgoing traffic with a token bucket filter, so
 * both directions are limited. The pid in every name keeps concurrent runs apart. If any step
 * fails, the namespace is deleted and the error rethrown. The destructor deletes it as well.
 */
#include "shaped_link.h"

#include "http_connection.h"
#include "processes.h"

#include <fcntl.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr char kClientAddress[] = "10.213.0.2";
// A /30 holds exactly two host addresses: ours ends in .1 and the client's in .2.
constexpr char kPrefix[] = "/30";
// Large enough for a whole GSO packet (64 KiB): smaller buckets make the filter cut them up or drop them.
constexpr char kBurst[] = "256kb";
// How long a packet may wait in the filter's queue before tbf drops it.
constexpr char kQueueLatency[] = "20ms";

// Builds "tc [-n ns] qdisc add dev DEVICE root tbf rate RATE burst … latency …". Only the egress
// of that device is shaped.
void shape(const std::vector<std::string> &prefix, const std::string &device, const std::string &rate)
{
    std::vector<std::string> command = prefix;
    for (const char *word : {"qdisc", "add", "dev"})
        command.push_back(word);
    command.push_back(device);
    for (const std::string &word : {std::string("root"), std::string("tbf"), std::string("rate"), rate,
                                    std::string("burst"), std::string(kBurst), std::string("latency"),
                                    std::string(kQueueLatency)})
        command.push_back(word);
    run(command);
}

}  // namespace

ShapedLink::ShapedLink(const std::string &rate)
{
    const std::string id = std::to_string(::getpid());
    _namespace = "qbench-" + id;
    _ourEnd = "qbs" + id;
    const std::string clientEnd = "qbc" + id;
    // The namespace is made first, so the catch below has something to delete.
    run({"ip", "netns", "add", _namespace});
    try {
        // The peer end is created directly inside the client's namespace.
        run({"ip", "link", "add", _ourEnd, "type", "veth", "peer", "name", clientEnd, "netns", _namespace});
        run({"ip", "addr", "add", std::string(kServerAddress) + kPrefix, "dev", _ourEnd});
        run({"ip", "link", "set", _ourEnd, "up"});
        run({"ip", "-n", _namespace, "addr", "add", std::string(kClientAddress) + kPrefix, "dev", clientEnd});
        run({"ip", "-n", _namespace, "link", "set", clientEnd, "up"});
        run({"ip", "-n", _namespace, "link", "set", "lo", "up"});
        shape({"tc"}, _ourEnd, rate);
        shape({"tc", "-n", _namespace}, clientEnd, rate);
        // ip netns add leaves a file under /run/netns. Its descriptor is what setns takes.
        _namespaceFd = ::open(("/run/netns/" + _namespace).c_str(), O_RDONLY | O_CLOEXEC);
        if (_namespaceFd < 0)
            fail("cannot open the client's network namespace");
    } catch (...) {
        // The pair goes with the namespace.
        waitFor(spawn({"ip", "netns", "delete", _namespace}));
        throw;
    }
}

ShapedLink::~ShapedLink()
{
    ::close(_namespaceFd);
    // Deleting the namespace also removes the peer end, which takes our end of the pair with it.
    waitFor(spawn({"ip", "netns", "delete", _namespace}));
}

}  // namespace bench
