#include "shaped_link.h"

#include "http_connection.h"
#include "processes.h"

#include <fcntl.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr char kClientAddress[] = "10.213.0.2";
constexpr char kPrefix[] = "/30";
// Large enough for a whole GSO packet (64 KiB): smaller buckets make the filter cut them up or drop them.
constexpr char kBurst[] = "256kb";
constexpr char kQueueLatency[] = "20ms";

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
    m_namespace = "qbench-" + id;
    m_ourEnd = "qbs" + id;
    const std::string clientEnd = "qbc" + id;
    run({"ip", "netns", "add", m_namespace});
    try {
        run({"ip", "link", "add", m_ourEnd, "type", "veth", "peer", "name", clientEnd, "netns", m_namespace});
        run({"ip", "addr", "add", std::string(kServerAddress) + kPrefix, "dev", m_ourEnd});
        run({"ip", "link", "set", m_ourEnd, "up"});
        run({"ip", "-n", m_namespace, "addr", "add", std::string(kClientAddress) + kPrefix, "dev", clientEnd});
        run({"ip", "-n", m_namespace, "link", "set", clientEnd, "up"});
        run({"ip", "-n", m_namespace, "link", "set", "lo", "up"});
        shape({"tc"}, m_ourEnd, rate);
        shape({"tc", "-n", m_namespace}, clientEnd, rate);
        m_namespaceFd = ::open(("/run/netns/" + m_namespace).c_str(), O_RDONLY | O_CLOEXEC);
        if (m_namespaceFd < 0)
            fail("cannot open the client's network namespace");
    } catch (...) {
        // The pair goes with the namespace.
        waitFor(spawn({"ip", "netns", "delete", m_namespace}));
        throw;
    }
}

ShapedLink::~ShapedLink()
{
    ::close(m_namespaceFd);
    waitFor(spawn({"ip", "netns", "delete", m_namespace}));
}

}  // namespace bench
