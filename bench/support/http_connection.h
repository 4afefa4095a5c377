// One keep-alive HTTP/1.1 connection, made by the thread that constructs it (and so in that thread's network
// namespace).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bench {

// Every failure in these helpers surfaces as a std::runtime_error through this, which
// acceptsConnections relies on to catch them.
[[noreturn]] inline void fail(const std::string &what) { throw std::runtime_error(what); }

// The address must be dotted IPv4 text for inet_pton; the port has to be set by the caller, since
// 0 is not a listening port.
struct Endpoint {
    std::string address = "127.0.0.1";
    int port = 0;
};

// A connected TCP socket to the endpoint; throws when it cannot connect.
inline int connectTo(const Endpoint &to)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(to.port));
    ::inet_pton(AF_INET, to.address.c_str(), &addr.sin_addr);
    // A failed socket() and a failed connect() share this branch, so errno is saved before close()
    // can change it, and the descriptor is closed before throwing.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        fail("connect to " + to.address + ":" + std::to_string(to.port) + ": " + std::strerror(error));
    }
    return fd;
}

inline void sendAll(int fd, const char *data, std::size_t size)
{
    while (size) {
        // MSG_NOSIGNAL turns a peer that has closed into an EPIPE error and an exception instead
        // of a SIGPIPE that would end the process; short sends are resumed from where they
        // stopped.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            fail(std::string("send: ") + std::strerror(errno));
        data += n;
        size -= std::size_t(n);
    }
}

class Connection {
public:
    // TCP_NODELAY turns off Nagle's delay, so the small head and a following body are sent at once
    // rather than held back for an acknowledgement.
    explicit Connection(const Endpoint &to) : _fd(connectTo(to)), _host(to.address)
    {
        int one = 1;
        ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Connection() { ::close(_fd); }
    // Each Connection owns its descriptor and closes it in the destructor, so a copy would close
    // it twice.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    struct Answer {
        int status = 0;
        std::string body;
    };

    // The connection is kept alive, so requests are strictly one at a time and each answer is read
    // before the next request. Content-Length is always sent, 0 for an empty body.
    Answer request(const std::string &method, const std::string &path, const char *body, std::size_t bodySize,
                   const std::string &contentType = {})
    {
        std::string head = method + " " + path + " HTTP/1.1\r\nHost: " + _host
                           + "\r\nContent-Length: " + std::to_string(bodySize) + "\r\n";
        if (!contentType.empty())
            head += "Content-Type: " + contentType + "\r\n";
        head += "\r\n";
        sendAll(_fd, head.data(), head.size());
        if (bodySize)
            sendAll(_fd, body, bodySize);
        return readAnswer();
    }

private:
    // Bytes past the answer stay in _buffer for the next one. The head is lower-cased, so header
    // names match in any case. The status is read after the first space: "http/1.1 200 ok" gives
    // 200. The 17 skips "\r\ncontent-length:", and the leading "\r\n" keeps the match off the
    // status line. Without that header the body is empty.
    Answer readAnswer()
    {
        std::size_t headerEnd;
        while ((headerEnd = _buffer.find("\r\n\r\n")) == std::string::npos)
            fill();
        std::string head = _buffer.substr(0, headerEnd);
        _buffer.erase(0, headerEnd + 4);
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
        Answer answer;
        answer.status = std::atoi(head.c_str() + head.find(' ') + 1);
        std::size_t length = 0;
        if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::stoul(head.substr(at + 17));
        while (_buffer.size() < length)
            fill();
        answer.body = _buffer.substr(0, length);
        _buffer.erase(0, length);
        return answer;
    }

    // A recv of 0 or an error throws, so a server that closes in the middle of an answer ends
    // request() with an exception rather than a short body.
    void fill()
    {
        char chunk[16384];
        const ssize_t n = ::recv(_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            fail("connection closed by the server");
        _buffer.append(chunk, std::size_t(n));
    }

    int _fd;
    std::string _host;
    // This holds received bytes not yet consumed, which can include the start of a later answer.
    std::string _buffer;
};

// Whether a server takes connections at `at` now.
inline bool acceptsConnections(const Endpoint &at)
{
    // The probe connects in its constructor and closes in its destructor at once; no request is
    // sent.
    try {
        Connection probe(at);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace bench
