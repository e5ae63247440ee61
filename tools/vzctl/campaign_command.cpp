#include "tools/vzctl/campaign_command.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>

#include "app/core/crate.h"
#include "base/number_parse.h"
#include "canfw/update_rules.h"
#include "canfw/updater_mailbox.h"
#include "canfw/updater_worker.h"
#include "tools/vzctl/file_checks.h"
#include "tools/vzctl/progress_line.h"

namespace vz::ctl {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "campaign FILE [--modules LIST] [--backup-dir DIR] [--dry-run] [--stop-on-failure] "
    "[--overwrite-config] [--rollback-start ADDR] [--verbose] | campaign --resume DIR [--rollback-start "
    "ADDR]";

int usage(const std::string& why) {
    if (!why.empty()) std::fprintf(stderr, "vzctl: can campaign: %s\n", why.c_str());
    std::fprintf(stderr, "vzctl: usage: can %s\n", kUsage);
    return 2;
}

// "1,3,7-12": channel numbers and ranges, each through the one range-checked parser.
bool parseModuleList(const std::string& list, std::vector<int>& out, std::string& why) {
    std::set<int> chosen;
    size_t at = 0;
    while (at <= list.size()) {
        const size_t comma = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, comma - at);
        const size_t dash = item.find('-', 1);
        const std::string first = item.substr(0, dash),
                          last = dash == std::string::npos ? first : item.substr(dash + 1);
        const auto a = parseInteger(first, 0, 126, why),
                   b = a ? parseInteger(last, 0, 126, why) : std::nullopt;
        if (!a || !b) {
            why = "--modules: " + why +
                  " (channel numbers 0..126 and ranges such as 7-12, separated by commas)";
            return false;
        }
        if (*b < *a) {
            why = "--modules: \"" + item + "\" runs backwards";
            return false;
        }
        for (int64_t ch = *a; ch <= *b; ++ch) chosen.insert(static_cast<int>(ch));
        at = comma + 1;
    }
    out.assign(chosen.begin(), chosen.end());
    return true;
}

std::string timeLeft(int64_t seconds) {
    if (seconds < 0) return "";
    if (seconds < 60) return ", about " + std::to_string(seconds) + " s left";
    return ", about " + std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s left";
}

// The jobs' log: all of it when asked, otherwise the lines that tell why a job failed or was refused.
// A command that goes unanswered while a module restarts, and memory a processor does not have at
// the end of a backup's sweep, are part of every run and left to --verbose.
class JobLog {
  public:
    explicit JobLog(bool verbose) : verbose_(verbose) {}
    void add(const std::string& text, ProgressLine& line) {
        pending_ += text;
        for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            std::string l = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            while (!l.empty() && l.back() == '\r') l.pop_back();
            const size_t error = l.find("Error: ");
            const bool tells = error != std::string::npos &&
                               l.find("Error: command failed") == std::string::npos &&
                               l.find("Error: Read of version-info failed") == std::string::npos;
            if (verbose_ || tells) {
                line.clear();
                std::fprintf(stderr, "%s\n", l.c_str());
            }
        }
    }

  private:
    bool verbose_;
    std::string pending_;
};

}  // namespace

int parseCampaignWords(const std::vector<std::string>& w, CampaignWords& c) {
    CampaignOptions& o = c.options;
    bool modulesGiven = false;
    for (size_t i = 1; i < w.size(); ++i) {
        const std::string& a = w[i];
        const bool hasValue = i + 1 < w.size();
        if (a == "--dry-run") {
            o.dryRun = true;
        } else if (a == "--stop-on-failure") {
            o.stopOnFailure = true;
        } else if (a == "--overwrite-config") {
            o.overwriteConfig = true;
        } else if (a == "--verbose") {
            c.verbose = true;
        } else if (a == "--modules" && hasValue) {
            std::string why;
            if (!parseModuleList(w[++i], o.modules, why)) return usage(why);
            modulesGiven = true;
        } else if (a == "--backup-dir" && hasValue) {
            o.folder = w[++i];
            if (o.folder.empty()) return usage("--backup-dir: an empty name");
        } else if (a == "--resume" && hasValue) {
            o.resume = w[++i];
            if (o.resume.empty()) return usage("--resume: an empty name");
        } else if (a == "--rollback-start" && hasValue) {
            // An instruction's address in program memory, below the boot loader's rows.
            std::string why;
            const auto v = parseInteger(w[++i], 4, 0x17FFE, why, IntegerForm::CStyle);
            if (v && *v % 2) why = "\"" + w[i] + "\" is odd; an instruction starts at an even address";
            if (!v || *v % 2) return usage("--rollback-start: " + why);
            o.rollbackStart = static_cast<uint32_t>(*v);
        } else if (!a.empty() && a[0] != '-' && o.firmware.empty()) {
            o.firmware = a;
        } else {
            return usage("unexpected \"" + a + "\"");
        }
    }
    if (o.resume.empty() && o.firmware.empty()) return usage("no firmware file given");
    if (!o.resume.empty() &&
        (o.dryRun || modulesGiven || !o.folder.empty() || o.stopOnFailure || o.overwriteConfig))
        return usage(
            "--resume finishes a campaign as it began: --dry-run, --modules, --backup-dir, "
            "--stop-on-failure and --overwrite-config do not go with it");
    return -1;
}

int checkCampaignFiles(const CampaignWords& c) {
    const CampaignOptions& o = c.options;
    std::string why;
    auto refuse = [](const std::string& what, const std::string& reason) {
        std::fprintf(stderr, "vzctl: %s: %s\n", what.c_str(), reason.c_str());
        return 1;
    };
    if (!o.firmware.empty()) {
        if (!readableFile(o.firmware, why)) return refuse(o.firmware, why);
        const int kind = firmwareKindByName(o.firmware);
        if (kind != 2 && kind != 3)
            return refuse(o.firmware,
                          "a campaign programs applications, and the name does not tell one (..._FW.HEX or "
                          "..._FBU.HEX); nothing was written");
    }
    if (!o.resume.empty()) {
        CampaignJournal j;
        if (!readJournal(o.resume + "/" + UpdateCampaign::kJournalName, j, why)) return refuse(o.resume, why);
        return -1;
    }
    if (o.dryRun) return -1;
    if (!o.folder.empty()) {
        std::error_code ec;
        if (fs::exists(fs::path(o.folder) / UpdateCampaign::kJournalName, ec))
            return refuse(o.folder, "holds a campaign already: finish it with --resume " + o.folder);
        if (fs::exists(o.folder, ec)) {
            if (!writableDirectory(o.folder, why)) return refuse(o.folder, why);
        } else if (!writableFile(o.folder, why)) {
            return refuse(o.folder, why);
        }
    } else if (!writableDirectory(o.folderParent, why)) {
        return refuse("the current directory (where the campaign's folder goes)", why);
    }
    return -1;
}

int campaignCommand(const CampaignWords& c, const std::atomic<bool>& stopRequested,
                    const CommandContext& context) {
    std::FILE* const out = context.out;
    std::FILE* const err = context.err;
    UpdaterMailbox mailbox;
    CWorkerUpdateDlg updater(context.crate.refs());
    updater.startWorker(mailbox);
    auto campaign = std::make_shared<UpdateCampaign>(c.options);
    // The campaign's verdict is its modules' (exitStatus), not the task's.
    updater.queueTask([campaign](CBootload& client) {
        campaign->run(client);
        return true;
    });

    ProgressLine line(err);
    JobLog jobLog(c.verbose);
    auto handle = [&](const UpdaterMessage& m) {
        if (m.kind == kMsgCampaign) {
            line.clear();
            std::fputs(m.text().c_str(), err);
        } else if (m.kind == kMsgLog) {
            jobLog.add(m.text(), line);
        }
    };
    bool stopping = false;
    int lastChannel = -1, lastDone = -1;
    CampaignStep lastStep = CampaignStep::Pending;
    for (;;) {
        const bool ended = campaign->finished() && updater.queuedJobs() == 0;
        while (auto m = mailbox.take(0)) handle(*m);
        if (ended) break;
        if (stopRequested && !stopping) {
            stopping = true;
            line.clear();
            std::fprintf(err, "vzctl: stopping at the next safe point ...\n");
            updater.stopRunningJob();
        }
        const CampaignProgress p = campaign->progress();
        const bool rowsStep = p.step == CampaignStep::Backup || p.step == CampaignStep::Program ||
                              p.step == CampaignStep::Restore;
        if (p.running && p.channel >= 0 && p.step != CampaignStep::Pending && p.step != CampaignStep::Done) {
            const std::string where = "U" + std::to_string(p.channel) + " (" + std::to_string(p.index) +
                                      " of " + std::to_string(p.count) + ") " + stepName(p.step);
            if (line.active()) {
                std::string text = where;
                if (rowsStep && p.rowsTotal > 0) {
                    const int width = 24, filled = width * std::min(p.rowsDone, p.rowsTotal) / p.rowsTotal;
                    text += " [" + std::string(filled, '#') + std::string(width - filled, '.') + "] " +
                            std::to_string(p.rowsDone) + "/" + std::to_string(p.rowsTotal) + " rows";
                }
                line.show(text + timeLeft(p.secondsLeft));
            } else if (rowsStep && p.rowsTotal > 0 &&
                       (p.channel != lastChannel || p.step != lastStep ||
                        p.rowsDone / 100 != lastDone / 100 ||
                        (p.rowsDone == p.rowsTotal && lastDone != p.rowsDone))) {
                std::fprintf(err, "campaign: %s: %d of %d rows%s\n", where.c_str(), p.rowsDone, p.rowsTotal,
                             timeLeft(p.secondsLeft).c_str());
                lastChannel = p.channel;
                lastStep = p.step;
                lastDone = p.rowsDone;
            }
        }
        if (auto m = mailbox.take(50)) handle(*m);
    }
    line.clear();
    updater.closeUpdater();
    if (!campaign->began()) {
        std::fprintf(err, "vzctl: can campaign: %s\n", campaign->error().c_str());
        return 1;
    }
    if (c.options.dryRun) {
        std::fputs(campaign->planText().c_str(), out);
        std::fprintf(out, "dry run: nothing was written\n");
        return campaign->exitStatus();
    }
    std::fputs(campaign->summaryText().c_str(), out);
    if (!campaign->folder().empty())
        std::fprintf(err, "vzctl: the summary is in %s/%s\n", campaign->folder().c_str(),
                     UpdateCampaign::kSummaryName);
    if (!campaign->error().empty()) std::fprintf(err, "vzctl: can campaign: %s\n", campaign->error().c_str());
    return campaign->exitStatus();
}

}  // namespace vz::ctl
