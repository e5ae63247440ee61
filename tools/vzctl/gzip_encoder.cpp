#include "tools/vzctl/gzip_encoder.h"

#include <algorithm>
#include <cctype>

namespace vz::ctl {
namespace {

constexpr int kGzipWindowBits = 15 + 16;  // a gzip header and trailer around the deflate stream
constexpr int kFastestLevel = 1;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A q value of zero ("q=0", "q=0.0", "q=0.000") refuses the coding.
bool refusedByWeight(std::string_view parameters) {
    while (!parameters.empty()) {
        const std::size_t semicolon = parameters.find(';');
        const std::string_view p = trimmed(parameters.substr(0, semicolon));
        parameters =
            semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
        if (p.size() < 2 || std::tolower(static_cast<unsigned char>(p[0])) != 'q' || p[1] != '=') continue;
        const std::string_view v = trimmed(p.substr(2));
        return !v.empty() && v.find_first_not_of("0.") == std::string_view::npos;
    }
    return false;
}

}  // namespace

GzipEncoder::GzipEncoder() {
    ready_ =
        deflateInit2(&stream_, kFastestLevel, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipEncoder::~GzipEncoder() {
    if (ready_) deflateEnd(&stream_);
}

bool GzipEncoder::compress(std::string_view text, std::string& out) {
    if (!ready_ || deflateReset(&stream_) != Z_OK) return false;
    std::string result(deflateBound(&stream_, static_cast<uLong>(text.size())), '\0');
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream_.avail_in = static_cast<uInt>(text.size());
    stream_.next_out = reinterpret_cast<Bytef*>(result.data());
    stream_.avail_out = static_cast<uInt>(result.size());
    if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) return false;
    result.resize(stream_.total_out);
    out = std::move(result);
    return true;
}

bool acceptsGzip(std::string_view acceptEncoding) {
    // An explicit gzip (or x-gzip) decides; "*" only when gzip is not named.
    int named = -1, any = -1;
    while (!acceptEncoding.empty()) {
        const std::size_t comma = acceptEncoding.find(',');
        const std::string_view item = acceptEncoding.substr(0, comma);
        acceptEncoding =
            comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        const std::size_t semicolon = item.find(';');
        const std::string_view coding = trimmed(item.substr(0, semicolon));
        const bool accepted = !refusedByWeight(
            semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1));
        if (sameWord(coding, "gzip") || sameWord(coding, "x-gzip"))
            named = std::max(named, accepted ? 1 : 0);
        else if (coding == "*")
            any = std::max(any, accepted ? 1 : 0);
    }
    return named >= 0 ? named == 1 : any == 1;
}

}  // namespace vz::ctl
