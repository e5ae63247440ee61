#include "tools/vzctl/cli_operator.h"

#include "tools/vzctl/progress_line.h"

namespace vz::ctl {

void CliOperator::clearProgress() {
    if (progress) progress->clear();
}

int CliOperator::chooseUsbDevice(const std::vector<UsbChoice>& devices) {
    clearProgress();
    for (const auto& d : devices) {
        if (serial_.empty() || d.serial != serial_) continue;
        if (d.available) return d.index;
        std::fprintf(messages(), "vzctl: the USB device with serial number %s is in use by another program\n",
                     serial_.c_str());
        return -1;
    }
    if (serial_.empty())
        std::fprintf(messages(), "vzctl: several USB devices; choose one with --serial SN\n");
    else
        std::fprintf(messages(), "vzctl: no crate controller with serial number %s is attached\n",
                     serial_.c_str());
    return HeadlessOperator::chooseUsbDevice(devices);
}

void CliOperator::endProcess(int) {
    clearProgress();
    HeadlessOperator::endProcess(1);
}

BoxAnswer CliOperator::messageBox(const BoxRequest& box) {
    clearProgress();
    // The window's words would tell a vzctl user to click a button there is none of.
    if (box.text.rfind("No Modules found.", 0) == 0) {
        std::fprintf(messages(),
                     "vzctl: no modules found; vzctl stops here (vzctl ctrl reaches the controller's "
                     "processor without modules, to program new firmware)\n");
        return BoxAnswer::Abort;
    }
    const BoxAnswer answer = HeadlessOperator::messageBox(box);
    if (box.text == "No USB devices found or available" && !hinted_) {
        hinted_ = true;  // what to check, once
        std::fprintf(messages(),
                     "vzctl: no crate controller's USB bridge is attached or accessible: check the cable, "
                     "`lsusb` (vendor 1a2b), the udev rule 99-vidizozorez.rules (plug the bridge in again "
                     "after installing it) and that you are at the seat or in the group plugdev; the port "
                     "SIM runs the virtual crate instead\n");
    }
    return answer;
}

void CliOperator::commProblemOpen(const std::string& caption) {
    clearProgress();
    HeadlessOperator::commProblemOpen(caption);
}

}  // namespace vz::ctl
