#pragma once
// vzctl's operator: the headless answers, with the bridge the command line chose and a progress line
// that each message first takes away. One per crate: `vzctl serve` with several crates has one for
// each, with that crate's bridge.
#include <cstdio>
#include <string>
#include <vector>

#include "base/operator_seam.h"

namespace vz::ctl {

class ProgressLine;

// Answers as documented; with a serial number it picks that bridge instead of cancelling the choice.
// Every way the program would end during the connection ends vzctl with 1, a link failure.
class CliOperator : public HeadlessOperator {
  public:
    explicit CliOperator(std::string serial, std::FILE* messages = stderr)
        : HeadlessOperator(messages), serial_(std::move(serial)) {}
    int chooseUsbDevice(const std::vector<UsbChoice>& devices) override;
    [[noreturn]] void endProcess(int) override;
    BoxAnswer messageBox(const BoxRequest& box) override;
    void commProblemOpen(const std::string& caption) override;
    const std::string& serial() const { return serial_; }

    ProgressLine* progress = nullptr;  // messages are printed on a line of their own

  private:
    void clearProgress();
    std::string serial_;
    bool hinted_ = false;
};

}  // namespace vz::ctl
