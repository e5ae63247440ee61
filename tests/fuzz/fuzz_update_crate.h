#pragma once
// What the updater fuzz targets share: a fresh virtual crate for every input, in virtual time, behind
// the link as the program opens it; the bytes of the input read as choices; and standard error kept
// quiet while vzctl's command runs (VZ_FUZZ_VERBOSE=1 shows it).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/core/crate_session.h"
#include "base/clock.h"
#include "base/operator_seam.h"
#include "link/bridge.h"
#include "link/usb_link.h"
#include "sim/virtual_crate.h"
#include "tests/fuzz/quiet_operator.h"
#include "virtual_bridge/virtual_bridge_driver.h"

namespace vz::fuzz {

// The input's bytes as a sequence of choices; past its end every choice is 0.
class Choices {
  public:
    Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
    uint32_t below(uint32_t n) { return n ? (word() | uint32_t{byte()} << 16) % n : 0; }
    template <typename T, size_t N>
    const T& pick(const T (&table)[N]) {
        return table[below(N)];
    }
    bool left() const { return at_ < size_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// One crate from a scenario, connected to the link in virtual time; everything undone at the end.
class UpdateCrate {
  public:
    explicit UpdateCrate(const std::string& scenarioJson) {
        setOperatorSeam(&quiet_);
        setClock(&clock_);
        resetProcessState();
        std::string error;
        auto c = vsim::VirtualCrate::fromJsonText(scenarioJson, error);
        if (!c) std::abort();  // the scenario is the target's own
        crate_ = c.get();
        driver_ = std::make_unique<VirtualBridgeDriver>(std::move(c));
        setBridge(driver_.get());
    }
    ~UpdateCrate() {
        usbClose();
        setBridge(nullptr);
        resetProcessState();
        setClock(nullptr);
        setOperatorSeam(nullptr);
    }
    UpdateCrate(const UpdateCrate&) = delete;
    UpdateCrate& operator=(const UpdateCrate&) = delete;
    vsim::VirtualCrate& crate() { return *crate_; }

  private:
    QuietOperator quiet_;
    VirtualClock clock_;
    vsim::VirtualCrate* crate_ = nullptr;
    std::unique_ptr<VirtualBridgeDriver> driver_;
};

// Standard error to /dev/null for the lifetime of the object, unless VZ_FUZZ_VERBOSE is set.
class QuietStderr {
  public:
    QuietStderr() {
        if (std::getenv("VZ_FUZZ_VERBOSE")) return;
        std::fflush(stderr);
        saved_ = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

// The invariant that broke, on the real standard error, then a crash libFuzzer keeps the input of.
[[noreturn]] inline void broken(const std::string& what) {
    std::fprintf(stderr, "INVARIANT BROKEN: %s\n", what.c_str());
    std::abort();
}

}  // namespace vz::fuzz
