#pragma once
// "-" as an output name: the file is written as usual (to a temporary name, whole or not at all), in a
// private temporary folder, then copied to standard output, as the tools people know do with "-".
#include <cstdio>
#include <functional>
#include <string>

namespace vz::ctl {

inline bool isStandardOutput(const std::string& name) {
    return name == "-";
}

// Calls write with a path in a new private folder; when it returns true, copies the file to out.
// The folder is removed either way. False with a reason in error when the file did not reach out
// (write's own failure leaves error empty: it has said why).
bool writeToStandardOutput(const std::function<bool(const std::string& path)>& write, std::FILE* out,
                           std::string& error);

}  // namespace vz::ctl
