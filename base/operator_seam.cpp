#include "base/operator_seam.h"

#include <cstdio>
#include <cstdlib>

#include "base/crate_binding.h"

namespace vz {

BoxAnswer HeadlessOperator::messageBox(const BoxRequest& box) {
    std::fprintf(messages_, "[%s] %s\n", box.caption.c_str(), box.text.c_str());
    switch (box.buttons) {
        case BoxButtons::Ok:
            return BoxAnswer::Ok;
        case BoxButtons::OkCancel:
            return BoxAnswer::Cancel;
        case BoxButtons::RetryCancel:
            return BoxAnswer::Cancel;
        case BoxButtons::AbortRetryIgnore:
            return BoxAnswer::Abort;
        case BoxButtons::YesNo:
            return BoxAnswer::No;
    }
    return BoxAnswer::Cancel;
}

int HeadlessOperator::chooseUsbDevice(const std::vector<UsbChoice>& devices) {
    std::fprintf(messages_, "Several USB devices are attached; no window to choose one in:\n");
    for (const auto& d : devices)
        std::fprintf(messages_, "  SN %s  - %s (%s)\n", d.serial.c_str(), d.description.c_str(),
                     d.available ? "available" : "in use");
    return -1;
}

void HeadlessOperator::commProblemOpen(const std::string& caption) {
    std::fprintf(messages_,
                 "%s: No communication between the computer and the power supply. Answered CANCEL.\n",
                 caption.c_str());
}

void HeadlessOperator::endProcess(int exitCode) {
    std::fflush(nullptr);
    std::exit(exitCode);
}

namespace {

// The operator of a thread without a crate: it answers like the headless one and keeps no title, so
// threads that share it share nothing that changes.
class NoCrateOperator final : public HeadlessOperator {
  public:
    void setTitle(const std::string&) override {}
};
NoCrateOperator noCrate;

}  // namespace

OperatorSeam& operatorSeam() {
    CrateOperator* crate = boundCrate().operatorSeam;
    if (!crate) return noCrate;
    OperatorSeam* installed = crate->installed.load(std::memory_order_acquire);
    return installed ? *installed : crate->headless;
}

void setOperatorSeam(OperatorSeam* seam) {
    CrateOperator* crate = boundCrate().operatorSeam;
    if (!crate) noCrateBound("operator");
    crate->installed.store(seam, std::memory_order_release);
}

}  // namespace vz
