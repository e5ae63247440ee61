#pragma once
// The journal of a crate-wide firmware campaign: which modules it updates, where each one is (step,
// result, backup file) and what the campaign was asked. It lies beside the backups and is rewritten
// (to a temporary name, then renamed) after every step, so that a campaign cut off by a kill or a
// power loss can be finished from it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vz {

// Where a module's update is. The order is the order of the work.
enum class CampaignStep { Pending, Backup, Program, Start, Restore, Done };
enum class ModuleResult {
    Pending,     // not worked on yet
    Updated,     // runs the file's version
    Current,     // already ran it; nothing written
    Skipped,     // the file does not fit it, or it did not answer; nothing written
    Restored,    // the update failed; the backup was written back and the old version runs
    NotUpdated,  // the update failed before anything was written; the old version runs
    Failed,      // neither updated nor restored
    Stopped,     // stopped by request in the middle; see `reason`
    NotReached,  // the campaign ended before it (a stop, or --stop-on-failure)
};

const char* stepName(CampaignStep step);
const char* resultName(ModuleResult result);
std::optional<CampaignStep> stepFromName(const std::string& name);
std::optional<ModuleResult> resultFromName(const std::string& name);
// A result the campaign does not work on again when it is resumed (a failed module it does).
bool finalResult(ModuleResult result);
// A result by which the module runs the file's version.
bool runsNewVersion(ModuleResult result);

struct CampaignModule {
    int channel = 0;
    uint32_t serial = 0;
    std::string processor;
    std::string versionBefore;  // "2.0.0.0", "none" for a module without an application
    std::string versionAfter;   // what it runs once the campaign is through with it
    std::string runs;           // "application", "boot loader", ... afterwards
    bool hadApplication = false;
    uint32_t typeBefore = 0;  // what it ran before: 1 boot loader, 2 application, 3 update application
    // Counts for the verdict: named by the operator, or found and fitting the file (or silent).
    bool chosen = false;
    CampaignStep step = CampaignStep::Pending;
    ModuleResult result = ModuleResult::Pending;
    std::string reason;   // why skipped, failed or stopped
    std::string failure;  // why its update failed, when it is (or was to be) restored
    std::string backup;   // the backup file's name in the campaign's folder
    // The module still holds the start address the backup's application ran from: no parameter of
    // the new file can have reached it since the backup.
    bool startKept = false;
};

struct CampaignJournal {
    std::string crate;          // the crate's serial number
    std::string firmware;       // the firmware file, absolute
    uint64_t firmwareSize = 0;  // and what it held, so that a resume writes the same file
    std::string firmwareHash;   // FNV-1a 64 of its bytes, hexadecimal
    std::string fileVersion;    // the version the file carries
    int kind = 2;               // 2 application, 3 update application
    bool overwriteConfig = false;
    bool stopOnFailure = false;
    uint32_t rollbackStart = 0;     // the start address of the applications the modules ran (0: unknown)
    std::string started;            // local time, "2026-12-10 16:15:00"
    std::string state = "running";  // running, stopped, finished
    std::vector<CampaignModule> modules;
};

// The journal as JSON text, and back; false with a reason when the text is no journal of ours.
std::string journalText(const CampaignJournal& journal);
bool parseJournal(const std::string& text, CampaignJournal& journal, std::string& error);
// Written by rename (base/file_replacement.h); false with a reason.
bool writeJournal(const std::string& path, const CampaignJournal& journal, std::string& error);
bool readJournal(const std::string& path, CampaignJournal& journal, std::string& error);

// FNV-1a 64 of a file's bytes as 16 hexadecimal digits, and its size; false when it cannot be read.
bool fileFingerprint(const std::string& path, uint64_t& size, std::string& hash);

}  // namespace vz
