#include "canfw/module_write_plan.h"

#include <algorithm>

#include "base/text_format.h"

namespace vz {
namespace {

constexpr uint32_t kApplicationArea = 0x100;  // below it: the reset GOTO and the vector rows

uint32_t rowUnits(const MemoryRow& r) {
    return r.memoryType == kConfigMemory ? 2u : 2u * static_cast<uint32_t>(r.wordsPerRow);
}

bool bootLoaderVectorRow(uint32_t base) {
    return base == 0x80 || base == 0xC0;
}

// The instruction at a device address in a packed program-memory row (erased: 0xFFFFFF).
uint32_t instructionAt(const MemoryRow& r, uint32_t address) {
    const size_t k = 3 * ((address - r.baseAddress) / 2);
    if (r.transfer.size() < k + 3) return 0xFFFFFF;
    return r.transfer[k] | r.transfer[k + 1] << 8 | r.transfer[k + 2] << 16;
}

std::string nothingWritten(const std::string& text) {
    return "Error: " + text + "; nothing was written\r\n";
}

const char* expectedTypeOf(uint32_t number) {
    switch (number) {
        case 1001:
        case 1002:
            return "5 (a range)";
        case 1003:
        case 1005:
            return "2 (unsigned)";
        default:
            return "1 or 2 (an integer)";
    }
}

bool typeFits(uint32_t number, uint32_t type) {
    switch (number) {
        case 1001:
        case 1002:
            return type == kHexRange;
        case 1003:
        case 1005:
            return type == kHexUnsigned;
        default:
            return type == kHexSigned || type == kHexUnsigned;
    }
}

const char* settingName(uint32_t number) {
    static constexpr const char* kNames[] = {"module configuration", "PM firmware", "device family",
                                             "PM firmware detect", "firmwareType"};
    return number >= 1001 && number <= 1005 ? kNames[number - 1001] : "device parameter";
}

// The rows [first, last] as "0x000100-0x0007FF" (device addresses), joined where they touch.
std::string rowRanges(const LoadedFirmware& file, const std::vector<int>& rows) {
    std::string text;
    int shown = 0;
    for (size_t i = 0; i < rows.size();) {
        const MemoryRow& first = file.rows[static_cast<size_t>(rows[i])];
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1 &&
               file.rows[static_cast<size_t>(rows[j + 1])].memoryType == first.memoryType)
            ++j;
        const MemoryRow& last = file.rows[static_cast<size_t>(rows[j])];
        if (shown++ == 12) {
            text += formatText(kLineLimit, ", and %zu more rows", rows.size() - i);
            break;
        }
        text += text.empty() ? " " : ", ";
        text += j == i ? formatText(kLineLimit, "0x%06X", first.baseAddress)
                       : formatText(kLineLimit, "0x%06X-0x%06X", first.baseAddress,
                                    last.baseAddress + rowUnits(last) - 1);
        i = j + 1;
    }
    return text;
}

}  // namespace

ModuleRegions regionsFor(const DeviceMemoryLayout& layout) {
    ModuleRegions r;
    r.pmEnd = 2 * layout.pmRows * layout.pmRowSize;
    r.eepromFirst = layout.eepromBase;
    r.eepromEnd = layout.eepromBase + 2 * layout.eepromRows * layout.eepromRowSize;
    r.bootLoaderStart = r.pmEnd;
    return r;
}

bool resetGotoTarget(const std::vector<uint8_t>& t, uint32_t& target) {
    if (t.size() < 6 || t[2] != 0x04) return false;
    target = (t[0] | t[1] << 8 | (t[3] & 0x7Fu) << 16) & ~1u;
    return true;
}

bool applicationStartAddress(const std::vector<uint8_t>& t, uint32_t& start) {
    return resetGotoTarget(t, start) && t[4] == 0 && t[5] == 0 && !(t[3] & 0x80);
}

bool inConfigRange(const FirmwareSettings& fw, uint32_t base) {
    return fw.configRangeSet() && fw.configStart <= base && base <= fw.configEnd;
}

int ModuleWritePlan::rowsToWrite() const {
    return static_cast<int>(std::count_if(rows.begin(), rows.end(),
                                          [](const PlannedRow& r) { return r.action == RowAction::Write; }));
}

std::string fileLayoutRefusal(const DeviceMemoryLayout& layout, const DeviceInfo& device,
                              const LoadedFirmware& file, int memoryType, bool bootloaderFile, bool restore) {
    const ModuleRegions regions = regionsFor(layout);
    if (file.report.firstOutOfRange)
        return nothingWritten(
            formatText(kLineLimit,
                       "the file has data at HEX address 0x%X (%d words in all) that lies in "
                       "none of the processor's memories",
                       *file.report.firstOutOfRange, file.report.outOfRangeGroups));
    for (const MemoryRow& r : file.rows) {
        if (r.empty) continue;
        if (r.memoryType == kProgramMemory && r.baseAddress + rowUnits(r) > regions.pmEnd)
            return nothingWritten(formatText(kLineLimit,
                                             "the file has data in the row at 0x%06X, beyond the program "
                                             "memory of the %s (0x000000-0x%06X)",
                                             r.baseAddress, device.name, regions.pmEnd - 2));
        if (r.memoryType == kEepromMemory &&
            (r.baseAddress < regions.eepromFirst || r.baseAddress + rowUnits(r) > regions.eepromEnd))
            return nothingWritten(
                formatText(kLineLimit,
                           "the file has data in the row at 0x%06X, outside the EEPROM of the "
                           "%s (0x%06X-0x%06X)",
                           r.baseAddress, device.name, regions.eepromFirst, regions.eepromEnd - 2));
    }
    // A setting the updater relies on that it cannot read would silently drop what it guards (the
    // configuration range above all).
    for (const auto& [line, number] : file.report.invalidParameters)
        if ((number >= 1 && number <= 7) || (number >= 1001 && number <= 1005))
            return nothingWritten(formatText(kLineLimit, "HEX-parameter %u (%s) on line %d is malformed",
                                             number, settingName(number), line));
    for (const auto& [number, p] : file.parameters) {
        if (number >= 1001 && number <= 1005) {
            if (p.writeToDevice)
                return nothingWritten(
                    formatText(kLineLimit,
                               "HEX-parameter %u (%s) is marked to be sent to the module, which "
                               "would drop it as a setting",
                               number, settingName(number)));
            if (!typeFits(number, p.type))
                return nothingWritten(formatText(kLineLimit,
                                                 "HEX-parameter %u (%s) has type %u; it must be %s", number,
                                                 settingName(number), p.type, expectedTypeOf(number)));
        }
        // Parameters 1 to 3 are the start address, size and checksum the updater computes from what it
        // writes; a file's own would replace them after the fact.
        if (p.writeToDevice && number >= 1 && number <= 3 && !restore)
            return nothingWritten(formatText(kLineLimit,
                                             "device parameter %u is the application's %s, which the updater "
                                             "writes itself",
                                             number,
                                             number == 1   ? "start address"
                                             : number == 2 ? "size"
                                                           : "checksum"));
        if (p.writeToDevice && number >= 1 && number <= 7 && !restore) {
            const bool integer = (p.type == kHexSigned || p.type == kHexUnsigned) &&
                                 (p.length == 1 || p.length == 2 || p.length == 4);
            const bool value32 = p.type == kHexValue32 && p.value <= 0xFFFFFFFFu;
            if (!integer && !value32)
                return nothingWritten(
                    formatText(kLineLimit,
                               "device parameter %u (type %u, %u bytes) cannot be sent to the "
                               "module (1, 2 or 4 bytes of an integer, or a 32-bit value)",
                               number, p.type, p.length));
        }
    }
    if (!restore && bootloaderFile && memoryType == kProgramMemory) {
        MemoryRow row0 = file.rows[0];
        packRow(row0);
        uint32_t start = 0;
        if (row0.empty || !resetGotoTarget(row0.transfer, start))
            return nothingWritten("a boot-loader file must begin with its reset GOTO");
    }
    return "";
}

std::string planRefusal(const ModuleWritePlan& plan, const LoadedFirmware& file,
                        const ModuleRegions& regions) {
    const FirmwareSettings& fw = file.settings;
    const bool application = !plan.bootloaderFile || plan.restore;
    uint32_t bootStart = 0;  // a boot-loader file's own start
    if (plan.bootloaderFile && plan.memoryType == kProgramMemory)
        resetGotoTarget(file.rows[0].transfer, bootStart);
    auto rowOf = [&](uint32_t address) -> const PlannedRow* {
        for (const PlannedRow& p : plan.rows) {
            const MemoryRow& r = file.rows[static_cast<size_t>(p.index)];
            if (r.memoryType == kProgramMemory && r.baseAddress <= address &&
                address < r.baseAddress + rowUnits(r))
                return &p;
        }
        return nullptr;
    };
    for (const PlannedRow& p : plan.rows) {
        if (p.action != RowAction::Write) continue;
        const MemoryRow& r = file.rows[static_cast<size_t>(p.index)];
        const uint32_t base = r.baseAddress, end = base + rowUnits(r);
        auto refuse = [&](const char* rule) {
            return nothingWritten(formatText(kLineLimit, "the row at 0x%06X %s", base, rule));
        };
        if (r.memoryType != plan.memoryType || r.memoryType == kConfigMemory)
            return refuse("is of another memory than the job's (the configuration fuses are never written)");
        if (r.memoryType == kEepromMemory) {
            if (base < regions.eepromFirst || end > regions.eepromEnd)
                return refuse("lies outside the EEPROM");
            continue;
        }
        if (end > regions.pmEnd) return refuse("lies beyond the program memory");
        if (!plan.restore && !plan.overrideProtection && inConfigRange(fw, base))
            return refuse("lies in the module configuration range (choose overwriting it to write it)");
        if (application) {
            if (end > regions.bootLoaderStart)
                return nothingWritten(
                    formatText(kLineLimit,
                               "the row at 0x%06X lies in the module's boot loader (0x%06X up), "
                               "which an application never writes",
                               base, regions.bootLoaderStart));
            if (bootLoaderVectorRow(base)) return refuse("holds the boot loader's vectors");
            if (p.index == 0 &&
                !std::equal(regions.resetGoto.begin(), regions.resetGoto.end(), r.transfer.begin()))
                return refuse("would change the module's reset GOTO to its boot loader");
        } else {
            if (base == 0x40) return refuse("holds the application's vectors");
            if (base >= kApplicationArea && base < bootStart)
                return nothingWritten(
                    formatText(kLineLimit,
                               "the row at 0x%06X lies in the application area below the boot "
                               "loader's start 0x%06X, where the update application runs",
                               base, bootStart));
        }
    }
    if (plan.memoryType == kProgramMemory && plan.bootloaderFile && !plan.restore) {
        const PlannedRow* at = rowOf(bootStart);
        if (bootStart < kApplicationArea || !at || at->action != RowAction::Write ||
            instructionAt(file.rows[static_cast<size_t>(at->index)], bootStart) == 0xFFFFFF)
            return nothingWritten(
                formatText(kLineLimit,
                           "the boot loader's reset GOTO leads to 0x%06X, where the file writes "
                           "no code",
                           bootStart));
    }
    // An application starts where its start address points: that must be code the plan writes (or,
    // for a restore, code the module holds afterwards), below the boot loader.
    const bool starts =
        plan.memoryType == kProgramMemory && application && (!plan.restore || plan.startAddress);
    if (starts) {
        const uint32_t s = plan.startAddress;
        const PlannedRow* at = rowOf(s);
        const bool written =
            at && (at->action == RowAction::Write || (plan.restore && at->action == RowAction::Unchanged));
        if (s < 4 || s % 2 || s >= regions.bootLoaderStart || !written ||
            instructionAt(file.rows[static_cast<size_t>(at->index)], s) == 0xFFFFFF)
            return nothingWritten(
                formatText(kLineLimit,
                           "the application's start address 0x%06X lies outside the code the "
                           "module holds afterwards (below 0x%06X, not erased)",
                           s, regions.bootLoaderStart));
    }
    if (plan.restore && plan.memoryType == kProgramMemory && plan.replacesApplication &&
        plan.holdsApplication && !plan.startAddress && !plan.moduleKeepsBackupStart)
        return nothingWritten(formatText(
            kLineLimit,
            "the restore replaces the module's application (the row at 0x%06X differs) and a module cannot "
            "tell "
            "the start address its restored application needs: give it (vzctl: --start-address, the reset "
            "GOTO's target in the firmware file that application came from)",
            file.rows[static_cast<size_t>(plan.firstReplacedRow)].baseAddress));
    for (const PlannedParameter& p : plan.parameters)
        if (p.type < 1 || p.type > 7)
            return nothingWritten(
                formatText(kLineLimit, "parameter %d has no type the module takes", p.number));
    return "";
}

std::string planText(const ModuleWritePlan& plan, const LoadedFirmware& file, const ModuleRegions& regions) {
    const char* memory = plan.memoryType == kProgramMemory ? "program memory" : "EEPROM";
    const char* kind = plan.restore          ? "backup"
                       : plan.bootloaderFile ? "boot-loader file"
                                             : "application file";
    std::string text = formatText(kLineLimit, "Plan (%s, %s):\r\n", memory, kind);
    std::vector<int> write, unchanged, kept;
    for (const PlannedRow& p : plan.rows) {
        if (p.action == RowAction::Write) write.push_back(p.index);
        if (p.action == RowAction::Unchanged) unchanged.push_back(p.index);
        if (p.action == RowAction::Protected) kept.push_back(p.index);
    }
    text += formatText(kLineLimit, "  write %zu row%s:%s\r\n", write.size(), write.size() == 1 ? "" : "s",
                       write.empty() ? " none" : rowRanges(file, write).c_str());
    if (!unchanged.empty())
        text += formatText(kLineLimit, "  unchanged %zu row%s:%s\r\n", unchanged.size(),
                           unchanged.size() == 1 ? "" : "s", rowRanges(file, unchanged).c_str());
    if (!kept.empty())
        text += formatText(kLineLimit, "  keep as the module has them:%s\r\n", rowRanges(file, kept).c_str());
    if (plan.memoryType == kProgramMemory) {
        if (plan.bootloaderFile && !plan.restore)
            text += "  the reset GOTO becomes the file's; the rest of the reset row stays the module's\r\n";
        else
            text +=
                formatText(kLineLimit,
                           "  keep the reset GOTO (to the boot loader at 0x%06X), the vector rows 0x000080 "
                           "and 0x0000C0 and every row from 0x%06X up\r\n",
                           regions.bootLoaderStart, regions.bootLoaderStart);
    }
    if (!plan.parameters.empty()) {
        text += "  parameters:";
        for (size_t i = 0; i < plan.parameters.size(); ++i)
            text += formatText(kLineLimit, "%s P%d = 0x%X (type %d)", i ? "," : "", plan.parameters[i].number,
                               plan.parameters[i].value, plan.parameters[i].type);
        text += "\r\n";
    }
    if (plan.memoryType == kProgramMemory) {
        if (plan.restore)
            text += plan.startAddress
                        ? formatText(kLineLimit, "  the start address becomes 0x%06X\r\n", plan.startAddress)
                    : plan.moduleKeepsBackupStart
                        ? std::string("  the module keeps its start address, the backup's application's\r\n")
                        : std::string("  the module keeps its start address\r\n");
        else if (plan.bootloaderFile)
            text += "  then start the new boot loader\r\n";
        else
            text += formatText(kLineLimit, "  then start the application at 0x%06X\r\n", plan.startAddress);
    }
    return text;
}

}  // namespace vz
