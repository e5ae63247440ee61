// vzctl serve against clients that try to hold it up: slow and silent connections, a body without
// end, a flood of header lines, all at once, while a scraper keeps being answered; gzip as
// Prometheus asks for it; the token file's and the start's rules.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/vzctl/serve_crates.h"
#include "tests/vzctl/vzctl_runner.h"

namespace vz::test {
namespace {

class VzctlServeHostileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("vzctl_serve_hostile_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string scenario(const std::string& serial, const std::string& faults = "") {
        return writeFile(dir / (serial + ".json"), serveScenario(serial, faults));
    }
    std::string tokenFile(const std::string& token) {
        const std::string path = writeFile(dir / ("token-" + std::to_string(++tokens)), token + "\n");
        chmod(path.c_str(), 0600);
        return path;
    }
    std::filesystem::path dir;
    int tokens = 0;
};

// A raw connection from a loopback address of its own (the service limits connections per address;
// the scraper comes from 127.0.0.1).
class RawClient {
  public:
    RawClient(const std::string& url, const char* from) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        timeval t{30, 0};  // a bound only a service that stops answering reaches
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                     connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool connected() const { return connected_; }
    // False once the service closed the connection (or the send timed out).
    bool send(const std::string& bytes) {
        return connected_ &&
               ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // What the service sent until it closed the connection.
    std::string rest() {
        std::string got;
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return got;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

TEST_F(VzctlServeHostileTest, SlowSilentEndlessAndFloodingClientsLeaveTheScrapeAnswered) {
    const std::string token = "a-token-of-the-hostile-test";
    ServedCrate crate = serveCrate(scenario("HALL-H"), "--allow-control --token-file " + tokenFile(token));
    ASSERT_FALSE(crate.url.empty()) << crate.process->output();
    constexpr int kSlow = 20, kSilent = 20;
    std::atomic<bool> done{false};
    std::vector<std::thread> attackers;

    // Slow clients: a header byte every two seconds, each byte within any time-out between bytes.
    std::atomic<int> slowClosed{0};
    attackers.emplace_back([&] {
        std::vector<std::unique_ptr<RawClient>> slow;
        for (int i = 0; i < kSlow; ++i) {
            slow.push_back(std::make_unique<RawClient>(crate.url, "127.0.0.2"));
            slow.back()->send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        }
        std::vector<bool> open(kSlow, true);
        for (int round = 0; round < 30 && slowClosed < kSlow && !done; ++round) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            for (int i = 0; i < kSlow; ++i)
                if (open[i] && !slow[i]->send("s")) {
                    open[i] = false;
                    ++slowClosed;
                }
        }
    });
    // Half a request, then silence.
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < kSilent; ++i) {
        silent.push_back(std::make_unique<RawClient>(crate.url, "127.0.0.3"));
        silent.back()->send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    // A chunked body without end, with the token, and one without it: each stops being read early.
    std::atomic<std::size_t> chunkedSent{0}, unauthorizedSent{0};
    const auto endlessBody = [&](const std::string& authorization, std::atomic<std::size_t>& sent) {
        RawClient c(crate.url, "127.0.0.4");
        c.send("POST /api/v1/inhibit/off HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authorization +
               "Transfer-Encoding: chunked\r\n\r\n");
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
        while (sent < (std::size_t{256} << 20) && c.send(chunk)) sent += 0x10000;
    };
    attackers.emplace_back([&] { endlessBody("Authorization: Bearer " + token + "\r\n", chunkedSent); });
    attackers.emplace_back([&] { endlessBody("", unauthorizedSent); });
    // Header lines of 100 bytes without end.
    std::atomic<int> headerLines{0};
    std::string floodAnswer;
    attackers.emplace_back([&] {
        RawClient c(crate.url, "127.0.0.5");
        c.send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        while (headerLines < 1'000'000 && c.send("X-Flood-" + std::to_string(100'000 + headerLines) + ": " +
                                                 std::string(82, 'f') + "\r\n"))
            ++headerLines;
        floodAnswer = c.rest();
    });

    // Meanwhile Prometheus scrapes, past the time a request has to arrive, so the slow and silent
    // connections are cut while it does.
    httplib::Client scraper(crate.url);
    scraper.set_keep_alive(true);
    scraper.set_read_timeout(20, 0);
    const auto start = std::chrono::steady_clock::now();
    int scrapes = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(14)) {
        const auto r = scraper.Get("/metrics");
        ASSERT_TRUE(r) << "scrape " << scrapes << ": " << httplib::to_string(r.error());
        ASSERT_EQ(r->status, 200);
        EXPECT_NE(r->body.find("vidizozorez_crate_up{crate=\"HALL-H\"} 1"), std::string::npos);
        ++scrapes;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_GE(scrapes, 10);

    // The silent half-requests were let go.
    for (auto& s : silent) EXPECT_EQ(s->rest(), "");
    // So were the slow ones, one byte at a time or not.
    EXPECT_TRUE(eventually([&] { return slowClosed == kSlow; }, std::chrono::seconds(60))) << slowClosed;
    done = true;
    for (auto& t : attackers) t.join();
    // The bodies were cut off long before their end: a few MB of socket buffers at most went out.
    EXPECT_LT(chunkedSent, std::size_t{64} << 20);
    EXPECT_LT(unauthorizedSent, std::size_t{64} << 20);
    // The header lines: refused once they no longer fit in the connection's memory.
    EXPECT_LT(headerLines, 100'000);
    EXPECT_TRUE(floodAnswer.empty() || floodAnswer.rfind("HTTP/1.1 431", 0) == 0)
        << floodAnswer.substr(0, 80);
    // Nothing of that touched the crate: inhibit off never ran, the crate is up.
    const auto after = httplib::Client(crate.url).Get("/metrics");
    ASSERT_TRUE(after);
    EXPECT_NE(after->body.find("vidizozorez_crate_up{crate=\"HALL-H\"} 1"), std::string::npos);
    EXPECT_EQ(crate.process->stop(SIGTERM), 0) << crate.process->output();
}

TEST_F(VzctlServeHostileTest, GzipWhenTheClientAsksForIt) {
    ServedCrate crate = serveCrate(scenario("HALL-Z"));
    ASSERT_FALSE(crate.url.empty()) << crate.process->output();
    const struct {
        const char* acceptEncoding;
        bool gzip;
    } cases[] = {
        {"gzip", true}, {"br, GZIP;q=0.5", true}, {"*", true},         {"gzip;q=0", false},
        {"br", false},  {"gzip;q=0, *", false},   {"identity", false},
    };
    httplib::Client c(crate.url);
    c.set_keep_alive(true);  // one connection for all, as Prometheus keeps it
    c.set_decompress(false);
    for (const auto& e : cases) {
        SCOPED_TRACE(e.acceptEncoding);
        const auto r = c.Get("/metrics", {{"Accept-Encoding", e.acceptEncoding}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->get_header_value("Content-Encoding"), e.gzip ? "gzip" : "");
        EXPECT_EQ(r->get_header_value("Vary"), "Accept-Encoding");
        ASSERT_GE(r->body.size(), 2u);
        EXPECT_EQ(r->body.substr(0, 2) == "\x1f\x8b", e.gzip);
    }
    // Inflated, it is the exposition, with the crate's values.
    const auto r = c.Get("/metrics", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(r);
    std::string text(1 << 20, '\0');
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(r->body.data()));
    z.avail_in = static_cast<uInt>(r->body.size());
    z.next_out = reinterpret_cast<Bytef*>(text.data());
    z.avail_out = static_cast<uInt>(text.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    text.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_NE(text.find("\nvidizozorez_channel_sense_voltage_volts{crate=\"HALL-Z\",channel=\"U3\","
                        "module_serial=\"3004\"} 24"),
              std::string::npos)
        << text.substr(0, 400);
}

TEST_F(VzctlServeHostileTest, TokenFileRulesAndTheBearerSchemeInAnyCase) {
    const std::string file = scenario("HALL-T");
    const std::string longest(1023, 't');
    const std::string link = (dir / "token-link").string();
    std::filesystem::create_symlink(tokenFile("a-token-behind-a-link"), link);
    const struct {
        const char* name;
        std::string tokenFile;
        const char* says;
    } refused[] = {
        {"a line of 1024 characters", tokenFile(longest + "t"), "longer than 1023 characters"},
        {"a symbolic link", link, "is a symbolic link: give the file itself"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const Outcome r = vzctl("-S -s8 SIM:" + file + " serve --allow-control --token-file " + c.tokenFile);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }

    ServedCrate crate = serveCrate(file, "--allow-control --token-file " + tokenFile(longest));
    ASSERT_FALSE(crate.url.empty()) << crate.process->output();
    for (const char* scheme : {"Bearer ", "bearer ", "BEARER ", "bEaReR  "}) {
        SCOPED_TRACE(scheme);
        httplib::Client c(crate.url);
        c.set_read_timeout(60, 0);
        const auto r = c.Post("/api/v1/inhibit/off", {{"Authorization", scheme + longest}}, "", "text/plain");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << r->body;
    }
    httplib::Client c(crate.url);
    const auto cut =
        c.Post("/api/v1/inhibit/off", {{"Authorization", "Bearer " + longest.substr(1)}}, "", "text/plain");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->status, 403);
}

// Every fifth exchange goes unanswered from the start: the search retries each and goes on, as the
// polling does once the service runs, instead of adding them up to "no communication".
TEST_F(VzctlServeHostileTest, ScatteredLostAnswersDuringTheStartDoNotEndIt) {
    const std::string file = scenario("HALL-L", R"({"kind": "noReply", "everyNth": 5})");
    auto process = std::make_unique<ChildProcess>(std::string(VZCTL_PATH) + " -S SIM:" + file +
                                                  " serve --listen 127.0.0.1:0");
    ASSERT_TRUE(process->waitForOutput("serving http://")) << process->output();
    const std::string url = process->lineAfter("serving ");
    const auto r = httplib::Client(url).Get("/api/v1/status");
    ASSERT_TRUE(r);
    const auto status = nlohmann::json::parse(r->body, nullptr, false);
    ASSERT_TRUE(status.is_object()) << r->body;
    EXPECT_EQ(process->stop(SIGTERM), 0) << process->output();
}

}  // namespace
}  // namespace vz::test
