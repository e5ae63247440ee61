#include "tools/vzctl/can_command.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/core/crate.h"
#include "base/clock.h"
#include "base/controller_type.h"
#include "base/number_parse.h"
#include "base/settings.h"
#include "canfw/device_table.h"
#include "canfw/firmware_checks.h"
#include "canfw/firmware_hex_reader.h"
#include "canfw/update_rules.h"
#include "canfw/updater_mailbox.h"
#include "canfw/updater_worker.h"
#include "channel/channel_table.h"
#include "tools/vzctl/campaign_command.h"
#include "tools/vzctl/file_checks.h"
#include "tools/vzctl/progress_line.h"
#include "tools/vzctl/stop_signals.h"

namespace vz::ctl {
namespace {

std::atomic<bool> stopRequested{false};
void onInterrupt(int) {
    stopRequested = true;
}

int usage(const std::string& text) {
    std::fprintf(stderr, "vzctl: usage: can %s\n", text.c_str());
    return 2;
}

// What the worker reported while a batch of jobs ran.
struct Outcome {
    std::vector<UpdaterMessage> messages;  // all but log lines
    bool stopped = false;                  // Ctrl-C
    uint32_t failed = 0;                   // jobs whose handler reported a failure
    int count(int kind) const {
        int n = 0;
        for (const auto& m : messages) n += m.kind == kind;
        return n;
    }
    const UpdaterMessage* last(int kind) const {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (it->kind == kind) return &*it;
        return nullptr;
    }
};

class Updater {
  public:
    Updater(Crate& crate, bool showLog) : showLog_(showLog), updater_(crate.refs()) {
        updater_.startWorker(mailbox_);
    }
    ~Updater() { updater_.closeUpdater(); }
    CWorkerUpdateDlg& operator*() { return updater_; }
    CWorkerUpdateDlg* operator->() { return &updater_; }

    // Runs what was queued to its end, printing the log lines on standard error and, for long
    // jobs, a progress bar (or plain lines when standard error is no terminal). Ctrl-C stops the
    // job at its next safe point.
    Outcome run(const char* what = nullptr) {
        Outcome o;
        const uint32_t failedBefore = updater_.failedJobs();
        ProgressLine line(stderr);
        int lastPlain = -1;
        // A plain progress line starts on a line of its own, whatever the log printed last (the
        // backup's dots end no line).
        bool midLine = false;
        auto plain = [&](int done, int total) {
            std::fprintf(stderr, "%s%s: %d of %d rows\n", midLine ? "\n" : "", what, done, total);
            midLine = false;
        };
        // The plain lines at every 50 rows and at the end; also before each log line, so that rows
        // done before what the log says next are reported before it.
        auto plainProgress = [&] {
            const int done = updater_.progress().done, total = updater_.progress().total;
            if (!what || total <= 0 || line.active()) return;
            if (done / 50 != lastPlain / 50 || (done == total && lastPlain != done)) {
                plain(done, total);
                lastPlain = done;
            }
        };
        for (;;) {
            const bool idle = updater_.queuedJobs() == 0;
            auto handle = [&](UpdaterMessage& m) {
                if (m.kind == kMsgLog) {
                    if (showLog_) {
                        plainProgress();
                        line.clear();
                        const std::string text = m.text();
                        std::fputs(text.c_str(), stderr);
                        if (!text.empty()) midLine = text.back() != '\n';
                    }
                } else {
                    o.messages.push_back(std::move(m));
                }
            };
            // What has arrived, without waiting; then the progress; then a short wait for more.
            int taken = 0;
            for (; taken < 200; ++taken) {
                auto m = mailbox_.take(0);
                if (!m) break;
                handle(*m);
            }
            if (idle && taken < 200) break;
            if (stopRequested && !o.stopped) {
                o.stopped = true;
                line.clear();
                std::fprintf(stderr, "\nvzctl: stopping at the next safe point ...\n");
                updater_.closeUpdater();  // waits for the job to reach it; queued jobs are dropped
                updater_.startWorker(mailbox_);
                stopRequested = false;  // what follows (restarting the application) runs to its end
                continue;
            }
            const int done = updater_.progress().done, total = updater_.progress().total;
            if (what && total > 0 && line.active()) {
                const int width = 30, filled = width * done / total;
                line.show(std::string(what) + " [" + std::string(filled, '#') +
                          std::string(width - filled, '.') + "] " + std::to_string(done) + "/" +
                          std::to_string(total) + " rows");
            }
            plainProgress();
            if (taken == 0)
                if (auto m = mailbox_.take(50)) handle(*m);
        }
        const int done = updater_.progress().done, total = updater_.progress().total;
        if (what && total > 0 && !line.active() && done != lastPlain) plain(done, total);
        o.failed = updater_.failedJobs() - failedBefore;
        return o;
    }

  private:
    bool showLog_;
    UpdaterMailbox mailbox_;
    CWorkerUpdateDlg updater_;
};

bool identify(Updater& u, int channel, DeviceInfo& device) {
    u->queueIdentify(channel);
    const Outcome o = u.run();
    const UpdaterMessage* m = o.last(kMsgDeviceFound);
    if (!m || m->data.size() != sizeof device) {
        std::fprintf(stderr, "vzctl: U%d: no boot loader answered\n", channel);
        return false;
    }
    std::memcpy(&device, m->data.data(), sizeof device);
    return true;
}

// 1 boot loader, 2 application, 3 update application, 0 unknown.
uint32_t runningType(Updater& u, int channel) {
    u->queueReadRunningType(channel);
    const Outcome o = u.run();
    const UpdaterMessage* m = o.last(kMsgRunningType);
    return m ? m->value() : 0;
}

const char* runningName(uint32_t type) {
    switch (type) {
        case 1:
            return "bootloader";
        case 2:
            return "application";
        case 3:
            return "update application";
        default:
            return "unknown";
    }
}

// Waits for the module to report that it runs the wanted firmware. A restarting module is silent for
// a while, longer on a busy machine; what ends the wait is the module answering 30 times with another
// firmware (it will not change by itself), or a silence that only a dead module keeps up.
bool waitUntilRuns(Updater& u, int channel, uint32_t wanted) {
    constexpr int64_t kDeadSilenceMs = 60'000;
    const int64_t since = clock().nowMs();
    for (int otherAnswers = 0; otherAnswers < 30 && clock().nowMs() - since < kDeadSilenceMs;) {
        const uint32_t runs = runningType(u, channel);
        if (runs == wanted) return true;
        if (runs != 0) ++otherAnswers;
        clock().sleepMs(100);
    }
    return false;
}

// Starts one of the module's firmwares and waits until the module says it runs it. The start job's
// own look for the started firmware is short; the module's answer is the event that counts.
bool startAndWait(Updater& u, int channel, bool bootLoader, uint32_t wanted) {
    u->queueStartFirmware(channel, bootLoader);
    u.run();
    return waitUntilRuns(u, channel, wanted);
}

// The jobs that write or read memory need the boot loader.
bool bootLoaderRuns(Updater& u, int channel) {
    if (runningType(u, channel) == 1) return true;
    if (!startAndWait(u, channel, true, 1)) {
        std::fprintf(stderr, "vzctl: U%d: the boot loader did not start\n", channel);
        return false;
    }
    return true;
}

std::string stateAfter(Updater& u, int channel) {
    return runningName(runningType(u, channel));
}

int listCommand(bool json, const CommandContext& c) {
    std::FILE* const out = c.out;
    Updater u(c.crate, false);
    nlohmann::json all = nlohmann::json::array();
    for (int ch = 0; ch < kChannelCount; ++ch) {
        if (!channelPresent(ch)) continue;
        u->queueIdentify(ch);
        u->queueReadVersion(ch, false);
        u->queueReadVersion(ch, true);
        u->queueReadRunningType(ch);
        const Outcome o = u.run();
        DeviceInfo d = moduleOnly(ch);
        if (const auto* m = o.last(kMsgDeviceFound); m && m->data.size() == sizeof d)
            std::memcpy(&d, m->data.data(), sizeof d);
        const auto* bl = o.last(kMsgBootVersion);
        const auto* app = o.last(kMsgAppVersion);
        const auto* run = o.last(kMsgRunningType);
        const std::string blText = bl ? bl->text().c_str() : "-";
        const std::string appText = app ? app->text().c_str() : "-";
        const char* running = runningName(run ? run->value() : 0);
        DeviceLookup found;
        const bool programmable = lookupDevice(d.deviceID, d.procID, found) && found.layout;
        if (json) {
            all.push_back({{"channel", ch},
                           {"processor", d.name},
                           {"programmable", programmable},
                           {"bootLoader", blText},
                           {"application", appText},
                           {"running", running}});
        } else {
            std::fprintf(out, "U%-3d %-14s%s  boot loader %s  application %s  running: %s\n", ch, d.name,
                         programmable ? "" : " (not supported)", blText.c_str(), appText.c_str(), running);
        }
    }
    if (json) std::fprintf(out, "%s\n", all.dump(2).c_str());
    return 0;
}

// A firmware restarts for a while after it was started; the command returns once it answers, so
// that the next command in a script finds it.

// The destination must be a regular file (or a new name): a pipe or a device would hold the worker
// or take a partial file.
bool backupDestination(const std::string& path, std::string& why) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(st)) return writableDirectory(path, why);
    if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
        why = "not a regular file";
        return false;
    }
    return writableFile(path, why);
}

int backupCommand(int channel, std::string path, const CommandContext& c) {
    std::FILE* const out = c.out;
    // Where the file goes is checked before the module is put into its boot loader.
    std::string why;
    if (!backupDestination(path, why)) {
        std::fprintf(stderr, "vzctl: %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    Updater u(c.crate, true);
    DeviceInfo d;
    if (!identify(u, channel, d)) return 1;
    DeviceLookup found;
    if (!lookupDevice(d.deviceID, d.procID, found) || !found.layout) {
        std::fprintf(stderr, "vzctl: U%d: %s cannot be backed up (unknown/unsupported device); untouched\n",
                     channel, d.name);
        return 1;
    }
    // A directory gets the proposed name: module, processor family and the local time.
    if (std::filesystem::is_directory(path))
        path = proposedBackupName(path.back() == '/' ? path : path + "/", channel, d.family,
                                  clock().localWallUs());
    const bool existed = std::filesystem::exists(path);
    const uint32_t ran = runningType(u, channel);
    if (!bootLoaderRuns(u, channel)) return 1;
    u->queueBackup(d, path);
    const Outcome o = u.run("backup");
    const bool ok = o.failed == 0 && !o.stopped;
    bool readsBack = true;
    if (ok) {
        // The file is the product: it must read back whole, naming this processor.
        readsBack = backupReadsBack(path, d);
    }
    bool back = true;
    if (ran == 2) {
        back = startAndWait(u, channel, false, 2);
    }
    const std::string runs = stateAfter(u, channel);
    if (!ok) {
        std::fprintf(stderr, "vzctl: backup of U%d %s; no file written%s; U%d runs its %s\n", channel,
                     o.stopped ? "stopped" : "failed (see the log above)",
                     existed ? ", the earlier file is unchanged" : "", channel, runs.c_str());
        return 1;
    }
    if (!readsBack) {
        std::fprintf(
            stderr,
            "vzctl: %s: the written backup does not read back whole; do not use it; U%d runs its %s\n",
            path.c_str(), channel, runs.c_str());
        return 1;
    }
    std::fprintf(out, "U%d: backup written to %s\n", channel, path.c_str());
    if (!back) {
        std::fprintf(stderr, "vzctl: U%d: its application did not start again; it runs its %s\n", channel,
                     runs.c_str());
        return 1;
    }
    return 0;
}

std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

struct ProgramOptions;
int dryRunCommand(Updater& u, const DeviceInfo& d, int channel, const std::string& path,
                  const ProgramOptions& options, uint32_t ran, std::FILE* out);

struct ProgramOptions {
    int kind = -1;  // 1 boot loader, 2 application, 3 update application, -1 by the file's name
    bool overwrite = false;
    bool restore = false;
    bool dryRun = false;
    uint32_t startAddress = 0;  // a restore's start address for the backup's application (0: not given)
};

int programCommand(int channel, const std::string& path, ProgramOptions options, const CommandContext& c) {
    std::FILE* const out = c.out;
    const bool restore = options.restore;
    int kind = restore ? 0 : options.kind;
    // A file that cannot serve is refused before the module is asked anything.
    std::string why;
    if (!readableFile(path, why)) {
        std::fprintf(stderr, "vzctl: %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    const auto quiet = [](const std::string&) {};
    LoadedFirmware file;
    if (!loadFirmwareFile(path, 0, file, quiet) || !file.hexOk) {
        std::fprintf(stderr, "vzctl: %s: not an Intel HEX firmware file; nothing was written\n",
                     path.c_str());
        return 1;
    }
    if (file.report.damaged()) {
        std::fprintf(stderr, "vzctl: %s: HEX-file damaged (%s); nothing was written\n", path.c_str(),
                     file.report.damageText().c_str());
        return 1;
    }
    // The kind is the operator's: the name rule of the update dialog, or --kind. The file's own type
    // parameter must agree with it, so a boot loader is never written as an application.
    if (!restore && kind < 0) kind = firmwareKindByName(path);
    if (!restore && kind == 0) {
        std::fprintf(stderr,
                     "vzctl: %s: the name does not tell the kind of firmware (..._BL.HEX, ..._FW.HEX, "
                     "..._FBU.HEX); give --kind; nothing was written\n",
                     path.c_str());
        return 1;
    }
    const bool bootloaderFile = kind == kBootLoaderFirmware;
    options.kind = kind;

    // Then the module's identity and what it runs: refusals leave the application running.
    Updater u(c.crate, true);
    DeviceInfo d;
    if (!identify(u, channel, d)) return 1;
    loadFirmwareFile(path, d.family, file, quiet);
    const uint32_t ran = runningType(u, channel);
    if (const std::string refusal = firmwareRefusal(d, file, kProgramMemory, bootloaderFile, restore, true);
        !refusal.empty()) {
        std::fprintf(stderr, "vzctl: U%d: %s\nvzctl: nothing was written; U%d runs its %s\n", channel,
                     withoutLineEnd(refusal).c_str(), channel, runningName(ran));
        return 1;
    }
    if (bootloaderFile && ran != kUpdateFirmware) {
        // The boot loader cannot rewrite itself; its update application does that.
        std::fprintf(stderr,
                     "vzctl: U%d: a boot loader is programmed from the module's update application, but it "
                     "runs its %s; nothing was written\n",
                     channel, runningName(ran));
        return 1;
    }
    if (!bootloaderFile && !bootLoaderRuns(u, channel)) return 1;
    if (options.dryRun) return dryRunCommand(u, d, channel, path, options, ran, out);

    // One job at a time: each verdict is the job's own.
    struct Step {
        int memoryType;
        const char* what;
    };
    const Step steps[] = {{kProgramMemory, restore ? "restore" : "program"},
                          {kEepromMemory, "restore EEPROM"}};
    bool ok = true, stopped = false;
    int written = 0;
    for (const Step& step : steps) {
        if (step.memoryType == kEepromMemory && !restore) break;
        u->queueProgram(d, step.memoryType, path, bootloaderFile,
                        options.overwrite || crateSettings().overwriteSystemConfig, false, restore, false,
                        step.memoryType == kProgramMemory ? options.startAddress : 0);
        const Outcome o = u.run(step.what);
        written += u->progress().written;
        stopped = o.stopped;
        ok = !o.stopped && o.failed == 0 && o.count(kMsgProgrammed) == 1;
        if (!ok) break;
    }
    if (!ok) {
        // Nothing written: the module goes back to what it ran, as if it had never been asked.
        if (written == 0 && ran == kApplicationFirmware) {
            u->queueStartFirmware(channel, false);
            u.run();
        }
        std::fprintf(
            stderr, "vzctl: %s U%d %s (see the log above); %s; U%d runs its %s\n",
            restore ? "restoring" : "programming", channel, stopped ? "stopped between two rows" : "failed",
            written == 0 ? "nothing was written"
                         : "the module is incomplete and needs a new run before its application can start",
            channel, stateAfter(u, channel).c_str());
        return 1;
    }
    if (restore) {
        // The module goes back to running its application when the backup holds one.
        u->queueReadVersion(channel, true);
        const Outcome v = u.run();
        const UpdaterMessage* app = v.last(kMsgAppVersion);
        if (app && std::string(app->text().c_str()) != "unknown") {
            if (!startAndWait(u, channel, false, kApplicationFirmware)) {
                std::fprintf(stderr,
                             "vzctl: U%d: restored, but its application did not start; it runs its %s\n",
                             channel, stateAfter(u, channel).c_str());
                return 1;
            }
            std::fprintf(out, "U%d: restored from %s; its application runs\n", channel, path.c_str());
        } else {
            std::fprintf(out,
                         "U%d: restored from %s; the backup holds no application, it runs its boot loader\n",
                         channel, path.c_str());
        }
        return 0;
    }
    // What the module runs afterwards is what was written: an update application reports its own type.
    const uint32_t wanted = static_cast<uint32_t>(kind);
    if (!waitUntilRuns(u, channel, wanted)) {
        std::fprintf(stderr, "vzctl: U%d: programmed, but the started %s did not answer; it runs its %s\n",
                     channel, runningName(wanted), stateAfter(u, channel).c_str());
        return 1;
    }
    std::fprintf(out, "U%d: programmed with %s; its %s runs\n", channel, path.c_str(), runningName(wanted));
    return 0;
}

// The plan of a program or restore, worked out in the boot loader (the module's reset row tells where
// its boot loader begins; a restore compares every row) and printed; nothing is written. The module
// goes back to running what it ran.
int dryRunCommand(Updater& u, const DeviceInfo& d, int channel, const std::string& path,
                  const ProgramOptions& options, uint32_t ran, std::FILE* out) {
    bool holds = true, stopped = false;
    for (int memoryType : {kProgramMemory, kEepromMemory}) {
        if (memoryType == kEepromMemory && !options.restore) break;
        u->queueProgram(d, memoryType, path, options.kind == kBootLoaderFirmware,
                        options.overwrite || crateSettings().overwriteSystemConfig, false, options.restore,
                        true, memoryType == kProgramMemory ? options.startAddress : 0);
        const Outcome o = u.run(options.restore ? "compare" : nullptr);
        stopped = o.stopped;
        holds = !o.stopped && o.failed == 0 && o.count(kMsgPlanHolds) == 1;
        if (!holds) break;
    }
    bool back = true;
    if (ran == kApplicationFirmware) {
        back = startAndWait(u, channel, false, kApplicationFirmware);
    }
    const std::string runs = stateAfter(u, channel);
    if (!holds) {
        std::fprintf(stderr, "vzctl: dry run of U%d %s; nothing was written; U%d runs its %s\n", channel,
                     stopped ? "stopped" : "refused (see the log above)", channel, runs.c_str());
        return 1;
    }
    std::fprintf(out, "U%d: dry run: the plan for %s holds; nothing was written; U%d runs its %s\n", channel,
                 path.c_str(), channel, runs.c_str());
    return back ? 0 : 1;
}

int startCommand(int channel, bool bootLoader, const CommandContext& c) {
    std::FILE* const out = c.out;
    Updater u(c.crate, true);
    if (!startAndWait(u, channel, bootLoader, bootLoader ? 1 : kApplicationFirmware)) {
        std::fprintf(stderr, "vzctl: U%d: its %s did not start; it runs its %s\n", channel,
                     bootLoader ? "boot loader" : "application", stateAfter(u, channel).c_str());
        return 1;
    }
    std::fprintf(out, "U%d: %s started\n", channel, bootLoader ? "boot loader" : "application");
    return 0;
}

}  // namespace

namespace {

// A can command line taken apart: what checkCanWords checked before the crate was opened is what
// canCommand runs.
struct CanWords {
    std::string sub;
    int channel = 0;
    std::string path;
    ProgramOptions options;
    bool bootLoader = false;
    CampaignWords campaign;
};

int channelWord(const std::string& sub, const std::string& word, int& channel) {
    std::string why;
    const auto v = parseInteger(word, 0, kChannelCount - 1, why);
    if (!v) {
        std::fprintf(stderr, "vzctl: can %s: %s (a channel number 0..126)\n", sub.c_str(), why.c_str());
        return 2;
    }
    channel = static_cast<int>(*v);
    return -1;
}

// -1 when the words make a can command, otherwise the exit status (said on standard error).
int parseCanWords(const std::vector<std::string>& w, CanWords& c) {
    if (w.empty()) return usage("list|backup|program|restore|start|campaign ...");
    c.sub = w[0];
    const std::string& sub = c.sub;
    if (sub == "list") {
        if (w.size() != 1) {
            std::fprintf(stderr, "vzctl: can list: unexpected \"%s\"\n", w[1].c_str());
            return usage("list");
        }
        return -1;
    }
    if (sub == "backup") {
        if (w.size() != 3) return usage("backup CH FILE");
        if (const int status = channelWord(sub, w[1], c.channel); status >= 0) return status;
        c.path = w[2];
        return -1;
    }
    if (sub == "program" || sub == "restore") {
        // program CH FILE [--overwrite-config] [--kind bootloader|application|update] [--dry-run]
        // restore CH FILE [--start-address ADDR] [--dry-run]
        const bool restore = sub == "restore";
        const char* const usageText =
            restore
                ? "restore CH FILE [--start-address ADDR] [--dry-run]"
                : "program CH FILE [--overwrite-config] [--kind bootloader|application|update] [--dry-run]";
        ProgramOptions& options = c.options;
        options.restore = restore;
        if (w.size() < 3) return usage(usageText);
        if (const int status = channelWord(sub, w[1], c.channel); status >= 0) return status;
        c.path = w[2];
        for (size_t i = 3; i < w.size(); ++i) {
            if (w[i] == "--dry-run") {
                options.dryRun = true;
            } else if (!restore && w[i] == "--overwrite-config") {
                options.overwrite = true;
            } else if (!restore && w[i] == "--kind" && i + 1 < w.size()) {
                const std::string& k = w[++i];
                options.kind = k == "bootloader" ? 1 : k == "application" ? 2 : k == "update" ? 3 : 0;
                if (options.kind == 0) {
                    std::fprintf(stderr, "vzctl: --kind: \"%s\" is not bootloader, application or update\n",
                                 k.c_str());
                    return usage(usageText);
                }
            } else if (restore && w[i] == "--start-address" && i + 1 < w.size()) {
                // An instruction's address in the program memory, below the boot loader's rows.
                std::string why;
                const auto v = parseInteger(w[++i], 4, 0x17FFE, why, IntegerForm::CStyle);
                if (v && *v % 2) why = "\"" + w[i] + "\" is odd; an instruction starts at an even address";
                if (!v || *v % 2) {
                    std::fprintf(stderr, "vzctl: --start-address: %s\n", why.c_str());
                    return usage(usageText);
                }
                options.startAddress = static_cast<uint32_t>(*v);
            } else {
                std::fprintf(stderr, "vzctl: can %s: unexpected \"%s\"\n", sub.c_str(), w[i].c_str());
                return usage(usageText);
            }
        }
        return -1;
    }
    if (sub == "start") {
        if (w.size() != 3) return usage("start CH bootloader|application");
        if (const int status = channelWord(sub, w[1], c.channel); status >= 0) return status;
        if (w[2] != "bootloader" && w[2] != "application") {
            std::fprintf(stderr, "vzctl: can start: \"%s\" is not bootloader or application\n", w[2].c_str());
            return usage("start CH bootloader|application");
        }
        c.bootLoader = w[2] == "bootloader";
        return -1;
    }
    if (sub == "campaign") return parseCampaignWords(w, c.campaign);
    std::fprintf(stderr, "vzctl: can: \"%s\" is not a can command\n", sub.c_str());
    return usage("list|backup|program|restore|start|campaign ...");
}

}  // namespace

int checkCanWords(const std::vector<std::string>& w) {
    CanWords c;
    if (const int status = parseCanWords(w, c); status >= 0) return status;
    std::string why;
    if (c.sub == "backup") {
        // A backup is written to a temporary name and renamed into place: standard output cannot be.
        if (c.path == "-") {
            std::fprintf(stderr,
                         "vzctl: can backup: \"-\" (standard output) cannot take a backup; name a "
                         "file or a directory\n");
            return 2;
        }
        if (!backupDestination(c.path, why)) {
            std::fprintf(stderr, "vzctl: %s: %s\n", c.path.c_str(), why.c_str());
            return 1;
        }
    }
    if (c.sub == "campaign") return checkCampaignFiles(c.campaign);
    if ((c.sub == "program" || c.sub == "restore") && !readableFile(c.path, why)) {
        std::fprintf(stderr, "vzctl: %s: %s\n", c.path.c_str(), why.c_str());
        return 1;
    }
    return -1;
}

int canCommand(const std::vector<std::string>& w, bool json, const CommandContext& context) {
    CanWords c;
    if (const int status = parseCanWords(w, c); status >= 0) return status;
    if (crateSettings().controllerType != kQx308) {
        std::fprintf(
            stderr,
            "vzctl: module firmware updates are offered for QX308 controllers only (this controller has "
            "type %d)\n",
            crateSettings().controllerType.load());
        return 1;
    }
    stopRequested = false;
    installStopSignals(onInterrupt);
    if (c.sub == "list") return listCommand(json, context);
    if (c.sub == "campaign") return campaignCommand(c.campaign, stopRequested, context);
    if (c.sub == "backup") return backupCommand(c.channel, c.path, context);
    if (c.sub == "program" || c.sub == "restore")
        return programCommand(c.channel, c.path, c.options, context);
    return startCommand(c.channel, c.bootLoader, context);
}

}  // namespace vz::ctl
