// vzctl can campaign against a QX308 crate whose state lives in a file, so that a campaign killed in
// the middle and its resume are separate processes, as on a real crate. What each module holds and
// runs afterwards is read from that state and judged against the firmware file as the tests read it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tests/vzctl/module_hex_file.h"
#include "tests/vzctl/vzctl_runner.h"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string tail(const std::string& text, size_t n = 3000) {
    return text.substr(text.size() > n ? text.size() - n : 0);
}

// One module as the crate's state file keeps it.
struct ModuleState {
    std::map<uint32_t, uint32_t> words;  // device address -> instruction; erased words left out
    std::string runs;
    std::map<int, uint32_t> parameters;
    uint32_t at(uint32_t address) const {
        const auto it = words.find(address);
        return it == words.end() ? 0xFFFFFF : it->second;
    }
};

ModuleState moduleState(const std::string& statePath, int channel) {
    ModuleState m;
    const auto state = nlohmann::json::parse(contents(statePath));
    for (const auto& module : state.at("bridges").at(0).at("modules")) {
        if (module.at("channel") != channel) continue;
        m.runs = module.at("runs");
        for (const auto& [nr, value] : module.at("parameters").items()) m.parameters[std::stoi(nr)] = value;
        for (const auto& run : module.at("programMemory")) {
            const uint32_t first = run.at("at");
            const std::string hex = run.at("words");
            for (size_t k = 0; 6 * k < hex.size(); ++k) {
                const uint32_t w = static_cast<uint32_t>(std::stoul(hex.substr(6 * k, 6), nullptr, 16));
                if (w != 0xFFFFFF) m.words[2 * (first + static_cast<uint32_t>(k))] = w;
            }
        }
    }
    return m;
}

class VzctlCampaignTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vzctl_campaign_test_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The campaign's default folder goes into the working directory, the crate's lock into the
        // runtime directory: both the test's own.
        previous = fs::current_path();
        fs::current_path(dir);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        scenario = (dir / "qx308.json").string();
        state = (dir / "crate.state.json").string();
        writeScenario("");
        firmware = (dir / "DEVIZ_2.3.0.0_FW.HEX").string();
        writeApplicationHex(firmware, {2, 3, 0, 0}, 20, 0x5C);
    }
    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(dir);
    }
    // Two processors the updater programs, one it does not.
    void writeScenario(const std::string& faults) {
        std::ofstream(scenario) << R"({"bridges": [{"serial": "Q1", "vid": "1A2B", "pid": "0010"}],
          "controller": {"type": 16, "lineRate": false, "canTimeoutMs": 5, "cacheChannels": 12},
          "modules": [{"channel": 1, "serialNumber": 101, "processor": "dsPIC30F4011",
                       "application": {"version": "2.0.0.0", "rows": 24}},
                      {"channel": 2, "serialNumber": 102, "processor": "dsPIC30F4013",
                       "application": {"version": "2.1.0.0", "rows": 30}},
                      {"channel": 3, "serialNumber": 103, "processor": "dsPIC30F3012"}],
          "faults": [)" << faults
                                << "]}";
    }
    Outcome can(const std::string& words) { return vzctl("-S SIM:" + scenario + " can " + words, state); }
    // The module holds every word of the file but those no application writes (the reset GOTO, the
    // boot loader's vector rows 0x80-0xFF, its rows from 0x7E00), starts it at the file's reset GOTO
    // target, and runs it.
    void expectRunsFile(int channel) {
        SCOPED_TRACE("U" + std::to_string(channel));
        const ModuleState m = moduleState(state, channel);
        int compared = 0;
        for (const auto& [address, word] : hexInstructions(firmware)) {
            if (address < 4 || (address >= 0x80 && address < 0x100) || address >= 0x7E00) continue;
            ASSERT_EQ(m.at(address), word) << "at 0x" << std::hex << address;
            ++compared;
        }
        EXPECT_GT(compared, 600);
        EXPECT_EQ(m.parameters.at(1), 0x100u);
        EXPECT_EQ(m.runs, "application");
    }
    fs::path onlyCampaignFolder() const {
        fs::path found;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_directory() && e.path().filename().string().rfind("Q1_", 0) == 0) found = e.path();
        return found;
    }

    fs::path dir, previous;
    std::string scenario, state, firmware;
};

TEST_F(VzctlCampaignTest, ADryRunWritesNothingThenTheCampaignUpdatesBothProcessors) {
    ASSERT_EQ(can("list").status, 0);  // the crate as the scenario makes it, kept in the state
    const std::string pristine = contents(state);
    const ModuleState before3 = moduleState(state, 3);

    const Outcome dry = can("campaign " + firmware + " --dry-run");
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_NE(dry.out.find("U1     101      dsPIC30F4011   application 2.0.0.0            2.3.0.0"),
              std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("U2     102      dsPIC30F4013   application 2.1.0.0            2.3.0.0"),
              std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("U3     103      dsPIC30F3012   application 2.0.0.0            skipped: "
                           "unknown/unsupported device"),
              std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("dry run: nothing was written"), std::string::npos);
    EXPECT_EQ(contents(state), pristine);
    EXPECT_TRUE(onlyCampaignFolder().empty());

    const Outcome run = can("campaign " + firmware);
    ASSERT_EQ(run.status, 0) << tail(run.out);
    expectRunsFile(1);
    expectRunsFile(2);
    EXPECT_EQ(moduleState(state, 3).words, before3.words);
    EXPECT_NE(run.out.find("U1 (1 of 2): backup, program, start"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("campaign: U2 (2 of 2) program: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 of 2 chosen modules run 2.3.0.0"), std::string::npos) << tail(run.out);

    // The summary beside the journal, and a backup for each module updated that holds what the
    // module held before (its version record at 0x180, as the scenario made it).
    const fs::path folder = onlyCampaignFolder();
    ASSERT_FALSE(folder.empty());
    const auto summary = nlohmann::json::parse(contents(folder / "summary.json"));
    EXPECT_EQ(summary["exitStatus"], 0);
    ASSERT_EQ(summary["modules"].size(), 3u);
    EXPECT_EQ(summary["modules"][0]["result"], "updated");
    EXPECT_EQ(summary["modules"][2]["result"], "skipped");
    const std::map<uint32_t, uint32_t> backup = hexInstructions(summary["modules"][1]["backup"]);
    EXPECT_EQ(backup.at(0x180) & 0xFFFF, 0x0102u);  // 2.1 (major, minor)
    EXPECT_EQ(nlohmann::json::parse(contents(folder / "journal.json"))["state"], "finished");
}

// U1 stops answering in the middle of its programming: it is restored from the backup just taken and
// runs its old application from its old start address; U2 is updated; exit 1, and the summary says so.
TEST_F(VzctlCampaignTest, AModuleSilentWhileProgrammedIsRestoredAndTheOthersAreUpdated) {
    ASSERT_EQ(can("list").status, 0);
    const ModuleState before1 = moduleState(state, 1);
    writeScenario(
        R"({"kind": "moduleSilent", "channel": 1, "operation": "writeAddr", "after": 40, "count": 1})");
    const Outcome r = can("campaign " + firmware + " --backup-dir " + (dir / "c").string());
    EXPECT_EQ(r.status, 1) << tail(r.out);
    const ModuleState after1 = moduleState(state, 1);
    EXPECT_EQ(after1.words, before1.words);
    EXPECT_EQ(after1.parameters.at(1), before1.parameters.at(1));
    EXPECT_EQ(after1.runs, "application");
    expectRunsFile(2);
    EXPECT_NE(r.out.find("U1     101      2.0.0.0 -> 2.0.0.0       restored"), std::string::npos)
        << tail(r.out);
    EXPECT_NE(r.out.find("U1: programming failed after"), std::string::npos) << tail(r.out);
    const auto summary = nlohmann::json::parse(contents(dir / "c" / "summary.json"));
    EXPECT_EQ(summary["exitStatus"], 1);
    EXPECT_EQ(summary["modules"][0]["result"], "restored");
    EXPECT_EQ(summary["modules"][1]["result"], "updated");
}

// Killed (SIGKILL: no handler runs, as in a power loss of the computer) once the output holds `after`,
// then resumed by another process: every module ends on the new version, none in its boot loader.
// Where a kill lands inside a module's step, the resume says it picks that module up there.
struct KillPoint {
    const char* name;
    const char* after;
    const char* resumes;  // the resume's line for the module caught in the middle ("": none is)
};

void PrintTo(const KillPoint& k, std::ostream* os) {
    *os << k.name;
}

class VzctlCampaignKilled : public VzctlCampaignTest, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(VzctlCampaignKilled, AndResumedEndsWithEveryModuleOnTheNewVersion) {
    const std::string folder = (dir / "c").string();
    const Outcome killed =
        vzctlSignalled("-S SIM:" + scenario + " can campaign " + firmware + " --backup-dir " + folder,
                       GetParam().after, SIGKILL, state);
    ASSERT_EQ(killed.status, 128 + SIGKILL) << tail(killed.out);
    const Outcome resumed = can("campaign --resume " + folder);
    ASSERT_EQ(resumed.status, 0) << tail(resumed.out);
    EXPECT_NE(resumed.out.find("Campaign: resuming " + folder), std::string::npos) << resumed.out;
    EXPECT_NE(resumed.out.find(GetParam().resumes), std::string::npos) << resumed.out;
    expectRunsFile(1);
    expectRunsFile(2);
    const auto journal = nlohmann::json::parse(contents(fs::path(folder) / "journal.json"));
    EXPECT_EQ(journal["state"], "finished");
}

INSTANTIATE_TEST_SUITE_P(
    AtSeveralPoints, VzctlCampaignKilled,
    ::testing::Values(
        KillPoint{"InTheFirstBackup", "U1: backup to", "U1 (1 of 2): resumed at its backup step"},
        KillPoint{"InTheSecondBackup", "U2: backup to", "U2 (1 of 1): resumed at its backup step"},
        KillPoint{"InTheFirstProgramming",
                  "campaign: U1 (1 of 2) program: ", "U1 (1 of 2): resumed at its program step"},
        // Not after "U1: updated": the virtual crate writes its state file at a pace, so a kill just
        // after a module was programmed can lose the virtual module's last rows, which a real
        // module's flash keeps (left to the virtual crate: write the state when a module starts).
        KillPoint{"InTheSecondProgramming",
                  "campaign: U2 (2 of 2) program: ", "U2 (1 of 1): resumed at its program step"}),
    [](const ::testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

// Ctrl+C (SIGINT) stops the programming between two rows: exit 1, the module named as stopped and left
// in its boot loader, the journal not finished; --resume then finishes the campaign.
TEST_F(VzctlCampaignTest, CtrlCStopsBetweenRowsAndTheResumeFinishes) {
    const std::string folder = (dir / "c").string();
    const Outcome stopped =
        vzctlSignalled("-S SIM:" + scenario + " can campaign " + firmware + " --backup-dir " + folder,
                       "campaign: U1 (1 of 2) program: ", SIGINT, state);
    EXPECT_EQ(stopped.status, 1) << tail(stopped.out);
    EXPECT_NE(stopped.out.find("vzctl: stopping at the next safe point"), std::string::npos)
        << tail(stopped.out);
    EXPECT_NE(stopped.out.find("U1: stopped after "), std::string::npos) << tail(stopped.out);
    EXPECT_NE(stopped.out.find("U2     102      2.1.0.0 -> 2.1.0.0       not reached"), std::string::npos)
        << tail(stopped.out);
    EXPECT_EQ(moduleState(state, 1).runs, "boot loader");
    EXPECT_EQ(nlohmann::json::parse(contents(fs::path(folder) / "journal.json"))["state"], "stopped");
    const Outcome resumed = can("campaign --resume " + folder);
    ASSERT_EQ(resumed.status, 0) << tail(resumed.out);
    expectRunsFile(1);
    expectRunsFile(2);
}

// Words and files are checked before the crate is opened: 2 for words, 1 for a file that cannot serve.
TEST_F(VzctlCampaignTest, WordsAndFilesAreCheckedBeforeTheCrateOpens) {
    const std::string noKind = (dir / "deviz.hex").string();
    writeApplicationHex(noKind, {2, 3, 0, 0}, 4, 1);
    struct Case {
        std::string words;
        int status;
        std::string says;
    } cases[] = {
        {"campaign", 2, "no firmware file given"},
        {"campaign " + firmware + " --modules 1,x", 2, "--modules: \"x\" is not a whole number"},
        {"campaign " + firmware + " --modules 1,200", 2, "--modules: \"200\" is outside 0..126"},
        {"campaign " + firmware + " --modules 9-3", 2, "runs backwards"},
        {"campaign " + firmware + " --rollback-start 0x101", 2, "is odd"},
        {"campaign --resume " + dir.string() + " --dry-run", 2, "do not go with it"},
        {"campaign " + noKind, 1, "the name does not tell one"},
        {"campaign " + (dir / "missing_FW.HEX").string(), 1, "no such file"},
        {"campaign --resume " + dir.string(), 1, "no campaign journal there"},
    };
    for (const Case& c : cases) {
        const Outcome r = can(c.words);
        EXPECT_EQ(r.status, c.status) << c.words << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.words << "\n" << r.out;
        EXPECT_FALSE(fs::exists(state)) << c.words << ": the crate was opened";
    }
}

}  // namespace
}  // namespace vz::test
