// The phone's keep-alive as the window benchmarks play it: GET /ping to the program every 10 ms.
#pragma once

#include "http_connection.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// Pings `to` from a thread of its own while it lives, noting each answer's latency in milliseconds.
class Pinger {
public:
    static constexpr std::chrono::milliseconds kInterval{10};

    explicit Pinger(const Endpoint &to)
        : _thread([this, to] {
              try {
                  Connection c(to);
                  while (_running) {
                      const auto sent = std::chrono::steady_clock::now();
                      if (c.request("GET", "/ping", nullptr, 0).status != 200)
                          fail("GET /ping failed");
                      const double ms =
                          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
                      {
                          std::lock_guard lock(_mutex);
                          _latencies.push_back(ms);
                      }
                      std::this_thread::sleep_for(kInterval);
                  }
              } catch (const std::exception &e) {
                  std::lock_guard lock(_mutex);
                  _error = e.what();
              }
          })
    {
    }
    // Only ends the thread: a failed ping is reported by stop(), not while another error unwinds.
    ~Pinger() { end(); }
    Pinger(const Pinger &) = delete;
    Pinger &operator=(const Pinger &) = delete;

    // Ends the pings; the latencies, or throws when a ping failed.
    std::vector<double> stop()
    {
        end();
        if (!_error.empty())
            fail(_error);
        return _latencies;
    }

private:
    void end()
    {
        _running = false;
        if (_thread.joinable())
            _thread.join();
    }

    std::atomic<bool> _running{true};
    std::mutex _mutex;
    std::vector<double> _latencies;
    std::string _error;
    std::thread _thread;
};

}  // namespace bench
