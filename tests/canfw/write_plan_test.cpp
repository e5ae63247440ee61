// The programming job's write plan on a virtual module: files that would write where nothing may
// be written (the boot loader's rows, beyond the memory, the configuration range behind a malformed
// parameter) or that could not be finished (a device parameter that cannot be sent, a start address
// outside the code written) are refused before the first write, and the module holds exactly what it
// held before: its memories, its parameters, what it runs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/canfw/updater_fixture.h"
#include "tests/vzctl/module_hex_file.h"

namespace vz::test {
namespace {

class WritePlan : public UpdaterFixture {
  protected:
    std::string program(int channel, const std::string& path, bool bootloaderFile = false) {
        const DeviceInfo d = identify(channel);
        updater->queueStartFirmware(channel, true);
        updater->queueProgram(d, kProgramMemory, path, bootloaderFile, false, false);
        messages.clear();
        return runJobs();
    }
    // A firmware file of HEX lines: parameters first, then the given records, then the end record.
    std::string file(const std::string& name, const std::vector<std::string>& lines) {
        const std::string path = tempPath(name);
        std::ofstream out(path);
        for (const auto& l : lines) out << l << "\n";
        out << ":00000001FF\n";
        return path;
    }
};

// A 2-byte (type 2) or range (type 5) HEX-parameter record, as a firmware tool writes it.
std::string parameter(uint16_t number, uint16_t type, std::vector<uint8_t> value, uint8_t flags = 0) {
    std::vector<uint8_t> data{static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0, flags};
    data.insert(data.end(), value.begin(), value.end());
    return hexRecord(0xD1, number, data);
}
std::string range(uint16_t number, uint16_t from, uint16_t to) {
    return parameter(number, 5, {uint8_t(from >> 8), uint8_t(from), uint8_t(to >> 8), uint8_t(to)});
}
// The reset GOTO to target, then code (never erased words) in the rows firstRow to lastRow.
std::vector<std::string> code(uint32_t gotoTarget, uint32_t firstRow, uint32_t lastRow) {
    std::vector<std::string> out{
        hexRecord(4, 0, {0, 0}),
        hexRecord(0, 0, {uint8_t(gotoTarget), uint8_t(gotoTarget >> 8), 0x04, 0, 0, 0, 0, 0})};
    uint32_t segment = 0;
    for (uint32_t row = firstRow; row <= lastRow; ++row)
        for (uint32_t hex = row * 128; hex < row * 128 + 128; hex += 16) {
            if (hex >> 16 != segment) {
                segment = hex >> 16;
                out.push_back(hexRecord(4, 0, {uint8_t(segment >> 8), uint8_t(segment)}));
            }
            std::vector<uint8_t> d;
            for (uint32_t k = 0; k < 16; ++k) d.push_back(k % 4 == 3 ? 0 : static_cast<uint8_t>(hex + k + 7));
            out.push_back(hexRecord(0, static_cast<uint16_t>(hex), d));
        }
    out.push_back(hexRecord(4, 0, {0, 0}));
    return out;
}
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(WritePlan, FilesThatWouldWriteWhereTheyMustNotAreRefusedWithTheModuleUntouched) {
    connect();
    const std::string app = parameter(1005, 2, {0, 2}), detectOff = parameter(1004, 2, {0, 0});
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        // The firmware range allows 0x100-0x7E3F; the last word lands on the boot loader's first row.
        {"last_word_on_boot_loader_FW.HEX",
         std::vector<std::string>{app, detectOff, range(1002, 0x100, 0x7E3F)} + code(0x100, 4, 6) +
             std::vector<std::string>{":10FBF4005634120067452300785634000000000094"},
         "Error: the row at 0x007E00 lies in the module's boot loader (0x007E00 up)"},
        // Location detection on: a contiguous application that runs into the boot loader.
        {"runs_into_boot_loader_FW.HEX", std::vector<std::string>{app} + code(0x100, 4, 0x7E00 / 64),
         "Error: the row at 0x007E00 lies in the module's boot loader"},
        // An extended address above the 4011's program memory, after rows that fit.
        {"above_program_memory_FW.HEX",
         std::vector<std::string>{app} + code(0x100, 4, 11) +
             std::vector<std::string>{hexRecord(4, 0, {0, 2}), hexRecord(0, 0, {1, 2, 3, 0})},
         "Error: the file has data in the row at 0x010000, beyond the program memory of the dsPIC30F4011"},
        // Device parameter 4 as an 8-byte unsigned value: no set-parameter type carries it.
        {"unsendable_parameter_FW.HEX",
         std::vector<std::string>{app, parameter(4, 2, {0, 0, 0, 0, 0, 0, 0, 1}, 1)} + code(0x100, 4, 13),
         "Error: device parameter 4 (type 2, 8 bytes) cannot be sent to the module"},
        // A configuration range with 3-byte halves: read as nothing, it would drop the protection.
        {"malformed_configuration_FW.HEX",
         std::vector<std::string>{app, ":0A03E9D100050000007C00007C3FFD"} + code(0x100, 4, 8) +
             code(0x100, 0x7C00 / 64, 0x7C00 / 64),
         "Error: HEX-parameter 1001 (module configuration) on line 2 is malformed"},
        // The configuration range given with the wrong type.
        {"configuration_as_integer_FW.HEX",
         std::vector<std::string>{app, parameter(1001, 2, {0x7C, 0x00})} + code(0x100, 4, 8),
         "Error: HEX-parameter 1001 (module configuration) has type 2; it must be 5 (a range)"},
        // The reset GOTO leads where the file writes nothing (detection stops at the gap).
        {"start_outside_code_FW.HEX",
         std::vector<std::string>{app} + code(0x1000, 4, 8) + code(0x1000, 80, 80),
         "Error: the application's start address 0x001000 lies outside the code the module holds"},
        // The reset GOTO leads into the boot loader.
        {"start_in_boot_loader_FW.HEX", std::vector<std::string>{app} + code(0x7E00, 4, 8),
         "Error: the application's start address 0x007E00 lies outside the code"},
        // Data for no memory of the processor.
        {"outside_every_memory_FW.HEX",
         std::vector<std::string>{app} + code(0x100, 4, 8) +
             std::vector<std::string>{hexRecord(4, 0, {0x01, 0x00}), hexRecord(0, 0, {1, 2, 3, 0})},
         "Error: the file has data at HEX address 0x1000000 (2 words in all) that lies in none of the "
         "processor's memories"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock_.advanceUs(200000);  // what ran before answers again
        const auto before = firmware(1).persistent();
        const int rowsBefore = firmware(1).rowsWritten();
        const std::string log = program(1, file(c.name, c.lines));
        EXPECT_NE(log.find(c.refusal), std::string::npos) << log.substr(0, 6000);
        EXPECT_NE(log.find("; nothing was written\r\n"), std::string::npos);
        EXPECT_EQ(log.find(" PM: 0x"), std::string::npos) << "a row was written";
        EXPECT_EQ(firmware(1).rowsWritten(), rowsBefore);
        const auto after = firmware(1).persistent();
        EXPECT_TRUE(after.programMemory == before.programMemory) << "program memory changed";
        EXPECT_TRUE(after.eeprom == before.eeprom);
        EXPECT_TRUE(after.parameters == before.parameters) << "a parameter was set";
        // Back to the application for the next case, as the front ends do after a refusal.
        updater->queueStartFirmware(1, false);
        runJobs();
    }
}

// A boot-loader file writes its reset GOTO, the vector rows 0x80-0xFF and its own rows; the
// application area below its start holds the update application it is programmed from.
TEST_F(WritePlan, ABootLoaderFileStaysOutOfTheApplicationArea) {
    connect();
    // Location detection off and a firmware range: detection would stop at the gap between the
    // vector rows and the boot loader's rows.
    auto bootLoader = [](uint16_t from) {
        return std::vector<std::string>{parameter(1005, 2, {0, 1}), parameter(1004, 2, {0, 0}),
                                        range(1002, from, 0x7FFF)};
    };
    const auto before = firmware(4).persistent();
    const std::string intoApplication =
        program(4,
                file("into_application_BL.HEX",
                     bootLoader(0x100) + code(0x7E00, 2, 6) + code(0x7E00, 0x7E00 / 64, 0x7FC0 / 64)),
                true);
    EXPECT_NE(intoApplication.find("Error: the row at 0x000100 lies in the application area below the boot "
                                   "loader's start 0x007E00"),
              std::string::npos)
        << intoApplication.substr(0, 6000);
    const std::string noGoto =
        program(4,
                file("no_goto_BL.HEX",
                     bootLoader(0x7E00) + std::vector<std::string>{hexRecord(0, 0x7E00 * 2, {1, 2, 3, 0})}),
                true);
    EXPECT_NE(noGoto.find("Error: a boot-loader file must begin with its reset GOTO; nothing was written"),
              std::string::npos)
        << noGoto;
    EXPECT_TRUE(firmware(4).persistent().programMemory == before.programMemory);

    // Its own rows and the vector rows are written; the reset GOTO becomes the file's.
    const std::string good = program(
        4,
        file("good_BL.HEX", bootLoader(0x7E00) + code(0x7E00, 2, 3) + code(0x7E00, 0x7E00 / 64, 0x7FC0 / 64)),
        true);
    EXPECT_NE(good.find("Start bootloader ..\r\n : done\r\n"), std::string::npos) << good.substr(0, 6000);
    // The file's bytes at HEX 0xFC00..0xFC02 are 0x07, 0x08, 0x09 (code() above).
    EXPECT_EQ(firmware(4).instruction(0x7E00), 0x090807u);
    EXPECT_EQ(firmware(4).instruction(0x80), 0x090807u);  // HEX 0x100: the same bytes
}

}  // namespace
}  // namespace vz::test
