// The phone under attack: one thread pings every 100 ms on a keep-alive connection, another uploads 20 MiB
// files one after the other (init, four chunks sent in parallel on connections of their own, complete); a
// chunk refused for want of the server's memory is sent again after a short wait. Each counts what was asked and what answered.
// As an HTTP client does, a request whose connection ended before any answer came is sent once more on a
// new connection; those are counted apart.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace lan_attack {

struct PhoneFigures {
    long pingsSent = 0;
    long pingsAnswered = 0;
    long uploadsStarted = 0;
    long uploadsAnswered = 0;  // every request of the upload answered 200
    long requestsResent = 0;   // sent again after their connection ended before any answer
    long busyRetries = 0;      // chunks sent again after 503 "Server busy, try again"
};

class Phone {
public:
    static constexpr int kPingIntervalMs = 100;
    static constexpr int kChunksPerUpload = 4;  // 20 MiB

    Phone(std::string address, int port, std::string uid);
    ~Phone();

    void start();
    // Ends both threads once their current request is answered or has failed; gives the figures.
    PhoneFigures stop();

private:
    void ping();
    void upload();

    const std::string _address;
    const int _port;
    const std::string _uid;
    std::atomic<bool> _stopping{false};
    std::atomic<long> _pingsSent{0}, _pingsAnswered{0}, _uploadsStarted{0}, _uploadsAnswered{0},
        _requestsResent{0}, _busyRetries{0};
    std::thread _pinger;
    std::thread _uploader;
};

}  // namespace lan_attack
