#include "base/crate_binding.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vz {
namespace {

struct ThreadBinding {
    CrateRefs refs;
    bool held = false;  // the thread holds refs.hold rather than having borrowed it
};
thread_local ThreadBinding bound;

std::atomic<int> cratesMade{0};

pid_t thisThread() {
    thread_local const pid_t id = gettid();
    return id;
}

[[noreturn]] void stop(const char* text) {
    std::fprintf(stderr, "internal error: %s\n", text);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

CrateHold::CrateHold() : number_(++cratesMade) {}

CrateHold::~CrateHold() {
    const pid_t holder = holder_.load();
    const int borrowers = borrowers_.load();
    if (holder == 0 && borrowers == 0) return;
    char text[256];
    if (holder != 0)
        std::snprintf(text, sizeof text, "crate %d was destroyed on thread %d while thread %d holds it",
                      number_, static_cast<int>(thisThread()), static_cast<int>(holder));
    else
        std::snprintf(text, sizeof text, "crate %d was destroyed on thread %d while %d thread(s) borrow it",
                      number_, static_cast<int>(thisThread()), borrowers);
    stop(text);
}

const CrateRefs& boundCrate() {
    return bound.refs;
}

void noCrateBound(const char* piece) {
    std::fprintf(stderr, "internal error: the %s of a crate was used on a thread that has no crate bound\n",
                 piece);
    std::abort();
}

namespace {

[[noreturn]] void wrongCrate(const CrateHold& crate, const char* entryPoint, const char* how) {
    char other[64];
    if (bound.refs.hold)
        std::snprintf(other, sizeof other, "crate %d %s", bound.refs.hold->number(),
                      bound.held ? "held" : "borrowed");
    else
        std::snprintf(other, sizeof other, "no crate");
    char text[256];
    std::snprintf(text, sizeof text, "%s was given crate %d, but thread %d %s has %s", entryPoint,
                  crate.number(), static_cast<int>(thisThread()), how, other);
    stop(text);
}

}  // namespace

void requireBoundCrate(const CrateHold& crate, const char* entryPoint) {
    if (bound.refs.hold != &crate) wrongCrate(crate, entryPoint, "that calls it");
}

void requireHeldCrate(const CrateHold& crate, const char* entryPoint) {
    if (bound.refs.hold != &crate || !bound.held) wrongCrate(crate, entryPoint, "(which must hold it)");
}

CrateLoan::CrateLoan() : refs_(bound.refs) {
    if (!refs_.hold) noCrateBound("loan");
}

CrateBinding::CrateBinding(const CrateRefs& crate)
    : hold_(crate.hold),
      previous_(bound.refs),
      previousHeld_(bound.held),
      holds_(true),
      thread_(thisThread()) {
    if (!hold_) stop("a crate without its hold was bound");
    CrateHold& hold = *hold_;
    pid_t expected = 0;
    if (!hold.holder_.compare_exchange_strong(expected, thread_) && expected != thread_) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "crate %d cannot be bound on thread %d: thread %d holds it (one thread holds a crate; "
                      "a thread it starts for the crate's work borrows it)",
                      hold.number(), static_cast<int>(thread_), static_cast<int>(expected));
        stop(text);
    }
    ++hold.depth_;
    bound = {crate, true};
}

CrateBinding::CrateBinding(const CrateLoan& loan)
    : hold_(loan.refs().hold),
      previous_(bound.refs),
      previousHeld_(bound.held),
      holds_(false),
      thread_(thisThread()) {
    ++hold_->borrowers_;
    bound = {loan.refs(), false};
}

CrateBinding::~CrateBinding() {
    CrateHold& hold = *hold_;
    if (thisThread() != thread_) {
        char text[256];
        std::snprintf(
            text, sizeof text,
            "a binding of crate %d made on thread %d ended on thread %d (its owner was destroyed on "
            "another thread than the one it bound)",
            hold.number(), static_cast<int>(thread_), static_cast<int>(thisThread()));
        stop(text);
    }
    if (holds_) {
        if (--hold.depth_ == 0) hold.holder_ = 0;
    } else {
        --hold.borrowers_;
    }
    bound = {previous_, previousHeld_};
}

}  // namespace vz
