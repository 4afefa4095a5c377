// The field's case: a client network namespace joined to ours by a veth pair whose two directions are each
// shaped to a rate with tc's token bucket filter. Nothing routes beyond the pair.
#pragma once

#include <string>

namespace bench {

class ShapedLink {
public:
    // rate in tc's words, e.g. "1gbit".
    explicit ShapedLink(const std::string &rate);
    ~ShapedLink();
    ShapedLink(const ShapedLink &) = delete;
    ShapedLink &operator=(const ShapedLink &) = delete;

    // Our end of the pair; servers listening on any address answer there.
    static constexpr char kServerAddress[] = "10.213.0.1";
    // For setns() from a client thread.
    int clientNamespaceFd() const { return _namespaceFd; }

private:
    std::string _namespace;
    std::string _ourEnd;
    int _namespaceFd = -1;
};

}  // namespace bench
