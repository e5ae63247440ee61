#pragma once
// Small module firmware files for the vzctl tests, written as a firmware tool would: HEX-parameters,
// the reset GOTO and rows of code.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vz::test {

struct ModuleHexParameter {
    uint16_t number;
    uint16_t type;   // 2 unsigned
    uint16_t value;  // two bytes, big-endian
};

inline std::string hexRecord(int type, uint16_t address, const std::vector<uint8_t>& data) {
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    std::string line = head;
    unsigned sum = static_cast<unsigned>(data.size() + (address >> 8) + (address & 0xFF) + type);
    for (uint8_t b : data) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
        sum += b;
    }
    char check[3];
    std::snprintf(check, sizeof check, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + check;
}

// gotoTarget 0: no GOTO in the reset row. Rows firstRow to lastRow (32 instructions each) hold code
// derived from seed.
inline void writeModuleHex(const std::string& path, const std::vector<ModuleHexParameter>& parameters,
                           uint32_t gotoTarget, uint32_t firstRow, uint32_t lastRow, uint8_t seed) {
    std::ofstream out(path);
    for (const auto& p : parameters)
        out << hexRecord(0xD1, p.number,
                         {static_cast<uint8_t>(p.type >> 8), static_cast<uint8_t>(p.type), 0, 0,
                          static_cast<uint8_t>(p.value >> 8), static_cast<uint8_t>(p.value)})
            << "\n";
    out << hexRecord(4, 0, {0, 0}) << "\n";
    if (gotoTarget)
        out << hexRecord(0, 0,
                         {static_cast<uint8_t>(gotoTarget), static_cast<uint8_t>(gotoTarget >> 8), 0x04, 0,
                          static_cast<uint8_t>(gotoTarget >> 16), 0, 0, 0})
            << "\n";
    else
        out << hexRecord(0, 0, {0x11, 0x22, 0x33, 0}) << "\n";
    for (uint32_t row = firstRow; row <= lastRow; ++row)
        for (uint32_t a = row * 128; a < row * 128 + 128; a += 16) {
            std::vector<uint8_t> d;
            for (uint32_t k = 0; k < 16; ++k)
                d.push_back(k % 4 == 3 ? 0 : static_cast<uint8_t>(a + k + seed));
            out << hexRecord(0, static_cast<uint16_t>(a), d) << "\n";
        }
    out << ":00000001FF\n";
}

// An application as a firmware tool writes it: its type (1005), the processor it is for (1003, when
// deviceId is not 0), the reset GOTO to 0x100, code in `rows` rows from 0x100 derived from seed, and its
// version record (major.minor.third.fourth, built at day.month.year hour:00:00) at 0x180, where the
// boot loader reads it.
struct ApplicationVersion {
    uint8_t major, minor;
    uint16_t third, fourth;
    uint8_t day = 1, month = 6, hour = 12;
    uint16_t year = 2026;
};

inline void writeApplicationHex(const std::string& path, const ApplicationVersion& v, uint32_t rows,
                                uint8_t seed, uint16_t deviceId = 0) {
    std::ofstream out(path);
    out << hexRecord(0xD1, 1005, {0, 2, 0, 0, 0, 2}) << "\n";
    if (deviceId)
        out << hexRecord(0xD1, 1003,
                         {0, 2, 0, 0, static_cast<uint8_t>(deviceId >> 8), static_cast<uint8_t>(deviceId)})
            << "\n";
    out << hexRecord(4, 0, {0, 0}) << "\n";
    const uint8_t record[15] = {v.major,
                                v.minor,
                                static_cast<uint8_t>(v.third),
                                static_cast<uint8_t>(v.third >> 8),
                                static_cast<uint8_t>(v.fourth),
                                static_cast<uint8_t>(v.fourth >> 8),
                                v.day,
                                v.month,
                                static_cast<uint8_t>(v.year),
                                static_cast<uint8_t>(v.year >> 8),
                                0,
                                0,
                                v.hour,
                                0,
                                0};
    // Device address a is HEX byte address 2a; an instruction is four bytes, the last one 0.
    std::vector<uint8_t> image(2 * (0x100 + 64 * rows), 0xFF);
    auto put = [&](uint32_t a, uint32_t w) {
        image[2 * a] = static_cast<uint8_t>(w);
        image[2 * a + 1] = static_cast<uint8_t>(w >> 8);
        image[2 * a + 2] = static_cast<uint8_t>(w >> 16);
        image[2 * a + 3] = 0;
    };
    put(0, 0x040100);  // GOTO 0x100
    put(2, 0);
    uint32_t state = seed * 2654435761u + 7;
    for (uint32_t a = 4; a < 0x80; a += 2) put(a, (state = state * 1103515245u + 12345u) >> 8 & 0xFFFFFE);
    for (uint32_t a = 0x100; a < 0x100 + 64 * rows; a += 2)
        put(a, (state = state * 1103515245u + 12345u) >> 8 & 0xFFFFFE);
    for (uint32_t k = 0; k < 5; ++k)
        put(0x180 + 2 * k, record[3 * k] | record[3 * k + 1] << 8 | record[3 * k + 2] << 16);
    for (uint32_t at = 0; at < image.size(); at += 16) {
        if (at >= 0x100 && at < 0x200) continue;  // the boot loader's vector rows 0x80-0xFF: none
        out << hexRecord(0, static_cast<uint16_t>(at),
                         std::vector<uint8_t>(image.begin() + at, image.begin() + at + 16))
            << "\n";
    }
    out << ":00000001FF\n";
}

// The instructions a HEX file holds, by even device address, read from its data and extended linear
// address records alone: the tests' own reading, to compute what a module holds after a job.
inline std::map<uint32_t, uint32_t> hexInstructions(const std::string& path) {
    std::ifstream in(path);
    std::map<uint32_t, uint8_t> bytes;  // HEX byte address
    uint32_t upper = 0;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.size() < 11 || line[0] != ':') continue;
        auto byte = [&](size_t i) {
            return static_cast<uint32_t>(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16));
        };
        const uint32_t n = byte(0), address = byte(1) << 8 | byte(2), type = byte(3);
        if (type == 4) upper = (byte(4) << 8 | byte(5)) << 16;
        if (type == 0)
            for (uint32_t k = 0; k < n; ++k) bytes[upper + address + k] = static_cast<uint8_t>(byte(4 + k));
    }
    std::map<uint32_t, uint32_t> words;
    for (const auto& [at, b] : bytes) {
        (void)b;
        const uint32_t group = at & ~3u;
        if (words.count(group / 2)) continue;
        uint32_t w = 0;
        for (uint32_t k = 0; k < 3; ++k) {
            const auto it = bytes.find(group + k);
            w |= (it == bytes.end() ? 0xFFu : it->second) << (8 * k);
        }
        words[group / 2] = w;
    }
    return words;
}

}  // namespace vz::test
