// vzctl serve on a crate of 127 channels: the CPU of one /metrics scrape over HTTP (server and client
// in this process, gzip on a kept-alive connection as Prometheus scrapes) as a share of a 1 s scrape
// interval, what an idle kept-alive connection costs the server, and the CPU of one polling tick with the
// snapshot the service publishes after it, while requests come in, as a share of the 100 ms tick.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <zlib.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "bench/bench_crate.h"
#include "bench/bench_metrics.h"
#include "channel/module_discovery.h"
#include "tools/vzctl/crate_service.h"
#include "tools/vzctl/http_service.h"
#include "tools/vzctl/metrics_exposition.h"

namespace vz::bench {
namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The body of a gzip answer, inflated as Prometheus does it.
std::string inflated(const std::string& body) {
    std::string text(4 << 20, '\0');
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    z.next_out = reinterpret_cast<Bytef*>(text.data());
    z.avail_out = static_cast<uInt>(text.size());
    const int done = inflate(&z, Z_FINISH);
    text.resize(done == Z_STREAM_END ? z.total_out : 0);
    inflateEnd(&z);
    return text;
}

// A scrape as Prometheus makes it: one kept-alive connection, Accept-Encoding: gzip and the body
// inflated (Arg 1), or plain text (Arg 0).
void serveMetricsScrape(benchmark::State& state) {
    BenchCrate crate(127);
    discoverModules();
    ctl::CrateService service(benchmarkCrate());
    for (int i = 0; i < 127; ++i) service.tick();  // every channel read once
    ctl::HttpService http(service, {"127.0.0.1", 0, false, ""});
    std::string error;
    if (!http.start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const bool gzip = state.range(0) != 0;
    httplib::Client client("127.0.0.1", http.port());
    client.set_keep_alive(true);
    client.set_decompress(false);
    const httplib::Headers headers =
        gzip ? httplib::Headers{{"Accept-Encoding", "gzip"}} : httplib::Headers{};
    std::size_t bytes = 0, text = 0;
    const double start = processCpuSeconds();
    for (auto _ : state) {
        const auto r = client.Get("/metrics", headers);
        if (!r || r->status != 200) {
            state.SkipWithError("scrape failed");
            break;
        }
        bytes = r->body.size();
        text = gzip ? inflated(r->body).size() : bytes;
    }
    const double perScrape = (processCpuSeconds() - start) / static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["text_bytes"] = static_cast<double>(text);
    reportMetric(gzip ? "serve_scrape_cpu_share" : "serve_scrape_cpu_share_uncompressed", perScrape / 1.0);
    http.stop();
}
BENCHMARK(serveMetricsScrape)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A kept-alive connection idle between two scrapes, as Prometheus keeps it: what the serving thread
// spends meanwhile, as a share of one core.
void serveIdleKeptAliveConnection(benchmark::State& state) {
    BenchCrate crate(127);
    discoverModules();
    ctl::CrateService service(benchmarkCrate());
    service.tick();
    ctl::HttpService http(service, {"127.0.0.1", 0, false, ""});
    std::string error;
    if (!http.start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    httplib::Client client("127.0.0.1", http.port());
    client.set_keep_alive(true);
    constexpr double kIdleSeconds = 4;  // within the time a kept-alive connection may stay idle
    double share = 0;
    for (auto _ : state) {
        if (!client.Get("/metrics", {{"Accept-Encoding", "gzip"}})) {
            state.SkipWithError("scrape failed");
            break;
        }
        const double start = http.serverCpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
        share = (http.serverCpuSeconds() - start) / kIdleSeconds;
        if (!client.Get("/metrics")) state.SkipWithError("the kept-alive connection was lost");
    }
    reportMetric("serve_idle_connection_cpu_share", share);
    http.stop();
}
BENCHMARK(serveIdleKeptAliveConnection)->Iterations(1)->Unit(benchmark::kMillisecond);

// The exposition text alone, without HTTP: what the service itself spends on a scrape.
void serveMetricsText(benchmark::State& state) {
    BenchCrate crate(127);
    discoverModules();
    ctl::CrateService service(benchmarkCrate());
    for (int i = 0; i < 127; ++i) service.tick();
    const auto snapshot = service.snapshot();
    for (auto _ : state) benchmark::DoNotOptimize(ctl::metricsText(*snapshot, 0));
}
BENCHMARK(serveMetricsText)->Unit(benchmark::kMicrosecond);

void serveTickWhileScraped(benchmark::State& state) {
    BenchCrate crate(127);
    discoverModules();
    ctl::CrateService service(benchmarkCrate());
    ctl::HttpService http(service, {"127.0.0.1", 0, false, ""});
    std::string error;
    if (!http.start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // A scraper and a status reader at work all along, as Prometheus and a script would be.
    std::atomic<bool> done{false};
    std::thread scraper([&] {
        httplib::Client client("127.0.0.1", http.port());
        while (!done) {
            client.Get("/metrics");
            client.Get("/api/v1/status");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const double start = threadCpuSeconds();
    for (auto _ : state) service.tick();
    const double perTick = (threadCpuSeconds() - start) / static_cast<double>(state.iterations());
    done = true;
    scraper.join();
    http.stop();
    reportMetric("serve_tick_cpu_share", perTick / 0.100);
}
BENCHMARK(serveTickWhileScraped)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vz::bench
