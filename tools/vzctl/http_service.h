#pragma once
// The HTTP face of `vzctl serve`: /metrics for Prometheus with every crate it serves, /api/v1/crates
// and /api/v1/crates/SERIAL/... with the JSON of the vzctl commands on one crate (/api/v1/... when it
// serves one), and control requests when they were allowed. One event-driven thread (libmicrohttpd on
// epoll) serves every connection, so a slow or silent client holds no thread and cannot starve the
// others; what a client can take is bounded: connections in all and per address, each connection's
// memory (request line, headers and body together), the time a request has to arrive and the body.
// Handlers read the crate's latest snapshot or hand a command to the crate's thread and answer when
// it is done; they never touch the link and never wait.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tools/vzctl/crate_service.h"

namespace vz::ctl {

struct HttpServiceOptions {
    std::string host = "127.0.0.1";
    int port = 9610;  // 0: any free port (see HttpService::port())
    bool allowControl = false;
    std::string token;  // the bearer token control requests must carry
};

// Limits of the service, the same for every client.
inline constexpr std::size_t kMaxRequestBody = 4096;
// Memory of one connection: its request line, headers and the part of a body being read.
inline constexpr std::size_t kConnectionMemory = 16 * 1024;
// A request has this long to arrive in full, counted from the connection's start or the end of the
// previous answer on it; and as long again to take its answer.
inline constexpr int kRequestSeconds = 10;
inline constexpr unsigned kMaxConnections = 256;
inline constexpr unsigned kMaxConnectionsPerAddress = 32;
// How long a request waits for the crate's thread to run its command.
inline constexpr std::chrono::seconds kCommandWait{30};

class HttpService {
  public:
    // Serves these crates, each addressed by its bridge's serial number.
    HttpService(std::vector<CrateService*> crates, HttpServiceOptions options);
    HttpService(CrateService& crate, HttpServiceOptions options)
        : HttpService(std::vector<CrateService*>{&crate}, std::move(options)) {}
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Binds and starts serving on a thread of its own; false with the reason otherwise.
    bool start(std::string& error);
    int port() const;
    // Stops accepting, answers the requests that wait for the crate, closes every connection and
    // joins the thread.
    void stop();

    // CPU time (s) the serving thread has used so far; for the benchmark.
    double serverCpuSeconds() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vz::ctl
