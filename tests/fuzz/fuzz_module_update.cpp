// `vzctl can program` against a virtual module, with firmware files built from the input: parameter
// records (well formed or not), a reset GOTO and blocks of code near every boundary of the module's
// memories, the kinds of firmware. An input of zeros is a plain application of one row at 0x100. The module
// is the oracle, judged by rules computed here from the file alone:
// - the reset GOTO, the boot loader's vector rows 0x80-0xFF, its rows from 0x7E00 up, the module
//   configuration rows (unless overwriting was asked), the EEPROM and the parameters of a refused job
//   never change;
// - a word that changed lies in a row the file holds data in, and holds the file's word there (or
//   the erased value the rest of a written row gets);
// - a failed run changed nothing (the crate injects no faults: everything is decided before writing);
// - exit 0 exactly when the module runs an application of the kind written, started at the file's
//   reset GOTO target, where the module holds the file's instruction.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/core/connection.h"
#include "base/settings.h"
#include "sim/controller.h"
#include "sim/module.h"
#include "tests/fuzz/fuzz_crate.h"
#include "tests/fuzz/fuzz_update_crate.h"
#include "tests/vzctl/module_hex_file.h"
#include "tools/vzctl/can_command.h"

namespace {

using vz::fuzz::Choices;

constexpr const char* kScenario = R"({"bridges": [{"serial": "F1", "vid": "1A2B", "pid": "0010"}],
  "controller": {"type": 16, "lineRate": false, "canTimeoutMs": 5, "cacheChannels": 12},
  "modules": [{"channel": 1, "serialNumber": 101, "processor": "dsPIC30F4011",
               "application": {"version": "2.0.0.0", "rows": 24}}]})";

constexpr uint32_t kBootLoader = 0x7E00, kPmEnd = 0x8000;

// Device addresses near which the interesting things happen.
constexpr uint32_t kBoundaries[] = {0x0,      0x4,      0x40,     0x80,     0xC0,     0x100,
                                    0x140,    0x200,    0x7C00,   0x7C40,   0x7DC0,   0x7E00,
                                    0x7FC0,   0x8000,   0x8040,   0x10000,  0x17FC0,  0x18000,
                                    0x7FF000, 0x7FFBE0, 0x7FFC00, 0x7FFFE0, 0x800000, 0xF80000};

uint32_t near(Choices& c) {
    const uint32_t base = c.pick(kBoundaries);
    const int delta = static_cast<int>(c.byte() % 9) - 4;  // -4 .. +4 instructions
    const int64_t a = static_cast<int64_t>(base) + 2 * delta * (c.byte() & 1 ? 1 : 16);
    return a < 0 ? 0 : static_cast<uint32_t>(a) & ~1u;
}

// One HEX record line, as the vzctl tests write them.
std::string record(int type, uint32_t address, const std::vector<uint8_t>& data) {
    return vz::test::hexRecord(type, static_cast<uint16_t>(address), data) + "\n";
}

struct File {
    std::string text;
    std::map<uint32_t, uint32_t> words;  // even device address -> 24-bit instruction
    uint32_t gotoTarget = 0;
    bool configRange = false;
    uint32_t configStart = 0, configEnd = 0;
};

// Instructions at even device addresses as HEX data records, with extended linear address records.
// kind: what the file is; an application's word at 0x188 tells the virtual module whether it is an
// update application (its high byte 0x03), so it is made to agree.
void addCode(File& f, uint32_t first, uint32_t count, uint32_t seed, int kind) {
    uint32_t segment = 0xFFFFFFFF;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t a = first + 2 * i;
        seed = seed * 1103515245u + 12345u;
        uint32_t w = seed >> 8 & 0xFFFFFF;
        if (a == 0x188)
            w = (w & 0xFFFF) | (kind == 3 ? 0x030000u : (w >> 16 == 3 ? 0x040000u : w & 0xFF0000u));
        const uint32_t hex = 2 * a;
        if (hex >> 16 != segment) {
            segment = hex >> 16;
            f.text += record(4, 0, {uint8_t(segment >> 8), uint8_t(segment)});
        }
        f.text += record(0, hex, {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), 0});
        f.words[a] = w;
    }
}

std::vector<uint8_t> bigEndian(uint64_t v, int bytes) {
    std::vector<uint8_t> out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

void parameter(File& f, uint16_t number, uint16_t type, uint16_t flags, const std::vector<uint8_t>& value) {
    std::vector<uint8_t> d{uint8_t(type >> 8), uint8_t(type), uint8_t(flags >> 8), uint8_t(flags)};
    d.insert(d.end(), value.begin(), value.end());
    f.text += record(0xD1, number, d);
}

File makeFile(Choices& c, int kind) {
    File f;
    const int sizes[] = {1, 2, 4, 8, 3};
    // The firmware type, mostly the kind asked for.
    parameter(f, 1005, 2, 0, {0, uint8_t(c.byte() % 8 != 7 ? kind : c.byte() % 5)});
    if (c.byte() % 2) parameter(f, 1004, c.byte() % 2 ? 2 : 1, 0, {0, uint8_t(c.byte() % 3 ? 0 : 1)});
    auto rangeValue = [&](uint32_t start, uint32_t end, int half) {
        std::vector<uint8_t> v = bigEndian(start, half), e = bigEndian(end, half);
        v.insert(v.end(), e.begin(), e.end());
        return v;
    };
    if (c.byte() % 2) {
        const uint32_t start = near(c);
        parameter(f, 1002, 5, 0, rangeValue(start, near(c) + 0x3F, c.byte() % 6 ? 2 : sizes[c.below(5)]));
    }
    if (c.byte() % 3) {
        const int half = c.byte() % 6 ? 2 : sizes[c.below(5)];
        const uint32_t start = near(c) & ~0x3Fu, end = start + 0x3F;
        parameter(f, 1001, c.byte() % 8 ? 5 : 2, 0, rangeValue(start, end, half));
        // The protection the record asks for: rows based inside the range, as far as its halves hold.
        const uint64_t mask = half >= 4 ? 0xFFFFFFFFull : (1ull << (8 * half)) - 1;
        f.configRange = true;
        f.configStart = static_cast<uint32_t>(start & mask);
        f.configEnd = static_cast<uint32_t>(end & mask);
    }
    if (c.byte() % 4 == 3) parameter(f, 1003, 2, 0, {0x01, uint8_t(c.byte() % 4 != 3 ? 0x01 : 0x41)});
    for (int n = c.byte() % 3; n > 0; --n) {
        const uint16_t types[] = {1, 2, 3, 5};
        parameter(f, static_cast<uint16_t>(1 + c.byte() % 8), types[c.below(4)], c.byte() % 4 ? 1 : 0,
                  bigEndian(c.word(), sizes[c.below(5)]));
    }
    // The reset GOTO: two instructions at 0.
    f.gotoTarget = c.byte() % 4 != 3 ? 0x100 : near(c);
    const uint32_t t = f.gotoTarget;
    f.text += record(4, 0, {0, 0});
    if (c.byte() % 16 != 15) {
        f.text += record(0, 0, {uint8_t(t), uint8_t(t >> 8), 0x04, 0, uint8_t(t >> 16 & 0x7F), 0, 0, 0});
        f.words[0] = 0x040000 | (t & 0xFFFE);
        f.words[2] = t >> 16 & 0x7F;
    }
    // Code: mostly an application from its start address, and blocks near the boundaries.
    // An update application's code reaches 0x188, where it says what it is.
    if (c.byte() % 4 != 3) addCode(f, 0x100, 32 * ((kind == 3 ? 3 : 1) + c.below(40)), c.word(), kind);
    for (int n = c.byte() % 5; n > 0; --n) addCode(f, near(c), 1 + c.below(100), c.word(), kind);
    f.text += ":00000001FF\n";
    return f;
}

struct Snapshot {
    std::vector<uint32_t> pm;
    std::vector<uint16_t> eeprom;
    std::map<int, uint32_t> parameters;
};

Snapshot snapshot(vsim::BootFirmware& m) {
    const auto p = m.persistent();
    return {p.programMemory, p.eeprom, p.parameters};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Choices c(data, size);
    const int kinds[] = {2, 2, 2, 3, 1};
    const int kind = c.pick(kinds);
    const bool overwrite = c.byte() % 8 == 7;
    const File file = makeFile(c, kind);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fuzz_module_update_" + std::to_string(getpid()) + "_FW.HEX"))
                                 .string();
    std::ofstream(path) << file.text;

    vz::fuzz::UpdateCrate crate(kScenario);
    vz::crateSettings().fCmdLine |= vz::kSkipSlip;
    vz::crateSettings().searchLimit = 2;
    int status = -1;
    {
        vz::fuzz::QuietStderr quiet;
        if (!vz::connectController(vz::crateSettings().fCmdLine))
            vz::fuzz::broken("the virtual crate did not connect");
    }
    vsim::BootFirmware& module = crate.crate().controller().module(1)->bootFirmware();
    const Snapshot before = snapshot(module);
    {
        vz::fuzz::QuietStderr quiet;
        std::FILE* out = std::fopen("/dev/null", "w");
        std::vector<std::string> words{"program", "1", path, "--kind",
                                       kind == 1   ? "bootloader"
                                       : kind == 2 ? "application"
                                                   : "update"};
        if (overwrite) words.push_back("--overwrite-config");
        status = vz::ctl::canCommand(words, false, {vz::fuzz::fuzzCrate(), out, out});
        std::fclose(out);
    }
    std::filesystem::remove(path);
    const Snapshot after = snapshot(module);

    auto protectedAddress = [&](uint32_t a) {
        if (a < 4 || (a >= 0x80 && a < 0x100) || a >= kBootLoader) return true;
        const uint32_t base = a & ~0x3Fu;
        return file.configRange && !overwrite && file.configStart <= base && base <= file.configEnd;
    };
    auto rowHasData = [&](uint32_t a) {
        const auto it = file.words.lower_bound(a & ~0x3Fu);
        return it != file.words.end() && it->first < (a & ~0x3Fu) + 0x40;
    };
    char what[200];
    for (uint32_t i = 0; i < before.pm.size(); ++i) {
        const uint32_t a = 2 * i;
        if (after.pm[i] == before.pm[i]) continue;
        if (protectedAddress(a)) {
            std::snprintf(what, sizeof what, "protected word 0x%06X changed 0x%06X -> 0x%06X (exit %d)", a,
                          before.pm[i], after.pm[i], status);
            vz::fuzz::broken(what);
        }
        const auto w = file.words.find(a);
        const uint32_t expected = w == file.words.end() ? 0xFFFFFF : w->second;
        if (!rowHasData(a) || after.pm[i] != expected) {
            std::snprintf(what, sizeof what, "word 0x%06X is 0x%06X, the file has %s 0x%06X (exit %d)", a,
                          after.pm[i], rowHasData(a) ? "there" : "no row there, expected", expected, status);
            vz::fuzz::broken(what);
        }
    }
    if (after.eeprom != before.eeprom) vz::fuzz::broken("a program-memory job changed the EEPROM");
    // The one failure after writing that is the file's and not the updater's: an update application
    // that does not say it is one (its word at 0x188) runs as an ordinary application.
    const bool notAnUpdateApplication = kind == 3 && !module.bootLoaderRuns(INT64_MAX) &&
                                        (after.pm[0x188 / 2] >> 16) != 3 &&
                                        module.parameter(1) == file.gotoTarget;
    if (status != 0 && !notAnUpdateApplication &&
        (after.pm != before.pm || after.parameters != before.parameters)) {
        std::snprintf(what, sizeof what, "exit %d but the module was changed", status);
        vz::fuzz::broken(what);
    }
    if (status == 0) {
        const bool application = !module.bootLoaderRuns(INT64_MAX);
        const uint32_t start = module.parameter(1);
        const auto atStart = file.words.find(start);
        if (kind == 1 || !application || start != file.gotoTarget || start >= kBootLoader ||
            start >= kPmEnd || atStart == file.words.end() || after.pm[start / 2] != atStart->second) {
            std::snprintf(
                what, sizeof what,
                "exit 0, but the module runs its %s from P1 0x%06X (the file's GOTO 0x%06X, kind %d)",
                application ? "application" : "boot loader", start, file.gotoTarget, kind);
            vz::fuzz::broken(what);
        }
    }
    return 0;
}
