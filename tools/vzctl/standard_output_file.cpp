#include "tools/vzctl/standard_output_file.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vz::ctl {

namespace fs = std::filesystem;

bool writeToStandardOutput(const std::function<bool(const std::string& path)>& write, std::FILE* out,
                           std::string& error) {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "vzctl-out-XXXXXX").string();
    if (ec || ::mkdtemp(pattern.data()) == nullptr) {
        error = std::string("no temporary folder: ") + std::strerror(errno);
        return false;
    }
    const fs::path folder = pattern;
    const std::string path = (folder / "output").string();
    bool sent = false;
    if (write(path)) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> buffer(1 << 16);
        sent = static_cast<bool>(in);
        while (sent && in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto n = static_cast<size_t>(in.gcount());
            sent = std::fwrite(buffer.data(), 1, n, out) == n;
        }
        sent = sent && in.eof() && std::fflush(out) == 0;
        if (!sent) error = std::string("standard output: ") + std::strerror(errno);
    }
    fs::remove_all(folder, ec);
    return sent;
}

}  // namespace vz::ctl
