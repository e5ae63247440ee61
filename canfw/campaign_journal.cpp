#include "canfw/campaign_journal.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/file_replacement.h"

namespace vz {
namespace {

using nlohmann::json;

constexpr const char* kJournalMark = "VIDIzozorez module firmware campaign";
constexpr int kJournalVersion = 1;

constexpr std::array<std::pair<CampaignStep, const char*>, 6> kSteps{{
    {CampaignStep::Pending, "pending"},
    {CampaignStep::Backup, "backup"},
    {CampaignStep::Program, "program"},
    {CampaignStep::Start, "start"},
    {CampaignStep::Restore, "restore"},
    {CampaignStep::Done, "done"},
}};

constexpr std::array<std::pair<ModuleResult, const char*>, 9> kResults{{
    {ModuleResult::Pending, "pending"},
    {ModuleResult::Updated, "updated"},
    {ModuleResult::Current, "already current"},
    {ModuleResult::Skipped, "skipped"},
    {ModuleResult::Restored, "restored"},
    {ModuleResult::NotUpdated, "not updated"},
    {ModuleResult::Failed, "FAILED"},
    {ModuleResult::Stopped, "stopped"},
    {ModuleResult::NotReached, "not reached"},
}};

}  // namespace

const char* stepName(CampaignStep step) {
    for (const auto& [s, name] : kSteps)
        if (s == step) return name;
    return "?";
}

const char* resultName(ModuleResult result) {
    for (const auto& [r, name] : kResults)
        if (r == result) return name;
    return "?";
}

std::optional<CampaignStep> stepFromName(const std::string& name) {
    for (const auto& [s, n] : kSteps)
        if (name == n) return s;
    return std::nullopt;
}

std::optional<ModuleResult> resultFromName(const std::string& name) {
    for (const auto& [r, n] : kResults)
        if (name == n) return r;
    return std::nullopt;
}

bool finalResult(ModuleResult result) {
    switch (result) {
        case ModuleResult::Pending:
        case ModuleResult::Stopped:
        case ModuleResult::NotReached:
        case ModuleResult::Failed:  // a resume tries again (a restore, with the start address now given)
            return false;
        default:
            return true;
    }
}

bool runsNewVersion(ModuleResult result) {
    return result == ModuleResult::Updated || result == ModuleResult::Current;
}

std::string journalText(const CampaignJournal& j) {
    json modules = json::array();
    for (const CampaignModule& m : j.modules)
        modules.push_back({{"channel", m.channel},
                           {"serial", m.serial},
                           {"processor", m.processor},
                           {"versionBefore", m.versionBefore},
                           {"versionAfter", m.versionAfter},
                           {"runs", m.runs},
                           {"hadApplication", m.hadApplication},
                           {"typeBefore", m.typeBefore},
                           {"chosen", m.chosen},
                           {"step", stepName(m.step)},
                           {"result", resultName(m.result)},
                           {"reason", m.reason},
                           {"failure", m.failure},
                           {"backup", m.backup},
                           {"startKept", m.startKept}});
    const json doc = {{"journal", kJournalMark},
                      {"version", kJournalVersion},
                      {"crate", j.crate},
                      {"firmware", j.firmware},
                      {"firmwareSize", j.firmwareSize},
                      {"firmwareHash", j.firmwareHash},
                      {"fileVersion", j.fileVersion},
                      {"kind", j.kind},
                      {"overwriteConfig", j.overwriteConfig},
                      {"stopOnFailure", j.stopOnFailure},
                      {"rollbackStart", j.rollbackStart},
                      {"started", j.started},
                      {"state", j.state},
                      {"modules", modules}};
    return doc.dump(2) + "\n";
}

bool parseJournal(const std::string& text, CampaignJournal& out, std::string& error) {
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || doc.value("journal", "") != kJournalMark) {
        error = "not a campaign journal";
        return false;
    }
    if (doc.value("version", 0) != kJournalVersion) {
        error = "a campaign journal of another version";
        return false;
    }
    try {
        CampaignJournal j;
        j.crate = doc.at("crate").get<std::string>();
        j.firmware = doc.at("firmware").get<std::string>();
        j.firmwareSize = doc.at("firmwareSize").get<uint64_t>();
        j.firmwareHash = doc.at("firmwareHash").get<std::string>();
        j.fileVersion = doc.at("fileVersion").get<std::string>();
        j.kind = doc.at("kind").get<int>();
        j.overwriteConfig = doc.at("overwriteConfig").get<bool>();
        j.stopOnFailure = doc.at("stopOnFailure").get<bool>();
        j.rollbackStart = doc.at("rollbackStart").get<uint32_t>();
        j.started = doc.at("started").get<std::string>();
        j.state = doc.at("state").get<std::string>();
        if (j.kind != 2 && j.kind != 3) throw std::runtime_error("kind");
        for (const json& m : doc.at("modules")) {
            CampaignModule c;
            c.channel = m.at("channel").get<int>();
            if (c.channel < 0 || c.channel > 126) throw std::runtime_error("channel");
            c.serial = m.at("serial").get<uint32_t>();
            c.processor = m.at("processor").get<std::string>();
            c.versionBefore = m.at("versionBefore").get<std::string>();
            c.versionAfter = m.at("versionAfter").get<std::string>();
            c.runs = m.at("runs").get<std::string>();
            c.hadApplication = m.at("hadApplication").get<bool>();
            c.typeBefore = m.at("typeBefore").get<uint32_t>();
            c.chosen = m.at("chosen").get<bool>();
            const auto step = stepFromName(m.at("step").get<std::string>());
            const auto result = resultFromName(m.at("result").get<std::string>());
            if (!step || !result) throw std::runtime_error("step or result");
            c.step = *step;
            c.result = *result;
            c.reason = m.at("reason").get<std::string>();
            c.failure = m.at("failure").get<std::string>();
            c.backup = m.at("backup").get<std::string>();
            // A backup is named, never a path: the journal cannot point the restore elsewhere.
            if (c.backup.find('/') != std::string::npos) throw std::runtime_error("backup");
            c.startKept = m.at("startKept").get<bool>();
            j.modules.push_back(std::move(c));
        }
        out = std::move(j);
    } catch (const std::exception&) {
        error = "a damaged campaign journal";
        return false;
    }
    return true;
}

bool writeJournal(const std::string& path, const CampaignJournal& journal, std::string& error) {
    const std::string text = journalText(journal);
    return replaceFileContents(path, text.data(), text.size(), error);
}

bool readJournal(const std::string& path, CampaignJournal& journal, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "no campaign journal there";
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseJournal(text, journal, error);
}

bool fileFingerprint(const std::string& path, uint64_t& size, std::string& hash) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    uint64_t h = 0xcbf29ce484222325ull;
    size = 0;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const std::streamsize n = in.gcount();
        for (std::streamsize i = 0; i < n; ++i) {
            h ^= static_cast<uint8_t>(buffer[i]);
            h *= 0x100000001b3ull;
        }
        size += static_cast<uint64_t>(n);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    hash = text;
    return true;
}

}  // namespace vz
