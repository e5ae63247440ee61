#include "tools/vzctl/http_service.h"

#include <microhttpd.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/number_parse.h"
#include "tools/vzctl/crate_json.h"
#include "tools/vzctl/gzip_encoder.h"
#include "tools/vzctl/metrics_exposition.h"

namespace vz::ctl {
namespace {

using Steady = std::chrono::steady_clock;

const char* const kJson = "application/json";

// What a request gets back, before it becomes an MHD response.
struct Reply {
    unsigned status = 200;
    std::string body;
    const char* contentType = kJson;
    std::string allow;  // the Allow header of a 405
    bool gzip = false;
};

Reply jsonReply(unsigned status, const nlohmann::json& body) {
    return {status, body.dump(2) + "\n", kJson, {}, false};
}

Reply errorReply(unsigned status, const std::string& error) {
    return jsonReply(status, {{"error", error}});
}

// Compares in a time that does not depend on where the texts differ.
bool sameSecret(std::string_view given, const std::string& expected) {
    if (expected.empty()) return false;
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>((i < given.size() ? given[i] : 0) ^ expected[i]);
    return difference == 0;
}

// "Bearer <token>" with the scheme in any case (HTTP's auth schemes are case-insensitive).
bool carriesToken(const char* authorization, const std::string& token) {
    if (!authorization) return false;
    std::string_view a(authorization);
    constexpr std::string_view kScheme = "bearer";
    if (a.size() <= kScheme.size() || a[kScheme.size()] != ' ') return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != kScheme[i]) return false;
    a.remove_prefix(kScheme.size());
    while (!a.empty() && a.front() == ' ') a.remove_prefix(1);
    return sameSecret(a, token);
}

const char* header(MHD_Connection* c, const char* name) {
    return MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
}

const char* argument(MHD_Connection* c, const char* name) {
    return MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, name);
}

struct Route {
    std::regex pattern;
    const char* method;  // "GET" or "POST"
    bool control;        // changes the crate: needs --allow-control and the token
    // The vzctl command line for a match (empty for the routes answered from the snapshot).
    std::vector<std::string> (*words)(const std::smatch& m, MHD_Connection* c, const std::string& body);
};

std::vector<std::string> noWords(const std::smatch&, MHD_Connection*, const std::string&) {
    return {};
}

const std::vector<Route>& routes() {
    static const std::vector<Route> table = {
        {std::regex("/metrics"), "GET", false, noWords},
        {std::regex("/api/v1/crates"), "GET", false, noWords},
        {std::regex("/api/v1/status"), "GET", false, noWords},
        {std::regex("/api/v1/channels/([^/]+)"), "GET", false,
         [](const std::smatch& m, MHD_Connection* c, const std::string&) {
             std::vector<std::string> w = {"get", m[1]};
             if (const char* key = argument(c, "key")) w.push_back(key);
             return w;
         }},
        {std::regex("/api/v1/channels/([^/]+)/(on|off)"), "POST", true,
         [](const std::smatch& m, MHD_Connection*, const std::string&) {
             return std::vector<std::string>{m[2], m[1]};
         }},
        {std::regex("/api/v1/channels/([^/]+)/parameters/([^/]+)"), "POST", true,
         [](const std::smatch& m, MHD_Connection*, const std::string& body) {
             return std::vector<std::string>{"set", m[1], m[2], body};
         }},
        {std::regex("/api/v1/all/(on|off)"), "POST", true,
         [](const std::smatch& m, MHD_Connection*, const std::string&) {
             return std::vector<std::string>{"all", m[1]};
         }},
        {std::regex("/api/v1/group/([^/]+)/(on|off)"), "POST", true,
         [](const std::smatch& m, MHD_Connection*, const std::string&) {
             return std::vector<std::string>{"group", m[1], m[2]};
         }},
        {std::regex("/api/v1/inhibit/(on|off)"), "POST", true,
         [](const std::smatch& m, MHD_Connection*, const std::string&) {
             return std::vector<std::string>{"inhibit", m[1]};
         }},
    };
    return table;
}

// A request whose command runs on the crate's thread: the crate's thread leaves the result here and
// wakes the serving thread, which alone resumes the connection (every libmicrohttpd call stays on
// that thread).
struct WaitingRequest {
    MHD_Connection* connection = nullptr;
    CrateService* crate = nullptr;
    std::shared_ptr<CrateService::QueuedCommand> command;
    bool text = false;
    bool control = false;
    bool resumed = false;  // serving thread only
    // Under Mailbox::mutex:
    std::optional<CommandResult> result;
    const char* failure = nullptr;  // set instead of a result: why the request got no answer in time
};

// Finished commands, handed from the crate's thread to the serving thread.
struct Mailbox {
    Mailbox() : wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Mailbox() {
        if (wake >= 0) close(wake);
    }
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;
    void signal() const {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wake, &one, sizeof one);
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<WaitingRequest>> done;
    const int wake;
};

// One request in the making (libmicrohttpd's per-request pointer).
struct RequestState {
    std::string path;
    std::string routePath;  // the path within the crate addressed: /api/v1/crates/SERIAL/x is /api/v1/x
    CrateService* crate = nullptr;  // the crate it addresses; none for /metrics and /api/v1/crates
    std::smatch match;
    const Route* route = nullptr;
    std::string body;
    std::shared_ptr<WaitingRequest> waiting;
};

// One connection, for the bound on the time its request may take.
struct ConnectionState {
    int fd = -1;
    Steady::time_point deadline = Steady::time_point::max();
    std::shared_ptr<WaitingRequest> waiting;  // while it waits for the crate's thread
};

}  // namespace

struct HttpService::Impl {
    Impl(std::vector<CrateService*> c, HttpServiceOptions o) : crates(std::move(c)), options(std::move(o)) {}

    std::vector<CrateService*> crates;
    HttpServiceOptions options;
    MHD_Daemon* daemon = nullptr;
    int listenFd = -1;
    int port = 0;
    std::thread thread;
    clockid_t threadClock{};
    std::atomic<bool> stopping{false};
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    // Serving thread only:
    std::unordered_map<MHD_Connection*, ConnectionState> connections;
    GzipEncoder gzip;

    bool bind(std::string& error);
    void loop();
    void resumeFinished();
    void enforceDeadlines();
    void resume(WaitingRequest& w, const char* failure);
    Steady::time_point nextDeadline() const;
    void setDeadline(MHD_Connection* c, Steady::time_point t) {
        const auto it = connections.find(c);
        if (it != connections.end()) it->second.deadline = t;
    }

    MHD_Result handle(MHD_Connection* c, const char* url, const char* method, const char* data,
                      std::size_t* size, void** context);
    std::optional<Reply> refuseEarly(MHD_Connection* c, RequestState& r, std::string_view method);
    std::optional<Reply> chooseCrate(RequestState& r);
    CrateService* crateBySerial(const std::string& serial) const;
    std::optional<Reply> answer(MHD_Connection* c, RequestState& r);
    Reply commandReply(const WaitingRequest& w);
    MHD_Result send(MHD_Connection* c, Reply reply);

    static MHD_Result onRequest(void* self, MHD_Connection* c, const char* url, const char* method,
                                const char*, const char* data, std::size_t* size, void** context) {
        return static_cast<Impl*>(self)->handle(c, url, method, data, size, context);
    }
    static void onCompleted(void* self, MHD_Connection* c, void** context, MHD_RequestTerminationCode) {
        std::unique_ptr<RequestState> done(static_cast<RequestState*>(*context));
        *context = nullptr;
        // The next request on a kept-alive connection has its own time to arrive.
        static_cast<Impl*>(self)->setDeadline(c, Steady::now() + std::chrono::seconds(kRequestSeconds));
    }
    static void onConnection(void* self, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
        Impl& impl = *static_cast<Impl*>(self);
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            impl.connections.erase(c);
            return;
        }
        const MHD_ConnectionInfo* fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
        impl.connections[c] = {fd ? fd->connect_fd : -1,
                               Steady::now() + std::chrono::seconds(kRequestSeconds), nullptr};
    }
};

HttpService::HttpService(std::vector<CrateService*> crates, HttpServiceOptions options)
    : impl_(std::make_unique<Impl>(std::move(crates), std::move(options))) {}

HttpService::~HttpService() {
    stop();
    if (impl_->listenFd >= 0 && !impl_->daemon) close(impl_->listenFd);
}

int HttpService::port() const {
    return impl_->port;
}

double HttpService::serverCpuSeconds() const {
    timespec t{};
    if (!impl_->thread.joinable() || clock_gettime(impl_->threadClock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Binds the socket ourselves: only SO_REUSEADDR (a restart finds its port free at once), never
// SO_REUSEPORT, with which a second service on the same port would bind too and the kernel would
// share the requests between two crates.
bool HttpService::Impl::bind(std::string& error) {
    const std::string where = options.host + ":" + (options.port ? std::to_string(options.port) : "any port");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(options.host.c_str(), std::to_string(options.port).c_str(), &hints, &found) != 0 ||
        !found) {
        error = "cannot listen on " + where + " (no such address)";
        return false;
    }
    for (addrinfo* a = found; a && listenFd < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 128) == 0) {
            sockaddr_storage bound{};
            socklen_t length = sizeof bound;
            getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
            port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                     : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
            listenFd = fd;
        } else {
            close(fd);
        }
    }
    freeaddrinfo(found);
    if (listenFd < 0) {
        error = "cannot listen on " + where + (options.port ? " (address in use or not available)" : "");
        return false;
    }
    return true;
}

bool HttpService::start(std::string& error) {
    Impl& s = *impl_;
    if (s.mailbox->wake < 0) {
        error = std::string("cannot start the HTTP service: ") + std::strerror(errno);
        return false;
    }
    if (!s.bind(error)) return false;
    // No internal thread: the serving thread below runs libmicrohttpd's epoll set, the hand-over from
    // the crate's thread and the request deadlines from one poll, so no callback ever needs a lock
    // against another.
    s.daemon = MHD_start_daemon(
        MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &Impl::onRequest, &s,
        MHD_OPTION_LISTEN_SOCKET, s.listenFd, MHD_OPTION_CONNECTION_LIMIT, kMaxConnections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxConnectionsPerAddress, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(kRequestSeconds),
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::onCompleted, &s, MHD_OPTION_NOTIFY_CONNECTION,
        &Impl::onConnection, &s, MHD_OPTION_END);
    if (!s.daemon) {
        error = "cannot start the HTTP service on " + s.options.host + ":" + std::to_string(s.port);
        return false;
    }
    s.thread = std::thread([&s] { s.loop(); });
    pthread_getcpuclockid(s.thread.native_handle(), &s.threadClock);
    return true;
}

void HttpService::stop() {
    Impl& s = *impl_;
    if (!s.thread.joinable()) return;
    s.stopping = true;
    s.mailbox->signal();
    s.thread.join();
    MHD_stop_daemon(s.daemon);  // closes the connections and the listening socket
    s.daemon = nullptr;
    s.listenFd = -1;
}

void HttpService::Impl::loop() {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD);
    pollfd fds[2] = {{info ? info->epoll_fd : -1, POLLIN, 0}, {mailbox->wake, POLLIN, 0}};
    while (!stopping) {
        // Sleep until something happens or the first deadline: an idle connection wakes nobody.
        int timeoutMs = -1;
        MHD_UNSIGNED_LONG_LONG mhdMs = 0;
        if (MHD_get_timeout(daemon, &mhdMs) == MHD_YES)
            timeoutMs = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(mhdMs, INT_MAX));
        const Steady::time_point next = nextDeadline();
        if (next != Steady::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Steady::now()).count();
            const int ms = static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
            timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
        }
        poll(fds, 2, timeoutMs);
        if (fds[1].revents) {
            uint64_t count;
            [[maybe_unused]] const ssize_t n = read(mailbox->wake, &count, sizeof count);
        }
        resumeFinished();
        MHD_run(daemon);
        enforceDeadlines();
    }
    // Every request still waiting for the crate gets its answer, so no connection stays suspended.
    for (auto& [c, state] : connections)
        if (state.waiting) resume(*state.waiting, "the service is stopping");
    MHD_run(daemon);
}

Steady::time_point HttpService::Impl::nextDeadline() const {
    Steady::time_point next = Steady::time_point::max();
    for (const auto& [c, state] : connections) next = std::min(next, state.deadline);
    return next;
}

void HttpService::Impl::resume(WaitingRequest& w, const char* failure) {
    if (w.resumed) return;
    if (failure) {
        CrateService::withdrawCommand(*w.command);
        std::lock_guard lock(mailbox->mutex);
        if (!w.result) w.failure = failure;
    }
    w.resumed = true;
    setDeadline(w.connection, Steady::now() + std::chrono::seconds(kRequestSeconds));
    if (const auto it = connections.find(w.connection); it != connections.end()) it->second.waiting = nullptr;
    MHD_resume_connection(w.connection);
}

void HttpService::Impl::resumeFinished() {
    std::vector<std::shared_ptr<WaitingRequest>> done;
    {
        std::lock_guard lock(mailbox->mutex);
        done.swap(mailbox->done);
    }
    for (auto& w : done) resume(*w, nullptr);
}

// A connection past its deadline is shut down; libmicrohttpd then sees it closed and drops it. A
// request past its wait for the crate's thread is answered with 503.
void HttpService::Impl::enforceDeadlines() {
    const Steady::time_point now = Steady::now();
    std::vector<std::shared_ptr<WaitingRequest>> late;
    for (auto& [c, state] : connections) {
        if (state.deadline > now) continue;
        if (state.waiting) {
            late.push_back(state.waiting);
            continue;
        }
        state.deadline = Steady::time_point::max();
        if (state.fd >= 0) shutdown(state.fd, SHUT_RDWR);
    }
    for (auto& w : late) resume(*w, "the crate's thread did not take the request in time; try again");
}

MHD_Result HttpService::Impl::send(MHD_Connection* c, Reply reply) {
    auto body = std::make_unique<std::string>(std::move(reply.body));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void* text) { delete static_cast<std::string*>(text); }, body.get());
    if (!response) return MHD_NO;
    body.release();  // the response owns it now
    MHD_add_response_header(response, "Content-Type", reply.contentType);
    if (!reply.allow.empty()) MHD_add_response_header(response, "Allow", reply.allow.c_str());
    if (reply.gzip) MHD_add_response_header(response, "Content-Encoding", "gzip");
    if (reply.contentType == std::string_view(kMetricsContentType))
        MHD_add_response_header(response, "Vary", "Accept-Encoding");
    const MHD_Result queued = MHD_queue_response(c, reply.status, response);
    MHD_destroy_response(response);
    setDeadline(c, Steady::now() + std::chrono::seconds(kRequestSeconds));  // time to take the answer
    return queued;
}

// What is decided from the request line and the headers alone, before any body is read: a body
// too large for its Content-Length, an unknown path or method, control without the flag or the
// token. A refused request's body is never read.
std::optional<Reply> HttpService::Impl::refuseEarly(MHD_Connection* c, RequestState& r,
                                                    std::string_view method) {
    const char* length = header(c, "Content-Length");
    const char* encoding = header(c, "Transfer-Encoding");
    if (length) {
        std::string why;
        const auto n = parseInteger(length, 0, INT64_MAX, why);
        if (n && static_cast<uint64_t>(*n) > kMaxRequestBody)
            return errorReply(413, "the request body is too large (at most 4096 bytes)");
    }
    if (std::optional<Reply> noCrate = chooseCrate(r)) return noCrate;
    std::string allowed;
    for (const Route& route : routes()) {
        if (!std::regex_match(r.routePath, r.match, route.pattern)) continue;
        if (method != route.method) {
            allowed = route.method;
            continue;
        }
        r.route = &route;
        break;
    }
    if (!r.route) {
        if (!allowed.empty()) {
            Reply reply =
                errorReply(405, "method " + std::string(method) + " is not allowed here; use " + allowed);
            reply.allow = allowed;
            return reply;
        }
        return errorReply(404, "no such resource: " + r.path);
    }
    const bool crateWide = r.routePath == "/metrics" || r.routePath == "/api/v1/crates";
    if (crateWide && r.routePath != r.path) return errorReply(404, "no such resource: " + r.path);
    if (!crateWide && !r.crate)
        return errorReply(404, "this service serves " + std::to_string(crates.size()) +
                                   " crates: address one as /api/v1/crates/SERIAL" + r.path.substr(7) +
                                   " (GET /api/v1/crates lists them)");
    if (method == "POST" && !length && !encoding)
        return errorReply(400,
                          "bad request: a POST carries a body, if only an empty one (Content-Length: 0)");
    if (r.route->control) {
        if (!options.allowControl)
            return errorReply(403, "control is off: the service was started without --allow-control");
        if (!carriesToken(header(c, "Authorization"), options.token))
            return errorReply(403, "a control request needs the service's bearer token");
    }
    return std::nullopt;
}

CrateService* HttpService::Impl::crateBySerial(const std::string& serial) const {
    for (CrateService* crate : crates)
        if (crate->snapshot()->serial == serial) return crate;
    return nullptr;
}

// /api/v1/crates/SERIAL/... addresses one crate by its bridge's serial number; the other paths the
// service's only crate, if it serves one.
std::optional<Reply> HttpService::Impl::chooseCrate(RequestState& r) {
    static constexpr std::string_view kCrates = "/api/v1/crates/";
    const std::string_view path(r.path);
    if (path.substr(0, kCrates.size()) != kCrates) {
        r.routePath = r.path;
        if (crates.size() == 1) r.crate = crates.front();
        return std::nullopt;
    }
    const std::string_view rest = path.substr(kCrates.size());
    const std::size_t slash = rest.find('/');
    const std::string serial(rest.substr(0, slash));
    r.crate = crateBySerial(serial);
    if (!r.crate || slash == std::string_view::npos || slash + 1 == rest.size())
        return errorReply(404, r.crate ? "no such resource: " + r.path
                                       : "no crate " + serial + " here (GET /api/v1/crates lists them)");
    r.routePath = "/api/v1/" + std::string(rest.substr(slash + 1));
    return std::nullopt;
}

// The answer of a request that has arrived in full; nothing when it waits for the crate's thread.
std::optional<Reply> HttpService::Impl::answer(MHD_Connection* c, RequestState& r) {
    std::vector<std::string> words = r.route->words(r.match, c, r.body);
    if (words.empty() && r.routePath == "/metrics") {
        std::vector<std::shared_ptr<const CrateSnapshot>> held;
        std::vector<const CrateSnapshot*> snapshots;
        for (CrateService* crate : crates) snapshots.push_back(held.emplace_back(crate->snapshot()).get());
        Reply reply{200, metricsText(snapshots, clock().nowUs()), kMetricsContentType, {}, false};
        const char* accepted = header(c, "Accept-Encoding");
        if (accepted && acceptsGzip(accepted)) reply.gzip = gzip.compress(reply.body, reply.body);
        return reply;
    }
    if (words.empty() && r.routePath == "/api/v1/crates") {
        nlohmann::json list = nlohmann::json::array();
        for (CrateService* crate : crates) list.push_back(crateJson(*crate->snapshot()));
        return jsonReply(200, {{"crates", list}});
    }
    const char* format = argument(c, "format");
    const bool text = format && std::string_view(format) == "text";
    if (words.empty() && !text) {
        const auto snapshot = r.crate->snapshot();
        return jsonReply(200, statusJson(snapshot->channels, snapshot->title));
    }
    if (words.empty()) words = {"status"};
    auto w = std::make_shared<WaitingRequest>();
    w->connection = c;
    w->crate = r.crate;
    w->text = text;
    w->control = r.route->control;
    // The command holds the request only weakly: the request holds the command.
    w->command = r.crate->submitCommand(std::move(words), !text,
                                        [weak = std::weak_ptr(w), mailbox = mailbox](CommandResult result) {
                                            const auto waiting = weak.lock();
                                            if (!waiting) return;
                                            {
                                                std::lock_guard lock(mailbox->mutex);
                                                waiting->result = std::move(result);
                                                mailbox->done.push_back(waiting);
                                            }
                                            mailbox->signal();
                                        });
    if (!w->command) return errorReply(503, "the crate's thread did not take the request in time; try again");
    r.waiting = w;
    if (const auto it = connections.find(c); it != connections.end()) {
        it->second.waiting = w;
        it->second.deadline = Steady::now() + kCommandWait;
    }
    MHD_suspend_connection(c);
    return std::nullopt;
}

Reply HttpService::Impl::commandReply(const WaitingRequest& w) {
    std::optional<CommandResult> result;
    const char* failure;
    {
        std::lock_guard lock(mailbox->mutex);
        result = w.result;
        failure = w.failure;
    }
    if (!result) return errorReply(503, failure ? failure : "the service is stopping");
    if (result->status != 0) {
        const unsigned code = result->status == 2 ? 400 : w.crate->snapshot()->up ? 409 : 503;
        return jsonReply(code, {{"error", result->error}, {"status", result->status}});
    }
    if (w.control) return jsonReply(200, {{"status", 0}, {"output", result->out}});
    return {200, result->out, w.text ? "text/plain; charset=utf-8" : kJson, {}, false};
}

MHD_Result HttpService::Impl::handle(MHD_Connection* c, const char* url, const char* methodText,
                                     const char* data, std::size_t* size, void** context) {
    auto* r = static_cast<RequestState*>(*context);
    if (!r) {
        // The request line and the headers are in; the body, if any, comes in the next calls.
        auto fresh = std::make_unique<RequestState>();
        fresh->path = url;
        std::string_view method(methodText);
        if (method == "HEAD") method = "GET";
        std::optional<Reply> refused = refuseEarly(c, *fresh, method);
        r = fresh.release();
        *context = r;
        if (refused) return send(c, std::move(*refused));
        return MHD_YES;
    }
    if (r->waiting) return send(c, commandReply(*r->waiting));
    if (*size > 0) {
        // Chunked or not, the body is taken only up to the limit; past it the request is refused
        // and the connection closed without reading the rest.
        if (r->body.size() + *size > kMaxRequestBody) {
            *size = 0;
            return send(c, errorReply(413, "the request body is too large (at most 4096 bytes)"));
        }
        r->body.append(data, *size);
        *size = 0;
        return MHD_YES;
    }
    std::optional<Reply> reply = answer(c, *r);
    return reply ? send(c, std::move(*reply)) : MHD_YES;
}

}  // namespace vz::ctl
