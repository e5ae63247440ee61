#pragma once
// gzip (RFC 1952) for the answers of `vzctl serve` to clients that ask for it, as Prometheus does on
// every scrape. zlib's fastest level: the exposition text repeats its names and labels on every line,
// so even that level shrinks it about tenfold, at a fraction of the CPU of the default level.
#include <zlib.h>

#include <string>
#include <string_view>

namespace vz::ctl {

class GzipEncoder {
  public:
    GzipEncoder();
    ~GzipEncoder();
    GzipEncoder(const GzipEncoder&) = delete;
    GzipEncoder& operator=(const GzipEncoder&) = delete;

    // The gzip member of `text`; false (and `out` unchanged) when zlib failed. The encoder's state is
    // kept from one call to the next, so a scrape allocates no compressor.
    bool compress(std::string_view text, std::string& out);

  private:
    z_stream stream_{};
    bool ready_ = false;
};

// Whether an Accept-Encoding header value admits gzip ("gzip", "x-gzip" or "*", without q=0).
bool acceptsGzip(std::string_view acceptEncoding);

}  // namespace vz::ctl
