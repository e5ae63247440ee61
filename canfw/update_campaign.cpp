#include "canfw/update_campaign.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/file_replacement.h"
#include "base/text_format.h"
#include "canfw/campaign_lock.h"
#include "canfw/device_table.h"
#include "canfw/module_job_runner.h"
#include "canfw/update_rules.h"
#include "channel/channel_table.h"
#include "link/usb_link.h"

namespace vz {
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kVersionRecordAt = 0x180;  // where the boot loader reads an application's version

const char* runningName(uint32_t type) {
    switch (type) {
        case 1:
            return "boot loader";
        case 2:
            return "application";
        case 3:
            return "update application";
        default:
            return "nothing that answers";
    }
}

bool application(uint32_t type) {
    return type == kApplicationFirmware || type == kUpdateFirmware;
}

std::string localTime(const char* format) {
    const std::time_t t = static_cast<std::time_t>(clock().localWallUs() / 1000000);
    std::tm tm{};
    gmtime_r(&t, &tm);  // the clock's wall time already has the local zone applied
    char text[40];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

// A refusal's log line as a reason: without "Error: ", the line end and "; nothing was written".
std::string reasonOf(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line.erase(0, line.find_first_not_of(' '));
    if (line.rfind("Error: ", 0) == 0) line.erase(0, 7);
    if (const size_t at = line.find("; nothing was written"); at != std::string::npos) line.erase(at);
    return line;
}

std::string folderSafe(const std::string& text) {
    std::string out;
    for (char c : text)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') ? c : '_';
    return out.empty() ? "crate" : out;
}

// Reads a backup takes of a processor: the vector tables, the flash, the EEPROM and the configuration.
int backupReads(const DeviceInfo& d) {
    DeviceLookup found;
    if (!lookupDevice(d.deviceID, d.procID, found) || !found.layout) return 0;
    const DeviceMemoryLayout& L = *found.layout;
    return static_cast<int>((L.flashBase + 4 * L.pmRowSize - 1) / (4 * L.pmRowSize) + L.pmRows +
                            L.eepromRows + L.configRows);
}

}  // namespace

bool fileApplicationVersion(const LoadedFirmware& file, VersionRecord& version) {
    uint8_t r[15] = {};
    bool found = false;
    for (const MemoryRow& row : file.rows) {
        if (row.empty || row.memoryType != kProgramMemory) continue;
        const uint32_t span = 2u * static_cast<uint32_t>(row.wordsPerRow);
        if (kVersionRecordAt < row.baseAddress || kVersionRecordAt + 10 > row.baseAddress + span) continue;
        for (int k = 0; k < 5; ++k)
            for (int b = 0; b < 3; ++b)
                r[3 * k + b] = row.words[2 * (kVersionRecordAt - row.baseAddress) + 4 * k + b];
        found = true;
        break;
    }
    if (!found || std::all_of(r, r + 14, [](uint8_t b) { return b == 0xFF; })) return false;
    version = decodeVersionRecord(r);
    return version.major != 0 || version.year != 0;
}

bool sameVersion(const VersionRecord& a, const VersionRecord& b) {
    return a.major == b.major && a.minor == b.minor && a.third == b.third && a.fourth == b.fourth &&
           a.day == b.day && a.month == b.month && a.year == b.year && a.second == b.second &&
           a.minute == b.minute && a.hour == b.hour;
}

std::string shortVersion(const std::string& versionText) {
    return versionText.substr(0, versionText.find(' '));
}

// How long the rest will take, from what the steps done so far took: a read of a backup, a row
// programmed and a start each at their own pace.
struct UpdateCampaign::Estimate {
    int64_t stepSinceUs = 0;
    double backupUs = 0, programUs = 0, startUs = 0;
    int64_t backupUnits = 0, programUnits = 0, starts = 0;
    std::vector<int> reads, rows;  // per journal module: what its backup and its programming take

    void account(CampaignStep step, int units, int64_t nowUs) {
        const double took = static_cast<double>(nowUs - stepSinceUs);
        if (step == CampaignStep::Backup && units > 0) {
            backupUs += took;
            backupUnits += units;
        } else if (step == CampaignStep::Program && units > 0) {
            programUs += took;
            programUnits += units;
        } else if (step == CampaignStep::Start) {
            startUs += took;
            ++starts;
        }
        stepSinceUs = nowUs;
    }
};

class UpdateCampaign::Locks {
  public:
    CampaignLock crate, folder;
};

UpdateCampaign::UpdateCampaign(CampaignOptions options)
    : options_(std::move(options)),
      estimate_(std::make_unique<Estimate>()),
      locks_(std::make_unique<Locks>()) {}

UpdateCampaign::~UpdateCampaign() = default;

void UpdateCampaign::say(ModuleJobRunner& r, const std::string& line) {
    r.tell(kMsgCampaign, line + "\n");
}

void UpdateCampaign::changed(ModuleJobRunner& r, size_t index) {
    r.tell(kMsgCampaignModule, static_cast<uint32_t>(get(index).channel));
}

const LoadedFirmware* UpdateCampaign::fileFor(int family) {
    for (auto& [f, file] : files_)
        if (f == family) return &file;
    LoadedFirmware file;
    if (!loadFirmwareFile(journal_.firmware, family, file, [](const std::string&) {})) return nullptr;
    files_.emplace_back(family, std::move(file));
    return &files_.back().second;
}

bool UpdateCampaign::save() {
    std::string why;
    CampaignJournal copy;
    {
        std::lock_guard l(lock_);
        copy = journal_;
    }
    if (writeJournal(folder_ + "/" + kJournalName, copy, why)) return true;
    std::lock_guard l(lock_);
    error_ = "the journal cannot be written: " + why;
    return false;
}

bool UpdateCampaign::run(CBootload& client) {
    ModuleJobRunner r(client);
    {
        std::lock_guard l(lock_);
        rows_ = &client.progress();
        progress_.running = true;
    }
    bool ok = options_.resume.empty() ? begin(r) : resumeJournal(r);
    if (!ok) {
        say(r, "Campaign: " + error());
    } else if (!options_.dryRun) {
        work(r);
        finish(r);
    }
    locks_ = std::make_unique<Locks>();  // another campaign may begin now
    std::lock_guard l(lock_);
    rows_ = nullptr;
    progress_.running = false;
    finished_ = true;
    return ok && exitStatusLocked() == 0;
}

bool UpdateCampaign::begin(ModuleJobRunner& r) {
    auto fail = [&](const std::string& why) {
        std::lock_guard l(lock_);
        error_ = why;
        return false;
    };
    const std::string& path = options_.firmware;
    const int kind = firmwareKindByName(path);
    if (kind != kApplicationFirmware && kind != kUpdateFirmware)
        return fail(path +
                    ": a campaign programs applications; the name must tell one (..._FW.HEX, ..._FBU.HEX)");
    std::error_code ec;
    const std::string absolute = fs::absolute(path, ec).lexically_normal().string();
    CampaignJournal j;
    if (!fileFingerprint(path, j.firmwareSize, j.firmwareHash)) return fail(path + ": cannot be read");
    j.firmware = ec ? path : absolute;
    j.kind = kind;
    {
        std::lock_guard l(lock_);
        journal_.firmware = j.firmware;
    }
    const LoadedFirmware* file = fileFor(kDsPic30F);
    if (!file) return fail(path + ": cannot be read");
    if (file->report.damaged())
        return fail(path + ": HEX-file damaged (" + file->report.damageText() + "); nothing was written");
    if (!file->hexOk) return fail(path + ": holds no data; nothing was written");
    if (!fileApplicationVersion(*file, version_))
        return fail(path +
                    ": the file carries no version record where the boot loader reads it (0x180), so no "
                    "module could be checked to run it; nothing was written");
    j.fileVersion = versionText(version_);
    j.crate = usbSerial();
    j.overwriteConfig = options_.overwriteConfig;
    j.stopOnFailure = options_.stopOnFailure;
    j.rollbackStart = options_.rollbackStart;
    j.started = localTime("%Y-%m-%d %H:%M:%S");
    std::string why;
    if (!options_.dryRun && !locks_->crate.take(crateLockPath(j.crate), why))
        return fail("crate " + j.crate + ": " + why);
    {
        std::lock_guard l(lock_);
        journal_ = j;
    }

    std::vector<int> channels = options_.modules;
    const bool named = !channels.empty();
    if (!named)
        for (int ch = 0; ch < kChannelCount; ++ch)
            if (channelPresent(ch)) channels.push_back(ch);
    say(r, "Campaign: " + path + " (" + firmwareTypeName(kind) + " " + shortVersion(j.fileVersion) +
               ") on crate " + j.crate + ": looking at " + std::to_string(channels.size()) + " module" +
               (channels.size() == 1 ? "" : "s"));
    for (int ch : channels) {
        if (r.stopRequested()) return fail("stopped by request while the plan was made; nothing was written");
        CampaignModule m;
        int reads = 0, rows = 0;
        planModule(r, ch, named, m, reads, rows);
        std::lock_guard l(lock_);
        journal_.modules.push_back(std::move(m));
        estimate_->reads.push_back(reads);
        estimate_->rows.push_back(rows);
    }
    {
        std::lock_guard l(lock_);
        began_ = true;
    }
    if (options_.dryRun) return true;
    if (!makeFolder()) return false;
    if (!locks_->folder.take(folder_ + "/" + kLockName, why)) return fail(folder_ + ": " + why);
    if (!save()) return false;
    r.tell(kMsgCampaign, planText());
    say(r, "Campaign: backups, journal and summary in " + folder_);
    return true;
}

void UpdateCampaign::planModule(ModuleJobRunner& r, int channel, bool named, CampaignModule& m, int& reads,
                                int& rows) {
    reads = rows = 0;
    m.channel = channel;
    m.chosen = named;
    if (channelPresent(channel)) m.serial = channelState().channelTable.channels[channel].foundSerial;
    DeviceInfo d;
    if (!r.identify(channel, d)) {
        m.result = ModuleResult::Skipped;
        m.reason = "no boot loader answered";
        m.chosen = true;  // a module of the crate that cannot be asked is not known to be up to date
        m.versionBefore = m.versionAfter = "?";
        return;
    }
    m.processor = d.name;
    m.typeBefore = r.runningType(channel);
    VersionRecord now{};
    m.hadApplication = r.readVersion(channel, true, now) && versionText(now) != "unknown";
    m.versionBefore = m.hadApplication ? versionText(now) : "none";
    const LoadedFirmware* file = fileFor(d.family);
    const std::string refusal = file ? firmwareRefusal(d, *file, kProgramMemory, false, false, true)
                                     : std::string("Error: the file cannot be read");
    if (!refusal.empty()) {
        m.result = ModuleResult::Skipped;
        m.reason = reasonOf(refusal);
        m.versionAfter = m.versionBefore;
        return;
    }
    m.chosen = true;
    if (m.typeBefore == static_cast<uint32_t>(journal_.kind) && m.hadApplication &&
        sameVersion(now, version_)) {
        m.result = ModuleResult::Current;
        m.step = CampaignStep::Done;
        m.versionAfter = m.versionBefore;
        m.runs = runningName(m.typeBefore);
        m.reason = "already runs the file's version; nothing written";
        return;
    }
    m.versionAfter = journal_.fileVersion;
    // What its update will take, for the estimate of the time left.
    reads = backupReads(d);
    rows = 0;
    for (int i = 0; i < kPmRows && file; ++i) rows += !file->rows[static_cast<size_t>(i)].empty;
}

bool UpdateCampaign::makeFolder() {
    std::error_code ec;
    std::string folder = options_.folder;
    if (folder.empty()) {
        const std::string base =
            options_.folderParent + "/" + folderSafe(journal_.crate) + "_" + localTime("%Y%m%d-%H%M%S");
        folder = base;
        for (int n = 2; fs::exists(folder, ec); ++n) folder = base + "-" + std::to_string(n);
    } else if (fs::exists(fs::path(folder) / kJournalName, ec)) {
        std::lock_guard l(lock_);
        error_ = folder + " holds a campaign already: finish it with --resume " + folder;
        return false;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder)) {
        std::lock_guard l(lock_);
        error_ = folder + ": the folder cannot be made" + (ec ? " (" + ec.message() + ")" : std::string());
        return false;
    }
    std::lock_guard l(lock_);
    folder_ = folder;
    return true;
}

bool UpdateCampaign::resumeJournal(ModuleJobRunner& r) {
    auto fail = [&](const std::string& why) {
        std::lock_guard l(lock_);
        error_ = why;
        return false;
    };
    std::string folder = options_.resume;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string why;
    if (!locks_->folder.take(folder + "/" + kLockName, why)) return fail(folder + ": " + why);
    CampaignJournal j;
    if (!readJournal(folder + "/" + kJournalName, j, why)) return fail(folder + ": " + why);
    const std::string crate = usbSerial();
    if (j.crate != crate)
        return fail(folder + ": the campaign is one of crate " + j.crate + ", this crate is " + crate);
    if (!locks_->crate.take(crateLockPath(crate), why)) return fail("crate " + crate + ": " + why);
    if (!options_.firmware.empty()) {
        std::error_code ec;
        if (fs::absolute(options_.firmware, ec).lexically_normal().string() != j.firmware)
            return fail(folder + ": the campaign there writes " + j.firmware + ", not " + options_.firmware);
    }
    uint64_t size = 0;
    std::string hash;
    if (!fileFingerprint(j.firmware, size, hash) || size != j.firmwareSize || hash != j.firmwareHash)
        return fail(j.firmware +
                    ": not the file the campaign began with (it changed or is gone); nothing was written");
    if (options_.rollbackStart) j.rollbackStart = options_.rollbackStart;
    j.state = "running";
    {
        std::lock_guard l(lock_);
        journal_ = j;
        folder_ = folder;
    }
    const LoadedFirmware* file = fileFor(kDsPic30F);
    if (!file || !fileApplicationVersion(*file, version_) || versionText(version_) != j.fileVersion)
        return fail(j.firmware + ": its version record is not the one the campaign began with");
    int left = 0, rows = 0;
    for (int i = 0; i < kPmRows; ++i) rows += !file->rows[static_cast<size_t>(i)].empty;
    for (const CampaignModule& m : j.modules) {
        int reads = 0;
        for (const DeviceTableEntry& e : deviceTable())
            if (e.name && m.processor == e.name) {
                DeviceInfo d;
                d.deviceID = e.deviceID;
                d.procID = e.procID;
                reads = backupReads(d);
                break;
            }
        std::lock_guard l(lock_);
        estimate_->reads.push_back(reads);
        estimate_->rows.push_back(rows);
        left += !finalResult(m.result);
    }
    {
        std::lock_guard l(lock_);
        began_ = true;
    }
    if (!save()) return false;
    say(r, "Campaign: resuming " + folder + " (" + j.firmware + ", " + shortVersion(j.fileVersion) +
               "): " + std::to_string(left) + " of " + std::to_string(j.modules.size()) + " modules left");
    return true;
}

bool UpdateCampaign::enterStep(size_t index, CampaignStep step,
                               const std::function<void(CampaignModule&)>& more) {
    edit(index, [&](CampaignModule& m) {
        m.step = step;
        if (more) more(m);
    });
    // The journal first: a front end that shows the step may be told the process ended right then.
    const bool saved = save();
    std::lock_guard l(lock_);
    progress_.step = step;
    if (rows_) {
        rows_->done = 0;  // the rows shown are the new step's job's
        rows_->total = 0;
    }
    estimate_->stepSinceUs = clock().nowUs();
    return saved;
}

void UpdateCampaign::endStep(int units) {
    std::lock_guard l(lock_);
    estimate_->account(progress_.step, units, clock().nowUs());
}

void UpdateCampaign::setResult(ModuleJobRunner& r, size_t index, ModuleResult result,
                               const std::string& reason, const std::string& runs) {
    edit(index, [&](CampaignModule& m) {
        m.result = result;
        m.reason = reason;
        m.runs = runs;
        if (result == ModuleResult::Updated || result == ModuleResult::Restored ||
            result == ModuleResult::NotUpdated)
            m.step = CampaignStep::Done;
        // What it runs afterwards: its old version unless the update got through; not known of a
        // module stopped or failed in the middle.
        if (result == ModuleResult::Restored || result == ModuleResult::NotUpdated ||
            result == ModuleResult::NotReached)
            m.versionAfter = m.versionBefore;
        if (result == ModuleResult::Stopped || result == ModuleResult::Failed) m.versionAfter = "?";
    });
    save();
    changed(r, index);
    const CampaignModule m = get(index);
    say(r, formatText(kLineLimit, "U%d: %s%s%s", m.channel, resultName(result), reason.empty() ? "" : ": ",
                      reason.c_str()));
}

bool UpdateCampaign::restartOld(ModuleJobRunner& r, int channel, uint32_t typeBefore) {
    return !application(typeBefore) || r.startAndWait(channel, false, typeBefore);
}

void UpdateCampaign::work(ModuleJobRunner& r) {
    const size_t n = journal_.modules.size();
    int count = 0;
    for (size_t i = 0; i < n; ++i) count += !finalResult(get(i).result);
    {
        std::lock_guard l(lock_);
        progress_.count = count;
    }
    int k = 0;
    for (size_t i = 0; i < n; ++i) {
        const CampaignModule m = get(i);
        if (finalResult(m.result)) continue;
        ++k;
        const bool stopped = r.stopRequested(), journalLost = !error().empty(),
                   afterFailure = failed_ && journal_.stopOnFailure;
        if (stopped || journalLost || afterFailure) {
            setResult(r, i, ModuleResult::NotReached,
                      stopped       ? "the campaign was stopped before it"
                      : journalLost ? "the campaign ended: " + error()
                                    : "--stop-on-failure: the campaign ended after a module failed",
                      m.runs);
            continue;
        }
        {
            std::lock_guard l(lock_);
            progress_.index = k;
            progress_.channel = m.channel;
            current_ = i;
        }
        say(r, formatText(kLineLimit, "U%d (%d of %d): %s", m.channel, k, count,
                          m.step == CampaignStep::Pending
                              ? "backup, program, start"
                              : ("resumed at its " + std::string(stepName(m.step)) + " step").c_str()));
        updateModule(r, i);
        const ModuleResult result = get(i).result;
        if (result != ModuleResult::Updated && result != ModuleResult::Current &&
            result != ModuleResult::Stopped)
            failed_ = true;
    }
    std::lock_guard l(lock_);
    current_ = SIZE_MAX;
}

void UpdateCampaign::updateModule(ModuleJobRunner& r, size_t i) {
    const CampaignModule start = get(i);
    const int ch = start.channel;
    const uint32_t kind = static_cast<uint32_t>(journal_.kind);
    DeviceInfo d;
    if (!r.identify(ch, d)) {
        if (start.step <= CampaignStep::Backup)
            setResult(r, i, ModuleResult::NotUpdated, "its boot loader did not answer; nothing was written",
                      "?");
        else
            setResult(r, i, ModuleResult::Failed,
                      "its boot loader did not answer in the middle of its update; its backup is " + folder_ +
                          "/" + start.backup,
                      "?");
        return;
    }
    // What the module really runs: a resumed module whose start got through before the cut is done.
    const uint32_t runs = r.runningType(ch);
    VersionRecord now{};
    if (runs == kind && r.readVersion(ch, true, now) && sameVersion(now, version_)) {
        edit(i, [&](CampaignModule& m) { m.versionAfter = versionText(now); });
        setResult(r, i, ModuleResult::Updated,
                  start.step == CampaignStep::Pending ? "it runs the file's version already" : "",
                  runningName(runs));
        return;
    }
    const std::string backupPath = folder_ + "/" + start.backup;
    const bool haveBackup = !start.backup.empty() && backupReadsBack(backupPath, d);
    if (start.step > CampaignStep::Backup && !haveBackup) {
        setResult(r, i, ModuleResult::Failed,
                  "its backup " + backupPath + " is gone or damaged; the module was left as it is",
                  runningName(runs));
        return;
    }
    if (start.step == CampaignStep::Restore) {
        rollBack(r, i, d, start.failure.empty() ? "its update failed" : start.failure);
        return;
    }

    bool untouched = false;  // nothing of the new file can have reached the module yet
    if (start.step <= CampaignStep::Backup) {
        untouched = true;
        if (!enterStep(i, CampaignStep::Backup, [&](CampaignModule& m) { m.typeBefore = runs; }))
            return setResult(r, i, ModuleResult::NotReached, "the campaign ended: " + error(), "");
        if (!r.bootLoaderRuns(ch)) {
            restartOld(r, ch, runs);
            return setResult(r, i, ModuleResult::NotUpdated,
                             "its boot loader did not start; nothing was written",
                             runningName(r.runningType(ch)));
        }
        const std::string name =
            fs::path(proposedBackupName("", ch, d.family, clock().localWallUs())).filename().string();
        const std::string path = folder_ + "/" + name;
        say(r, formatText(kLineLimit, "U%d: backup to %s", ch, path.c_str()));
        const bool ok = r.backup(d, path) && backupReadsBack(path, d);
        endStep(r.client().progress().done);
        if (!ok) {
            const bool stopped = r.stopRequested();
            restartOld(r, ch, runs);
            enterStep(i, CampaignStep::Pending);
            return setResult(r, i, stopped ? ModuleResult::Stopped : ModuleResult::NotUpdated,
                             stopped ? "stopped during its backup; nothing was written"
                                     : "its backup failed (see the log); nothing was written",
                             runningName(r.runningType(ch)));
        }
        edit(i, [&](CampaignModule& m) {
            m.backup = name;
            m.startKept = application(runs);
        });
    }

    // Program: from here on the module's start address may become the new file's.
    const bool keptBefore = get(i).startKept;
    if (!enterStep(i, CampaignStep::Program, [](CampaignModule& m) { m.startKept = false; }))
        return setResult(r, i, ModuleResult::NotReached, "the campaign ended: " + error(), "");
    if (!r.bootLoaderRuns(ch)) return rollBack(r, i, d, "its boot loader did not start for programming");
    const ModuleJobRunner::Written w = r.program(d, journal_.firmware, journal_.overwriteConfig);
    endStep(w.rows);
    if (!w.ok) {
        if (!w.mayHaveSentParameters()) edit(i, [&](CampaignModule& m) { m.startKept = keptBefore; });
        untouched = untouched && w.rows == 0;
        if (untouched) {
            // Refused (or stopped) before its first row: the module is as it was.
            const bool stopped = r.stopRequested();
            const bool back = restartOld(r, ch, get(i).typeBefore);
            enterStep(i, stopped ? CampaignStep::Pending : CampaignStep::Done);
            return setResult(r, i,
                             stopped ? ModuleResult::Stopped
                             : back  ? ModuleResult::NotUpdated
                                     : ModuleResult::Failed,
                             std::string(stopped ? "stopped before its first row"
                                                 : "refused before its first row (see the log)") +
                                 "; nothing was written" +
                                 (back ? "" : "; its old firmware did not start again"),
                             runningName(r.runningType(ch)));
        }
        if (r.stopRequested())
            return setResult(r, i, ModuleResult::Stopped,
                             formatText(kLineLimit,
                                        "stopped after %d of %d rows: the module is incomplete and stays in "
                                        "its boot loader; --resume %s finishes it",
                                        w.rows, w.planned, folder_.c_str()),
                             runningName(1));
        return rollBack(
            r, i, d,
            w.planned ? formatText(kLineLimit, "programming failed after %d of %d rows", w.rows, w.planned)
                      : std::string("programming failed (see the log)"));
    }

    // The programming job started the new firmware; the module says when it runs it, and which version.
    enterStep(i, CampaignStep::Start);
    const bool started = r.waitUntilRuns(ch, kind);
    endStep(1);
    if (!started) return rollBack(r, i, d, "the new firmware did not start");
    VersionRecord after{};
    if (!r.readVersion(ch, true, after) || !sameVersion(after, version_))
        return rollBack(r, i, d, "it runs " + shortVersion(versionText(after)) + ", not the file's version");
    edit(i, [&](CampaignModule& m) { m.versionAfter = versionText(after); });
    setResult(r, i, ModuleResult::Updated, "", runningName(kind));
}

void UpdateCampaign::rollBack(ModuleJobRunner& r, size_t i, const DeviceInfo& d, const std::string& why) {
    enterStep(i, CampaignStep::Restore, [&](CampaignModule& m) { m.reason = m.failure = why; });
    const CampaignModule m = get(i);
    const int ch = m.channel;
    const std::string backup = folder_ + "/" + m.backup;
    say(r, formatText(kLineLimit, "U%d: %s; restoring it from %s", ch, why.c_str(), backup.c_str()));
    auto failed = [&](const std::string& what) {
        setResult(r, i, ModuleResult::Failed, why + "; " + what + "; its backup is " + backup,
                  runningName(r.runningType(ch)));
    };
    if (!r.bootLoaderRuns(ch)) return failed("not restored: its boot loader does not start");
    const uint32_t start = m.startKept ? 0 : journal_.rollbackStart;
    if (m.hadApplication && !m.startKept && !start)
        return failed(
            "not restored: a module cannot tell the start address of its old application, and none was "
            "given (--rollback-start ADDR; or vzctl can restore " +
            std::to_string(ch) + " " + backup + " --start-address ADDR)");
    const ModuleJobRunner::Written w = r.restoreProgramMemory(d, backup, start, m.startKept);
    endStep(w.rows);
    if (!w.ok) {
        if (r.stopRequested())
            return setResult(r, i, ModuleResult::Stopped,
                             why + "; stopped while it was restored; --resume " + folder_ + " finishes it",
                             runningName(r.runningType(ch)));
        return failed("restoring it failed too (see the log)");
    }
    if (!m.hadApplication)
        return setResult(r, i, ModuleResult::Restored,
                         why + "; restored: it holds its boot loader alone again",
                         runningName(r.runningType(ch)));
    const uint32_t wanted = application(m.typeBefore) ? m.typeBefore : uint32_t{kApplicationFirmware};
    if (!r.startAndWait(ch, false, wanted)) return failed("restored, but its old application does not start");
    VersionRecord v{};
    if (!r.readVersion(ch, true, v) || versionText(v) != m.versionBefore)
        return failed("restored, but it runs " + shortVersion(versionText(v)) + " instead of " +
                      shortVersion(m.versionBefore));
    setResult(r, i, ModuleResult::Restored, why + "; restored, it runs its old version again",
              runningName(wanted));
}

void UpdateCampaign::finish(ModuleJobRunner& r) {
    bool complete = error().empty();
    for (const CampaignModule& m : modules()) complete = complete && finalResult(m.result);
    {
        std::lock_guard l(lock_);
        journal_.state = complete ? "finished" : "stopped";
    }
    save();
    const std::string json = summaryJson();
    std::string why;
    if (!replaceFileContents(folder_ + "/" + kSummaryName, json.data(), json.size(), why))
        say(r, "Campaign: the summary cannot be written: " + why);
    if (!complete) say(r, "Campaign: not finished; vzctl can campaign --resume " + folder_ + " finishes it");
}

CampaignProgress UpdateCampaign::progress() const {
    std::lock_guard l(lock_);
    CampaignProgress p = progress_;
    if (rows_) {
        p.rowsDone = rows_->done;
        p.rowsTotal = rows_->total;
    }
    if (current_ == SIZE_MAX || !p.running) return p;
    const Estimate& e = *estimate_;
    const double elapsed = static_cast<double>(clock().nowUs() - e.stepSinceUs);
    double perRead = e.backupUnits ? e.backupUs / static_cast<double>(e.backupUnits) : -1;
    double perRow = e.programUnits ? e.programUs / static_cast<double>(e.programUnits) : -1;
    if (perRead < 0 && p.step == CampaignStep::Backup && p.rowsDone > 0) perRead = elapsed / p.rowsDone;
    if (perRow < 0 && p.step == CampaignStep::Program && p.rowsDone > 0) perRow = elapsed / p.rowsDone;
    if (perRead < 0 && perRow < 0) return p;
    if (perRead < 0) perRead = perRow;
    if (perRow < 0) perRow = perRead;
    const double perStart = e.starts ? e.startUs / static_cast<double>(e.starts) : 0;
    const int toDo = std::max(0, p.rowsTotal - p.rowsDone);
    double left = 0;
    switch (p.step) {
        case CampaignStep::Backup:
            left = toDo * perRead + e.rows[current_] * perRow + perStart;
            break;
        case CampaignStep::Program:
        case CampaignStep::Restore:
            left = toDo * perRow + perStart;
            break;
        case CampaignStep::Start:
            left = std::max(0.0, perStart - elapsed);
            break;
        default:
            left = e.reads[current_] * perRead + e.rows[current_] * perRow + perStart;
            break;
    }
    for (size_t i = current_ + 1; i < journal_.modules.size(); ++i)
        if (!finalResult(journal_.modules[i].result))
            left += e.reads[i] * perRead + e.rows[i] * perRow + perStart;
    p.secondsLeft = static_cast<int64_t>(left / 1e6 + 0.5);
    return p;
}

std::vector<CampaignModule> UpdateCampaign::modules() const {
    std::lock_guard l(lock_);
    return journal_.modules;
}

std::string UpdateCampaign::error() const {
    std::lock_guard l(lock_);
    return error_;
}

std::string UpdateCampaign::folder() const {
    std::lock_guard l(lock_);
    return folder_;
}

std::string UpdateCampaign::fileVersion() const {
    std::lock_guard l(lock_);
    return journal_.fileVersion;
}

bool UpdateCampaign::began() const {
    std::lock_guard l(lock_);
    return began_;
}

bool UpdateCampaign::finished() const {
    std::lock_guard l(lock_);
    return finished_;
}

int UpdateCampaign::exitStatus() const {
    std::lock_guard l(lock_);
    return exitStatusLocked();
}

int UpdateCampaign::exitStatusLocked() const {
    if (!began_ || !error_.empty()) return 1;
    int chosen = 0;
    for (const CampaignModule& m : journal_.modules) {
        if (!m.chosen) continue;
        ++chosen;
        const bool fine = options_.dryRun
                              ? m.result == ModuleResult::Pending || m.result == ModuleResult::Current
                              : runsNewVersion(m.result);
        if (!fine) return 1;
    }
    return chosen > 0 ? 0 : 1;
}

std::string UpdateCampaign::planText() const {
    const std::vector<CampaignModule> all = modules();
    CampaignJournal j;
    {
        std::lock_guard l(lock_);
        j = journal_;
    }
    std::string text =
        formatText(kLineLimit, "Plan: %s (%s %s) on crate %s\n", j.firmware.c_str(), firmwareTypeName(j.kind),
                   shortVersion(j.fileVersion).c_str(), j.crate.c_str());
    text += formatText(kLineLimit, "  %-6s %-8s %-14s %-30s %s\n", "module", "serial", "processor",
                       "runs now", "after");
    int update = 0, skipped = 0, current = 0;
    for (const CampaignModule& m : all) {
        const std::string now =
            m.processor.empty()
                ? "?"
                : std::string(runningName(m.typeBefore)) +
                      (m.hadApplication ? " " + shortVersion(m.versionBefore) : " (no application)");
        std::string after;
        if (m.result == ModuleResult::Skipped) {
            after = "skipped: " + m.reason;
            ++skipped;
        } else if (m.result == ModuleResult::Current) {
            after = "already runs it";
            ++current;
        } else {
            after = shortVersion(m.versionAfter);
            ++update;
        }
        text +=
            formatText(kLineLimit, "  %-6s %-8u %-14s %-30s %s\n", ("U" + std::to_string(m.channel)).c_str(),
                       m.serial, m.processor.empty() ? "?" : m.processor.c_str(), now.c_str(), after.c_str());
    }
    text += formatText(kLineLimit, "%d module%s to update, %d already current, %d skipped\n", update,
                       update == 1 ? "" : "s", current, skipped);
    return text;
}

std::string UpdateCampaign::summaryText() const {
    const std::vector<CampaignModule> all = modules();
    const std::string dir = folder();
    std::string text = formatText(kLineLimit, "%-6s %-8s %-24s %-16s %s\n", "module", "serial",
                                  "version before -> after", "result", "backup");
    int chosen = 0, good = 0;
    for (const CampaignModule& m : all) {
        const std::string versions = shortVersion(m.versionBefore) + " -> " + shortVersion(m.versionAfter);
        text += formatText(kLineLimit, "%-6s %-8u %-24s %-16s %s\n",
                           ("U" + std::to_string(m.channel)).c_str(), m.serial, versions.c_str(),
                           resultName(m.result), m.backup.empty() ? "-" : (dir + "/" + m.backup).c_str());
        chosen += m.chosen;
        good += m.chosen && runsNewVersion(m.result);
    }
    for (const CampaignModule& m : all) {
        if (m.reason.empty() || m.result == ModuleResult::Current) continue;
        text += formatText(kLineLimit, "U%d: %s", m.channel, m.reason.c_str());
        if (m.result == ModuleResult::Failed || m.result == ModuleResult::Stopped)
            text += formatText(kLineLimit, "; it runs its %s", m.runs.c_str());
        text += "\n";
    }
    text += formatText(kLineLimit, "%d of %d chosen module%s run%s %s\n", good, chosen,
                       chosen == 1 ? "" : "s", good == 1 ? "s" : "", shortVersion(fileVersion()).c_str());
    return text;
}

std::string UpdateCampaign::summaryJson() const {
    const std::vector<CampaignModule> all = modules();
    const std::string dir = folder();
    nlohmann::json modules = nlohmann::json::array();
    for (const CampaignModule& m : all)
        modules.push_back({{"channel", m.channel},
                           {"serial", m.serial},
                           {"processor", m.processor},
                           {"versionBefore", m.versionBefore},
                           {"versionAfter", m.versionAfter},
                           {"result", resultName(m.result)},
                           {"reason", m.reason},
                           {"runs", m.runs},
                           {"chosen", m.chosen},
                           {"backup", m.backup.empty() ? std::string() : dir + "/" + m.backup}});
    CampaignJournal j;
    {
        std::lock_guard l(lock_);
        j = journal_;
    }
    const nlohmann::json doc = {{"crate", j.crate},  {"firmware", j.firmware}, {"fileVersion", j.fileVersion},
                                {"folder", dir},     {"state", j.state},       {"exitStatus", exitStatus()},
                                {"modules", modules}};
    return doc.dump(2) + "\n";
}

}  // namespace vz
