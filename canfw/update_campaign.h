#pragma once
// A crate-wide firmware campaign: every module the file fits (or those chosen) updated in turn, each
// one backed up first, programmed, started and checked to run the file's version; a module whose
// update fails is restored from its backup and checked to run its old version again. A journal beside
// the backups, rewritten after every step, lets a campaign cut off in the middle be finished with the
// modules' real state; one campaign per crate runs at a time.
//
// It is one task on the updater's worker (CWorkerUpdateDlg::queueTask) and runs the updater's own
// jobs (backup, program, restore, start), so it writes exactly what those write. vzctl and the
// dialog read its progress and results from any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "canfw/bootload.h"
#include "canfw/campaign_journal.h"
#include "canfw/firmware_checks.h"

namespace vz {

class ModuleJobRunner;

struct CampaignOptions {
    std::string firmware;      // the application file (its name tells the kind: _FW.HEX, _FBU.HEX)
    std::vector<int> modules;  // the chosen modules; empty: every module present that the file fits
    // The folder of the backups, the journal and the summary; empty: a new folder in folderParent named
    // after the crate's serial number and the local time.
    std::string folder;
    std::string folderParent = ".";
    std::string resume;  // the folder of a campaign to finish (its journal says the rest)
    bool dryRun = false;
    bool stopOnFailure = false;
    bool overwriteConfig = false;
    // The start address of the applications the modules run now: a module whose new firmware was
    // written whole but failed needs it to be restored (a module cannot tell it). 0: not known.
    uint32_t rollbackStart = 0;
};

// Where the campaign is, for a front end's progress display.
struct CampaignProgress {
    bool running = false;
    int index = 0;  // the module worked on, 1-based, of `count`
    int count = 0;
    int channel = -1;
    CampaignStep step = CampaignStep::Pending;
    int rowsDone = 0, rowsTotal = 0;  // of the current job
    int64_t secondsLeft = -1;         // an estimate; -1 while nothing is known to base it on
};

// The messages the campaign posts besides the jobs' log lines (canfw/updater_messages.h):
// kMsgCampaign: one line of what it does; kMsgCampaignModule: a module's row changed (value: channel).

class UpdateCampaign {
  public:
    explicit UpdateCampaign(CampaignOptions options);
    ~UpdateCampaign();

    // The whole campaign on the calling thread (the updater's worker): the plan, then, unless a dry
    // run, every chosen module. False when it could not begin (error() says why) or a module failed.
    bool run(CBootload& client);

    // From any thread.
    CampaignProgress progress() const;
    std::vector<CampaignModule> modules() const;  // the plan, then the results
    std::string error() const;                    // why it could not begin
    std::string folder() const;                   // the campaign's folder, once made
    std::string fileVersion() const;
    bool began() const;  // the plan was made
    bool finished() const;
    // 0 when every chosen module runs the file's version afterwards (for a dry run: the plan updates
    // every chosen module); 1 otherwise.
    int exitStatus() const;

    // The plan and the summary as text tables, and the summary as JSON.
    std::string planText() const;
    std::string summaryText() const;
    std::string summaryJson() const;

    static constexpr const char* kJournalName = "journal.json";
    static constexpr const char* kSummaryName = "summary.json";
    static constexpr const char* kLockName = "campaign.lock";

  private:
    struct Estimate;
    bool begin(ModuleJobRunner& r);
    bool resumeJournal(ModuleJobRunner& r);
    void planModule(ModuleJobRunner& r, int channel, bool named, CampaignModule& m, int& reads, int& rows);
    bool makeFolder();
    bool takeLocks();
    void work(ModuleJobRunner& r);
    void updateModule(ModuleJobRunner& r, size_t index);
    void rollBack(ModuleJobRunner& r, size_t index, const DeviceInfo& device, const std::string& why);
    void finish(ModuleJobRunner& r);
    bool save();
    int exitStatusLocked() const;
    // The module's step (and what else changes with it) into the journal, then into the progress;
    // false when the journal could not be written.
    bool enterStep(size_t index, CampaignStep step, const std::function<void(CampaignModule&)>& more = {});
    void endStep(int units);
    void setResult(ModuleJobRunner& r, size_t index, ModuleResult result, const std::string& reason,
                   const std::string& runs);
    bool restartOld(ModuleJobRunner& r, int channel, uint32_t typeBefore);
    void say(ModuleJobRunner& r, const std::string& line);
    void changed(ModuleJobRunner& r, size_t index);
    const LoadedFirmware* fileFor(int family);
    template <typename F>
    void edit(size_t index, F&& f) {
        std::lock_guard l(lock_);
        f(journal_.modules[index]);
    }
    CampaignModule get(size_t index) const {
        std::lock_guard l(lock_);
        return journal_.modules[index];
    }

    CampaignOptions options_;
    mutable std::mutex lock_;
    CampaignJournal journal_;
    VersionRecord version_{};
    std::vector<std::pair<int, LoadedFirmware>> files_;  // the firmware read for each processor family
    std::string folder_, error_;
    bool began_ = false, finished_ = false, failed_ = false;
    CampaignProgress progress_;
    size_t current_ = SIZE_MAX;  // the journal's module worked on
    CBootload::Progress* rows_ = nullptr;
    std::unique_ptr<Estimate> estimate_;
    class Locks;
    std::unique_ptr<Locks> locks_;
};

// The version record an application file carries where the boot loader reads it (0x180); false
// when the file holds none there.
bool fileApplicationVersion(const LoadedFirmware& file, VersionRecord& version);
// The same version: numbers and build time.
bool sameVersion(const VersionRecord& a, const VersionRecord& b);
// "2.2.0.0" of a version text "2.2.0.0   Build time: ...".
std::string shortVersion(const std::string& versionText);

}  // namespace vz
