#pragma once
// The one way the core reaches the operator: message boxes, the USB device choice, the
// communication problem dialog, the window title and the beep. The program answers with Qt,
// vzctl without a window, tests with scripted answers. Each crate has its operator: two crates in
// one process keep their own titles, device choices and messages.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace vz {

enum class BoxButtons { Ok, OkCancel, RetryCancel, AbortRetryIgnore, YesNo };
enum class BoxIcon { None, Information, Question, Warning, Error };
enum class BoxAnswer { Ok, Cancel, Retry, Abort, Ignore, Yes, No };
enum class Beep { Error, Exclamation };

struct BoxRequest {
    std::string caption;
    std::string text;
    BoxButtons buttons = BoxButtons::Ok;
    BoxIcon icon = BoxIcon::Information;
    bool ownedByMainWindow = true;  // false: a box without owner (usage, debug log)
};

// One entry of the USB device-selection dialog.
struct UsbChoice {
    int index;  // record index
    bool available;
    std::string serial;
    std::string description;
};

class OperatorSeam {
  public:
    virtual ~OperatorSeam() = default;
    virtual BoxAnswer messageBox(const BoxRequest& box) = 0;
    // The device-selection dialog; returns the chosen record index, or -1 when cancelled.
    virtual int chooseUsbDevice(const std::vector<UsbChoice>& devices) = 0;
    // The modeless communication problem dialog.
    virtual void commProblemOpen(const std::string& caption) = 0;
    // Processes the dialog's own events only; true when CANCEL was pressed since the last call.
    virtual bool commProblemPump() = 0;
    virtual void commProblemClose() = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void beep(Beep kind) = 0;
    // Removes a command from the main window's menu (controller-type adjustments).
    virtual void removeMenuCommand(int commandId) = 0;
    // Ends the process with an exit code (device choice cancelled); never returns.
    [[noreturn]] virtual void endProcess(int exitCode) = 0;
};

// Answers without a window: OK/Cancel/Abort as documented, message text to the stream it was given
// (standard error unless said otherwise). The communication problem dialog is answered with CANCEL as
// soon as it would open (after the silent retries), so a script never waits on a crate that does not
// answer.
class HeadlessOperator : public OperatorSeam {
  public:
    explicit HeadlessOperator(std::FILE* messages = stderr) : messages_(messages) {}
    BoxAnswer messageBox(const BoxRequest& box) override;
    int chooseUsbDevice(const std::vector<UsbChoice>& devices) override;
    void commProblemOpen(const std::string& caption) override;
    bool commProblemPump() override { return true; }
    void commProblemClose() override {}
    void setTitle(const std::string& title) override { title_ = title; }
    void beep(Beep) override {}
    void removeMenuCommand(int) override {}
    [[noreturn]] void endProcess(int exitCode) override;
    const std::string& title() const { return title_; }

  protected:
    std::FILE* messages() const { return messages_; }

  private:
    std::FILE* messages_;
    std::string title_;
};

// One crate's operator (a piece of the crate, base/crate_binding.h): the seam installed for it, or a
// headless one of its own.
struct CrateOperator {
    std::atomic<OperatorSeam*> installed{nullptr};
    HeadlessOperator headless;
};

// The operator of the crate bound to the calling thread; a thread with no crate gets a headless one
// that keeps no title.
OperatorSeam& operatorSeam();
// Installs the seam for the crate bound to the calling thread; nullptr restores its headless operator.
void setOperatorSeam(OperatorSeam* seam);

// Installs a seam for the calling thread's crate for as long as it lives, then the one that was there
// before.
class ScopedOperatorSeam {
  public:
    explicit ScopedOperatorSeam(OperatorSeam& seam) : previous_(&operatorSeam()) { setOperatorSeam(&seam); }
    ~ScopedOperatorSeam() { setOperatorSeam(previous_); }
    ScopedOperatorSeam(const ScopedOperatorSeam&) = delete;
    ScopedOperatorSeam& operator=(const ScopedOperatorSeam&) = delete;

  private:
    OperatorSeam* previous_;
};

}  // namespace vz
