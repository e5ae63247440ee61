// `vzctl ctrl program` against the virtual controller, with TI COFF images built from the input:
// sections near every sector boundary (and outside the flash), a version section of either kind or of
// the older layout, the erase options. The virtual processor's flash is the oracle, judged by rules
// computed here from the image alone:
// - a run that did not end with 0 changed nothing (the crate injects no faults: all is decided first);
// - a sector that was not erased holds what it held, or, if it was blank, the image's words;
// - an erased sector holds the image's words and is blank elsewhere (a firmware's size and checksum
//   words aside, which the update computes);
// - exit 0 means the controller runs, unless the operator asked to erase the other kind's sectors.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/settings.h"
#include "sim/tms320.h"
#include "tests/fuzz/fuzz_crate.h"
#include "tests/fuzz/fuzz_update_crate.h"
#include "tests/support/coff_writer.h"
#include "tools/vzctl/ctrl_command.h"

namespace {

using vz::fuzz::Choices;

constexpr const char* kScenario = R"({"bridges": [{"serial": "F2", "vid": "1A2B", "pid": "0012"}],
  "controller": {"type": 18, "lineRate": false}, "modules": [{"channel": 1, "serialNumber": 101}]})";

constexpr uint32_t kBase = 0x3D8000, kEnd = 0x3F7FFF;
struct Sector {
    uint32_t first, words;
};
constexpr Sector kSectors[10] = {
    {0x3F6000, 0x2000}, {0x3F4000, 0x2000}, {0x3F0000, 0x4000}, {0x3EC000, 0x4000}, {0x3E8000, 0x4000},
    {0x3E4000, 0x4000}, {0x3E0000, 0x4000}, {0x3DC000, 0x4000}, {0x3DA000, 0x2000}, {0x3D8000, 0x2000}};
constexpr uint32_t kBoundaries[] = {0x3D7F00, 0x3D8000, 0x3DA000, 0x3E0000, 0x3F0000, 0x3F3F6D, 0x3F3FEE,
                                    0x3F3FF0, 0x3F4000, 0x3F6000, 0x3F7F70, 0x3F7FF0, 0x3F8000, 0x008000};

std::string version16(Choices& c, const char* prefix) {
    std::string t = prefix;
    t += static_cast<char>('0' + c.byte() % 10);
    t.resize(16, ' ');
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Choices c(data, size);
    // The image: its kind's version section, then sections near the boundaries.
    const int kind = c.byte() % 3;  // 0 boot loader, 1 firmware, 2 firmware of the older layout
    std::vector<vztest::CoffWriterSection> sections;
    if (c.byte() % 8 != 7) {
        const uint32_t at = c.byte() % 4 != 3 ? (kind == 0   ? 0x3F7F70
                                                 : kind == 1 ? 0x3F3FEE
                                                             : 0x3F3F6D)
                                              : c.pick(kBoundaries) + c.byte() % 32;
        sections.push_back({kind == 0   ? ".blversion"
                            : kind == 1 ? ".fwversion"
                                        : ".version",
                            at,
                            vztest::versionWords(version16(c, kind == 0 ? "VELK-BL 2.0" : "VELK-FW 3."))});
        // versionWords gives the marker and the text: the block begins 7 words before them.
        sections.back().address += 7;
    }
    for (int n = 1 + c.byte() % 4; n > 0; --n) {
        const uint32_t at = c.pick(kBoundaries) + (c.byte() % 2 ? 0 : c.word() % 0x300) - c.byte() % 8;
        std::vector<uint16_t> words(1 + c.below(300));
        uint32_t seed = c.word();
        for (auto& w : words) w = static_cast<uint16_t>((seed = seed * 1103515245u + 12345u) >> 16);
        sections.push_back({".text" + std::to_string(n), at, words});
    }
    const bool eraseBootloader = c.byte() % 8 == 7, eraseFirmware = c.byte() % 8 == 7;
    const bool verify = c.byte() % 4 != 3, dryRun = c.byte() % 8 == 7;

    // What the update may store: sections that lie wholly in the flash, later ones over earlier ones.
    std::map<uint32_t, uint16_t> image;
    for (const auto& s : sections)
        if (s.address >= kBase && s.address + s.words.size() - 1 <= kEnd)
            for (size_t i = 0; i < s.words.size(); ++i)
                image[s.address + static_cast<uint32_t>(i)] = s.words[i];

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fuzz_controller_update_" + std::to_string(getpid()) + ".out"))
                                 .string();
    if (!vztest::writeCoffFile(path, {}, sections)) return 0;
    setenv("VIDIZOZOREZ_FIRMWARE_PATH", VZ_CONTROLLER_FIRMWARE, 1);
    vz::fuzz::UpdateCrate crate(kScenario);
    vz::crateSettings().portName = "SIM";
    vsim::Tms320Flash& flash = crate.crate().dsp(0).flash();
    std::vector<uint16_t> before(kEnd - kBase + 1);
    for (uint32_t a = kBase; a <= kEnd; ++a) before[a - kBase] = flash.read(a);
    int status = -1;
    {
        vz::fuzz::QuietStderr quiet;
        std::FILE* out = std::fopen("/dev/null", "w");
        std::vector<std::string> words{"program", path};
        if (eraseBootloader) words.push_back("--erase-bootloader");
        if (eraseFirmware) words.push_back("--erase-firmware");
        if (!verify) words.push_back("--no-verify");
        if (dryRun) words.push_back("--dry-run");
        status = vz::ctl::ctrlCommand(words, false, {vz::fuzz::fuzzCrate(), out, out});
        std::fclose(out);
    }
    std::filesystem::remove(path);

    char what[240];
    auto word = [&](uint32_t a) { return flash.read(a); };
    bool changed = false;
    for (uint32_t a = kBase; a <= kEnd && !changed; ++a) changed = word(a) != before[a - kBase];
    if ((status != 0 || dryRun) && changed) {
        std::snprintf(what, sizeof what, "exit %d%s, but the flash changed", status,
                      dryRun ? " of a dry run" : "");
        vz::fuzz::broken(what);
    }
    if (status != 0 || dryRun) return 0;

    // The erase the run made: the image's own sectors, and the others on request.
    uint16_t erased = kind == 0 ? 0x003 : 0x3FC;
    if (eraseBootloader) erased |= 0x003;
    if (eraseFirmware) erased |= 0x3FC;
    auto bookkeeping = [&](uint32_t a) { return kind != 0 && a >= 0x3F3FEE && a <= 0x3F3FF2; };
    for (int k = 0; k < 10; ++k) {
        const Sector s = kSectors[k];
        bool wasBlank = true;
        for (uint32_t a = s.first; a < s.first + s.words; ++a)
            wasBlank = wasBlank && before[a - kBase] == 0xFFFF;
        for (uint32_t a = s.first; a < s.first + s.words; ++a) {
            const auto it = image.find(a);
            const uint16_t imageWord = it == image.end() ? 0xFFFF : it->second;
            const bool erasedHere = erased & (1u << k);
            uint16_t expected = before[a - kBase];
            if (erasedHere || wasBlank) expected = imageWord;
            if (bookkeeping(a)) continue;  // size and checksum: computed by the update
            if (word(a) != expected) {
                std::snprintf(
                    what, sizeof what,
                    "sector %c (%s): 0x%06X holds 0x%04X, expected 0x%04X (before 0x%04X, image 0x%04X, "
                    "kind %d)",
                    'A' + k,
                    erasedHere ? "erased"
                    : wasBlank ? "blank"
                               : "kept",
                    a, word(a), expected, before[a - kBase], imageWord, kind);
                vz::fuzz::broken(what);
            }
        }
    }
    // The firmware's checksum makes the sum of its area 1; with a boot loader kept, the controller runs.
    const bool otherKindErased = kind == 0 ? eraseFirmware : eraseBootloader;
    if (!otherKindErased && crate.crate().dsp(0).state() != vsim::Tms320State::ControllerFirmware) {
        std::snprintf(what, sizeof what, "exit 0, but the controller does not run (kind %d)", kind);
        vz::fuzz::broken(what);
    }
    return 0;
}
