#pragma once
// What a vzctl command works with: the crate it was given, where its results go and where its
// messages go. The crate's service runs commands for HTTP requests with streams of the request's own,
// so no command writes to the process's standard error behind its caller's back.
#include <cstdio>

namespace vz {
struct Crate;
}

namespace vz::ctl {

struct CommandContext {
    Crate& crate;
    std::FILE* out;
    std::FILE* err;
};

}  // namespace vz::ctl
