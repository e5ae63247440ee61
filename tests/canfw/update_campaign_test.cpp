// The crate-wide campaign on virtual modules, in virtual time: which modules it takes, what each one
// holds and runs afterwards (judged from the firmware file by the tests' own reading of it), and the
// rollback of a module whose update fails.

#include "canfw/update_campaign.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "canfw/campaign_lock.h"
#include "tests/canfw/updater_fixture.h"
#include "tests/vzctl/module_hex_file.h"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

class UpdateCampaignTest : public UpdaterFixture {
  protected:
    void SetUp() override {
        UpdaterFixture::SetUp();
        folder = fs::path(::testing::TempDir()) /
                 ("campaign_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        firmwareFile = (folder / "DEVIZ_2.3.0.0_FW.HEX").string();
        writeApplicationHex(firmwareFile, {2, 3, 0, 0}, 20, 0x41);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);  // the crate's lock file goes there
    }
    void TearDown() override {
        UpdaterFixture::TearDown();
        fs::remove_all(folder);
    }
    // Runs a campaign to its end on the updater's worker.
    std::shared_ptr<UpdateCampaign> run(CampaignOptions options) {
        if (options.firmware.empty() && options.resume.empty()) options.firmware = firmwareFile;
        options.folderParent = folder.string();
        auto campaign = std::make_shared<UpdateCampaign>(options);
        updater->queueTask([campaign](CBootload& client) { return campaign->run(client); });
        log = runJobs();
        EXPECT_TRUE(campaign->finished());
        return campaign;
    }
    const CampaignModule* row(const UpdateCampaign& c, int channel) {
        rows = c.modules();
        for (const CampaignModule& m : rows)
            if (m.channel == channel) return &m;
        return nullptr;
    }
    // The module holds every word of the file but those no application writes: the reset GOTO, the
    // boot loader's vector rows 0x80-0xFF and its rows from 0x7E00.
    void expectHoldsFile(int channel, const std::string& file) {
        int compared = 0;
        for (const auto& [address, word] : hexInstructions(file)) {
            if (address < 4 || (address >= 0x80 && address < 0x100) || address >= 0x7E00) continue;
            ASSERT_EQ(firmware(channel).instruction(address), word)
                << "U" << channel << " at 0x" << std::hex << address;
            ++compared;
        }
        EXPECT_GT(compared, 600);
    }
    std::vector<uint32_t> programMemory(int channel) {
        std::vector<uint32_t> words;
        for (uint32_t a = 0; a < 0x8000; a += 2) words.push_back(firmware(channel).instruction(a));
        return words;
    }

    fs::path folder;
    std::string firmwareFile, log;
    std::vector<CampaignModule> rows;
};

// U1 (dsPIC30F4011, 2.0.0.0) and U2 (dsPIC30F4013) take the file, as does the blank U4; U3's processor
// is not programmed. Each module updated holds the file and runs it; the others are untouched.
TEST_F(UpdateCampaignTest, UpdatesEveryModuleTheFileFitsAndSkipsTheRestNamingWhy) {
    connect();
    const auto before3 = programMemory(3);
    const auto campaign = run({});
    ASSERT_EQ(campaign->error(), "") << log;
    EXPECT_EQ(campaign->exitStatus(), 0) << campaign->summaryText();
    for (int ch : {1, 2, 4}) {
        SCOPED_TRACE(ch);
        expectHoldsFile(ch, firmwareFile);
        EXPECT_FALSE(firmware(ch).bootLoaderRuns(clock_.nowUs() + 1'000'000));
        EXPECT_EQ(firmware(ch).parameter(1), 0x100u);  // the file's start address
        const CampaignModule* m = row(*campaign, ch);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->result, ModuleResult::Updated) << m->reason;
        EXPECT_EQ(shortVersion(m->versionAfter), "2.3.0.0");
        EXPECT_TRUE(fs::is_regular_file(fs::path(campaign->folder()) / m->backup)) << m->backup;
    }
    EXPECT_EQ(shortVersion(row(*campaign, 1)->versionBefore), "2.0.0.0");
    EXPECT_EQ(row(*campaign, 4)->versionBefore, "none");
    EXPECT_EQ(programMemory(3), before3);
    EXPECT_EQ(row(*campaign, 3)->result, ModuleResult::Skipped);
    EXPECT_EQ(row(*campaign, 3)->reason, "unknown/unsupported device");
    EXPECT_FALSE(row(*campaign, 3)->chosen);

    // The folder is named after the crate and the time; the journal and the summary are there.
    EXPECT_EQ(fs::path(campaign->folder()).filename().string().rfind("SN1_", 0), 0u) << campaign->folder();
    const auto summary = nlohmann::json::parse(readFile(campaign->folder() + "/summary.json"));
    EXPECT_EQ(summary["exitStatus"], 0);
    EXPECT_EQ(summary["modules"].size(), 4u);
    const auto journal = nlohmann::json::parse(readFile(campaign->folder() + "/journal.json"));
    EXPECT_EQ(journal["state"], "finished");

    // Run again: every module already runs the file; nothing is written.
    const int rowsBefore = firmware(1).rowsWritten();
    const auto again = run({});
    EXPECT_EQ(again->exitStatus(), 0) << again->error();
    ASSERT_TRUE(row(*again, 1));
    EXPECT_EQ(row(*again, 1)->result, ModuleResult::Current);
    EXPECT_EQ(firmware(1).rowsWritten(), rowsBefore);
}

// A file made for the dsPIC30F4011 skips the dsPIC30F4013 with the reason; --modules names the ones
// to take, and one named that the file does not fit fails the verdict.
TEST_F(UpdateCampaignTest, AFileForOneProcessorSkipsTheOtherAndNamedModulesCount) {
    connect();
    writeApplicationHex(firmwareFile, {2, 3, 0, 0}, 20, 0x41, 0x0101);
    const auto before2 = programMemory(2);
    CampaignOptions named;
    named.modules = {1, 2};
    const auto campaign = run(named);
    EXPECT_EQ(campaign->exitStatus(), 1);
    ASSERT_EQ(campaign->modules().size(), 2u);
    EXPECT_EQ(row(*campaign, 1)->result, ModuleResult::Updated);
    expectHoldsFile(1, firmwareFile);
    EXPECT_EQ(row(*campaign, 2)->result, ModuleResult::Skipped);
    EXPECT_NE(row(*campaign, 2)->reason.find("connected device is incompatible with HEX-file"),
              std::string::npos);
    EXPECT_TRUE(row(*campaign, 2)->chosen);
    EXPECT_EQ(programMemory(2), before2);
}

// The dry run makes the plan and writes nothing: no folder, no row, the modules run what they ran.
TEST_F(UpdateCampaignTest, ADryRunWritesNothing) {
    connect();
    CampaignOptions dry;
    dry.dryRun = true;
    const auto before1 = programMemory(1);
    const auto campaign = run(dry);
    EXPECT_EQ(campaign->exitStatus(), 0);
    EXPECT_EQ(campaign->folder(), "");
    EXPECT_EQ(programMemory(1), before1);
    EXPECT_EQ(firmware(1).rowsWritten(), 0);
    EXPECT_FALSE(firmware(1).bootLoaderRuns(clock_.nowUs()));
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path());
    EXPECT_EQ(left.size(), 1u);  // the firmware file alone
    const std::string plan = campaign->planText();
    EXPECT_NE(plan.find("U1     101      dsPIC30F4011   application 2.0.0.0"), std::string::npos) << plan;
    EXPECT_NE(plan.find("3 modules to update, 0 already current, 1 skipped"), std::string::npos) << plan;
}

// U1 goes silent in the middle of its programming: it is restored from the backup taken just before
// (its old application and start address back, running again), and the campaign goes on with U2.
TEST_F(UpdateCampaignTest, AModuleSilentWhileProgrammedIsRestoredAndTheRestAreUpdated) {
    connect(R"({"kind": "moduleSilent", "channel": 1, "operation": "writeAddr", "after": 30, "count": 1})");
    const auto before1 = programMemory(1);
    CampaignOptions two;
    two.modules = {1, 2};
    const auto campaign = run(two);
    EXPECT_EQ(campaign->exitStatus(), 1);
    const CampaignModule* m = row(*campaign, 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->result, ModuleResult::Restored) << m->reason << "\n" << log.substr(log.size() - 3000);
    EXPECT_NE(m->reason.find("programming failed after"), std::string::npos) << m->reason;
    EXPECT_EQ(programMemory(1), before1);
    EXPECT_EQ(firmware(1).parameter(1), 0x100u);
    EXPECT_FALSE(firmware(1).bootLoaderRuns(clock_.nowUs() + 1'000'000));
    EXPECT_EQ(row(*campaign, 2)->result, ModuleResult::Updated);
    expectHoldsFile(2, firmwareFile);
}

// --stop-on-failure ends the campaign after the first module that failed; the rest are not touched.
TEST_F(UpdateCampaignTest, StopOnFailureLeavesTheRestUntouched) {
    connect(R"({"kind": "moduleSilent", "channel": 1, "operation": "writeAddr", "after": 30, "count": 1})");
    const auto before2 = programMemory(2);
    CampaignOptions stop;
    stop.modules = {1, 2};
    stop.stopOnFailure = true;
    const auto campaign = run(stop);
    EXPECT_EQ(campaign->exitStatus(), 1);
    EXPECT_EQ(row(*campaign, 1)->result, ModuleResult::Restored);
    EXPECT_EQ(row(*campaign, 2)->result, ModuleResult::NotReached);
    EXPECT_EQ(programMemory(2), before2);
}

// A file whose version record lies in its own configuration range is written whole but for that row:
// the module then starts, but runs the old version record. The module's start address is the new
// file's by then, so without the old one the campaign names the module with its backup; resumed with
// --rollback-start, the campaign restores it.
TEST_F(UpdateCampaignTest, AModuleThatCannotBeRestoredIsNamedAndTheResumeRestoresItWithTheStartAddress) {
    connect();
    const std::string text = readFile(firmwareFile);
    std::ofstream(firmwareFile) << hexRecord(0xD1, 1001, {0, 5, 0, 0, 0, 0, 0x01, 0x80, 0, 0, 0x01, 0xBF})
                                << "\n"
                                << text;
    const auto before1 = programMemory(1);
    CampaignOptions one;
    one.modules = {1};
    const auto campaign = run(one);
    EXPECT_EQ(campaign->exitStatus(), 1);
    const CampaignModule* m = row(*campaign, 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->result, ModuleResult::Failed) << m->reason;
    EXPECT_NE(
        m->reason.find("it runs 2.0.0.0, not the file's version; not restored: a module cannot tell the "
                       "start address of its old application"),
        std::string::npos)
        << m->reason;
    const std::string summary = campaign->summaryText();
    EXPECT_NE(summary.find("; it runs its boot loader"), std::string::npos) << summary;
    EXPECT_NE(summary.find(campaign->folder() + "/" + m->backup), std::string::npos) << summary;

    CampaignOptions resume;
    resume.resume = campaign->folder();
    resume.rollbackStart = 0x100;
    const auto resumed = run(resume);
    EXPECT_EQ(resumed->exitStatus(), 1);  // restored is not updated
    EXPECT_EQ(row(*resumed, 1)->result, ModuleResult::Restored) << row(*resumed, 1)->reason;
    EXPECT_EQ(programMemory(1), before1);
    EXPECT_EQ(firmware(1).parameter(1), 0x100u);
    EXPECT_FALSE(firmware(1).bootLoaderRuns(clock_.nowUs() + 1'000'000));
}

// One campaign per crate: while another holds the crate's lock, a campaign is refused before it asks
// any module anything.
TEST_F(UpdateCampaignTest, ASecondCampaignOnTheCrateIsRefused) {
    connect();
    CampaignLock other;
    std::string why;
    ASSERT_TRUE(other.take(crateLockPath("SN1"), why)) << why;
    const auto campaign = run({});
    EXPECT_EQ(campaign->exitStatus(), 1);
    EXPECT_NE(campaign->error().find("another campaign is running"), std::string::npos) << campaign->error();
    EXPECT_EQ(log.find("Device found"), std::string::npos);
    EXPECT_EQ(firmware(1).rowsWritten(), 0);
}

}  // namespace
}  // namespace vz::test
