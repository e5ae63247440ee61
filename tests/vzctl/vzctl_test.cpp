// vzctl end to end: the real binary against scenario files, as scripts use it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/vzctl/vzctl_runner.h"

namespace {

using vz::test::Outcome;
using vz::test::vzctl;

class VzctlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("vzctl_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        scenario = (dir / "crate.json").string();
        std::ofstream(scenario) << R"({
          "bridges": [{"serial": "E2E", "description": "test crate", "vid": "1A2B", "pid": "0012"}],
          "controller": {"type": 18, "lineRate": false, "canTimeoutMs": 1},
          "modules": [
            {"channel": 0, "serialNumber": 100, "firmware": {"name": "DEVIZ 5V20A"},
             "system": {"voltageExponent": -12, "currentExponent": -10, "maxUnom": "6 V", "maxInom": "20 A"},
             "user": {"Unom": "5 V", "Inom": "10 A"}, "on": true},
            {"channel": 2, "serialNumber": 102, "firmware": {"name": "RERUZ 48V2A"},
             "system": {"voltageExponent": -9, "currentExponent": -13, "maxUnom": "50 V", "maxInom": "2 A"},
             "user": {"Unom": "48 V", "Inom": "1.5 A"}}
          ]})";
        port = "-S -s4 SIM:" + scenario;  // -S: this controller has no SNMP agent to probe
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    std::string scenario, port;
};

TEST_F(VzctlTest, StatusPrintsTheTitleAndTheChannelLines) {
    const Outcome r = vzctl(port + " status");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("VIDIzozorez --> KRAT(USB)(E2E) channel U0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("U0   Usense:  5.00000V"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Status: ON\n"), std::string::npos) << r.out;  // trailing blank trimmed
    EXPECT_NE(r.out.find("U2   Usense:  0.00000V"), std::string::npos) << r.out;
}

TEST_F(VzctlTest, StatusAsJson) {
    const Outcome r = vzctl(port + " status --json");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto doc = nlohmann::json::parse(r.out.substr(r.out.find('{')));
    ASSERT_EQ(doc["channels"].size(), 2u);
    EXPECT_EQ(doc["channels"][0]["channel"], 0);
    EXPECT_EQ(doc["channels"][0]["state"], "ON");
    EXPECT_NEAR(doc["channels"][0]["usense"].get<double>(), 5.0, 0.01);
    EXPECT_EQ(doc["channels"][1]["kindName"], "RERUZ");
}

TEST_F(VzctlTest, SwitchingAndItsErrors) {
    EXPECT_EQ(vzctl(port + " all off").status, 0);
    EXPECT_EQ(vzctl(port + " group 2 on").status, 0);
    EXPECT_EQ(vzctl(port + " on 2").status, 0);
    const Outcome absent = vzctl(port + " on 1");
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.out.find("channel U1 is not present"), std::string::npos);
    EXPECT_EQ(vzctl(port + " on 200").status, 2);
    EXPECT_EQ(vzctl(port + " group 3 on").status, 2);
    EXPECT_EQ(vzctl(port + " bogus").status, 2);
    EXPECT_EQ(vzctl(port).status, 2);
    EXPECT_EQ(vzctl("-q " + port + " status").status, 2);
}

// Every command's words, and the files it names, are checked before the crate is opened, and the
// refusal names the word: a number that wraps around would switch or change a channel nobody named,
// and a script should not wait for a connection to hear of a typo. Each line runs twice: on a crate
// whose only bridge is unplugged (a command that connected first would say so) and on the built-in
// crate with a state file of its own (one that connected first would write it).
TEST_F(VzctlTest, BadWordsAreRefusedBeforeConnectingAndNamed) {
    const std::string unplugged = (dir / "unplugged.json").string();
    std::ofstream(unplugged) << R"({"bridges": [{"serial": "OFF", "plugged": false}], "modules": []})";
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string config = (dir / "a.pscfg").string();
    std::ofstream(config) << "<PsConfig></PsConfig>";
    const std::string image = (dir / "none.out").string();
    const std::string state = (dir / "state.json").string();
    const struct {
        std::string options;  // before the port
        std::string words;    // after it
        int status;
        std::string says;
    } cases[] = {
        // Numbers, options and OptNum.
        {"", "off 4294967297", 2, "\"4294967297\" is outside 0..126"},
        {"", "on -1", 2, "\"-1\" is outside 0..126"},
        {"", "on 1x", 2, "\"1x\" is not a whole number"},
        {"", "on 1 2", 2, "\"2\" is one word too many"},
        {"", "get 4294967298 Unom", 2, "\"4294967298\" is outside 0..126"},
        {"", "get 127", 2, "\"127\" is outside 0..126"},
        {"", "get abc", 2, "\"abc\" is not a whole number"},
        {"", "get 1 Unom extra", 2, "\"extra\" is one word too many"},
        {"-s999999", "status", 2, "option -s999999: the search limit is a number 0..127"},
        {"-s-1", "status", 2, "option -s-1"},
        {"-sx", "status", 2, "option -sx"},
        {"-gz", "status", 2, "unknown option -gz"},
        {"", "12abc status", 2, "OptNum 12abc"},
        {"", "0xFFFFFFFFFF status", 2, "OptNum 0xFFFFFFFFFF"},
        {"", "-1 status", 2, "OptNum -1: a number 0..0xFFFFFFFF"},
        {"", "-ac status", 2, "option -ac must stand before the port"},
        {"", "frobnicate", 2, "unknown command \"frobnicate\""},
        {"-l " + fifo, "status", 2, "-l " + fifo + ": not a regular file or a terminal"},
        // Each command's own words.
        {"", "status extra", 2, "status takes no words: \"extra\""},
        {"", "status -l", 2, "status takes no words: \"-l\""},
        {"", "watch --ticks 4294967297", 2, "--ticks needs a number of at least 1"},
        {"", "watch --ticks -1", 2, "--ticks needs a number of at least 1"},
        {"", "watch --every 4294967297", 2, "--every needs a number of at least 1"},
        {"", "watch now", 2, "watch takes no words: \"now\""},
        {"", "group 3 on", 2, "\"3\" is no group"},
        {"", "group 1 up", 2, "\"up\" is not on or off"},
        {"", "all maybe", 2, "\"maybe\" is not on or off"},
        {"", "inhibit 2", 2, "\"2\" is not on or off"},
        {"", "save", 2, "save FILE: no FILE"},
        {"", "save " + fifo, 1, "cannot write " + fifo + ": not a regular file"},
        {"", "load", 2, "load needs a FILE"},
        {"", "load " + config + " --to 5-2", 2, "\"5-2\" is not a channel or range"},
        {"", "load " + config + " --to a,b", 2, "\"a\" is not a channel or range"},
        {"", "load " + config + " --from 500", 2, "--from: \"500\""},
        {"", "load " + config + " --fast", 2, "unknown option --fast"},
        {"", "get 1 Volts", 2, "no parameter \"Volts\""},
        {"", "set 1 Unom 5kV", 2, "\"5kV\": user.Unom is in V"},
        {"", "set 127 Unom 5", 2, "\"127\" is outside 0..126"},
        {"", "set 1 Unom nan", 2, "\"nan\" is not a finite number"},
        {"", "set 1 Unom inf", 2, "\"inf\" is not a finite number"},
        {"", "set 1 Unom 1e400", 2, "\"1e400\" is not a finite number"},
        {"", "set 1 idGroup 4294967297", 2, "4294967297 is not a value of user.idGroup"},
        {"", "controller-config extra", 2, "controller-config takes no words: \"extra\""},
        {"-ac", "calibrate 4294967299 voltage --meter sim", 2, "\"4294967299\" is outside 0..126"},
        {"-ac", "calibrate 3 power --meter sim", 2, "\"power\" is not voltage or current"},
        {"", "calibrate 3 voltage --meter sim", 1, "only in the expert view (-ac)"},
        {"", "trace 300", 2, "\"300\" is outside 0..126"},
        {"", "trace 1 --csv " + fifo, 1, "cannot write " + fifo},
        {"", "can frob 1", 2, "\"frob\" is not a can command"},
        {"", "can list extra", 2, "unexpected \"extra\""},
        {"", "can backup 4294967297 /tmp", 2, "\"4294967297\" is outside 0..126"},
        {"", "can backup 1 /dev/full", 1, "/dev/full: not a regular file"},
        {"", "can backup 1 " + fifo, 1, fifo + ": not a regular file"},
        {"", "can backup 1 -", 2, "\"-\" (standard output) cannot take a backup"},
        {"", "can program 1 " + config + " --kind firmware", 2, "\"firmware\" is not bootloader"},
        {"", "can restore 1 " + config + " --start-address 5", 2, "\"5\" is odd"},
        {"", "can start 1 kernel", 2, "\"kernel\" is not bootloader or application"},
        {"", "ctrl bogus", 2, "\"bogus\" is not info or program"},
        {"", "ctrl info now", 2, "unexpected \"now\""},
        {"", "ctrl program " + image, 1, image + ": no such file"},
        {"", "shell now", 2, "shell takes no words: \"now\""},
        {"", "serve --bogus", 2, "unknown word --bogus"},
        {"", "sim-reset now", 2, "sim-reset takes no words: \"now\""},
    };
    for (const std::string& where : {"-S SIM:" + unplugged, std::string("SIM")}) {
        for (const auto& c : cases) {
            const std::string args = c.options + " " + where + " " + c.words;
            const Outcome r = vzctl(args, state);
            EXPECT_EQ(r.status, c.status) << args << "\n" << r.out;
            EXPECT_NE(r.out.find(c.says), std::string::npos) << args << "\n" << r.out;
            EXPECT_EQ(r.out.find("No USB devices"), std::string::npos) << "connected first: " << args;
            EXPECT_FALSE(std::filesystem::exists(state)) << "the crate was opened: " << args;
            std::filesystem::remove(state);
        }
    }
    // A lone word is taken as the port; when no command follows, the word is named.
    const Outcome lone = vzctl("frobnicate", state);
    EXPECT_EQ(lone.status, 2);
    EXPECT_NE(lone.out.find("\"frobnicate\" is neither a command nor a port"), std::string::npos) << lone.out;
}

// A crate without modules: the window's box asks to click IGNORE; vzctl says what it does instead.
TEST_F(VzctlTest, NoModulesIsSaidInVzctlsOwnWords) {
    const Outcome r = vzctl("-u SIM:fresh status");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find("Click IGNORE"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("vzctl: no modules found; vzctl stops here"), std::string::npos) << r.out;
}

TEST_F(VzctlTest, WatchPrintsTheListEveryNTicks) {
    const Outcome r = vzctl(port + " watch --ticks 4 --every 2");
    ASSERT_EQ(r.status, 0) << r.out;
    size_t titles = 0;
    for (size_t at = r.out.find("VIDIzozorez -->"); at != std::string::npos;
         at = r.out.find("VIDIzozorez -->", at + 1))
        ++titles;
    EXPECT_EQ(titles, 2u);
}

// The first list already shows what the channels measure: U1 of the built-in crate is on at 12 V.
TEST_F(VzctlTest, TheFirstWatchListShowsMeasuredChannels) {
    const Outcome r = vzctl("-S SIM:fresh watch --ticks 1 --every 1");
    ASSERT_EQ(r.status, 0) << r.out;
    const size_t u1 = r.out.find("\nU1 ");
    ASSERT_NE(u1, std::string::npos) << r.out;
    const std::string line = r.out.substr(u1 + 1, r.out.find('\n', u1 + 1) - u1 - 1);
    EXPECT_NE(line.find("Usense: 12.0"), std::string::npos) << line;
    EXPECT_NE(line.find("Status: ON"), std::string::npos) << line;
}

TEST_F(VzctlTest, LinkFailuresExitWithOneLine) {
    const Outcome missing = vzctl("SIM:" + (dir / "nothing.json").string() + " status");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("nothing.json"), std::string::npos);
    std::ofstream(dir / "bad.json") << "{\"bridges\": [";
    EXPECT_EQ(vzctl("SIM:" + (dir / "bad.json").string() + " status").status, 1);
}

TEST_F(VzctlTest, SaveAndLoadAConfiguration) {
    const std::string file = (dir / "crate.pscfg").string();
    ASSERT_EQ(vzctl(port + " save " + file).status, 0);
    EXPECT_TRUE(std::filesystem::exists(file));
    // "-" is standard output: the same document, and no file of that name.
    const Outcome toOutput = vzctl(port + " save -");
    EXPECT_EQ(toOutput.status, 0) << toOutput.out;
    std::ifstream byName(file);
    const std::string saved{std::istreambuf_iterator<char>(byName), {}};
    ASSERT_NE(saved.find("<"), std::string::npos);
    EXPECT_NE(toOutput.out.find(saved), std::string::npos) << toOutput.out;
    EXPECT_NE(toOutput.out.find("saved 2 channels to standard output"), std::string::npos) << toOutput.out;
    EXPECT_FALSE(std::filesystem::exists("-"));
    const Outcome load = vzctl(port + " load " + file + " --from MATCHING --to 0,2");
    EXPECT_EQ(load.status, 0) << load.out;
    std::ofstream(dir / "broken.pscfg") << "<PsConfig><Output>";
    const Outcome broken = vzctl(port + " load " + (dir / "broken.pscfg").string());
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.out.find("Error in configuration file"), std::string::npos) << broken.out;
}

TEST(VzctlHelpTest, HelpDocumentsTheSyntax) {
    const Outcome r = vzctl("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: vzctl", 0), 0u);
    EXPECT_NE(r.out.find("watch"), std::string::npos);
}

}  // namespace
