// The programming job: refuse what does not fit before anything is written, keep the other
// firmware's reset GOTO and vector rows and the module's configuration, then write row by row and
// hand the application its start address, size and checksum.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/clock.h"
#include "canfw/bootload.h"
#include "canfw/device_table.h"
#include "canfw/firmware_checks.h"
#include "canfw/firmware_hex_reader.h"
#include "canfw/module_write_plan.h"

namespace vz {
namespace {

// The setParameter type of an extended parameter (HEX type and value length).
int deviceParameterType(const HexParameter& p) {
    if (p.type == kHexValue32) return 7;
    const int byLength = p.length == 1 ? 0 : p.length == 2 ? 1 : p.length == 4 ? 2 : -1;
    if (byLength < 0) return 0;
    static constexpr int kSigned[] = {2, 4, 6}, kUnsigned[] = {1, 3, 5};
    if (p.type == kHexSigned) return kSigned[byLength];
    if (p.type == kHexUnsigned) return kUnsigned[byLength];
    return -1;
}

// One programming job: what it was asked, what the file holds, the module's regions and the plan.
struct ProgrammingRun {
    const DeviceInfo& device;
    int id;
    int memoryType;
    bool bootloaderFile;
    bool overrideProtection;
    bool restore;
    bool checksOff;
    bool dryRun;
    uint32_t restoreStart;  // a restore's start address given by the operator, or 0
    bool keepsBackupStart;  // a restore: the module still holds the backup's application's start address
    int rowSize = 0;
    LoadedFirmware file;
    ModuleRegions regions;
    ModuleWritePlan plan;
    uint32_t startAddress = 0;

    bool application() const { return memoryType == kProgramMemory && !bootloaderFile; }
    bool legacyBackup() const { return restore && !file.report.startSegment; }
    bool inConfig(uint32_t base) const { return inConfigRange(file.settings, base); }
};

bool erased(const MemoryRow& r, int from = 0) {
    return std::all_of(r.transfer.begin() + from, r.transfer.end(), [](uint8_t b) { return b == 0xFF; });
}

void addSum(ModuleWritePlan& plan, const MemoryRow& r, int from) {
    for (int k = from; k < rowTransferSize(r); ++k) plan.sum = static_cast<uint8_t>(plan.sum + r.transfer[k]);
}

// Reads the file and decides everything that can be decided from it and the device's identity,
// before the first command to the module.
bool checkFileForDevice(CBootload& client, ProgrammingRun& run, const std::string& path) {
    const DeviceInfo& device = run.device;
    DeviceLookup found;
    if (!lookupDevice(device.deviceID, device.procID, found) || !found.layout) {
        client.postLog("Error: unknown/unsupported device\r\n");
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> fileHandle(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!fileHandle) {
        client.postLog("Error: Error while opening file (error=%d)\r\n", errno);
        return false;
    }
    LoadedFirmware& file = run.file;
    file.report.cancelled = [&client] {
        return client.cancelRequested();
    };  // a closing dialog ends the reading
    const LogSink log = [&client](const std::string& text) { client.postText(text); };
    file.hexOk =
        loadFirmwareHex(fileHandle.get(), device.family, file.rows, file.parameters, log, &file.report);
    fileHandle.reset();
    file.settings = deriveFirmwareSettings(file.parameters, file.hexOk, log);
    const FirmwareSettings& fw = file.settings;

    if (const std::string refusal =
            firmwareRefusal(device, file, run.memoryType, run.bootloaderFile, run.restore, false);
        !refusal.empty()) {
        client.postLog("%s", refusal.c_str());
        return false;
    }
    if (run.overrideProtection && fw.configRangeSet() && !run.restore)
        client.postLog(
            "Warning: system configuration of device maybe will be overwritten (reason: user input, "
            "range=0x%06llX - "
            "0x%06llX)\r\n",
            static_cast<unsigned long long>(fw.configStart), static_cast<unsigned long long>(fw.configEnd));
    run.rowSize = static_cast<int>(found.layout->pmRowSize);
    run.regions = regionsFor(*found.layout);
    return file.hexOk;
}

// An application's start address is the target of the GOTO in its row 0.
bool detectStartAddress(CBootload& client, ProgrammingRun& run) {
    if (!run.application() || run.restore) return true;
    RowImage& rows = run.file.rows;
    const FirmwareSettings& fw = run.file.settings;
    client.postLog("Application start-address auto-detect ..\r\n");
    packRow(rows[0]);
    const auto& t = rows[0].transfer;
    client.postLog(" :  memory = 0x%02X%02X%02X00%02X%02X%02X%02X\r\n", t[0], t[1], t[2], t[3], t[4], t[5],
                   t[6]);
    if (rows[0].empty || !applicationStartAddress(t, run.startAddress)) {
        client.postLog(" Error: Extraction of application start-address failed\r\n");
        return false;
    }
    if (fw.firmwareRangeSet() &&
        !(fw.firmwareStart <= run.startAddress &&
          run.startAddress < fw.firmwareStart + 3u * static_cast<uint32_t>(run.rowSize)))
        client.postLog(" Warning: Start-address of application (mismatch with HEX-parameter=0x%06X)\r\n",
                       static_cast<uint32_t>(fw.firmwareStart));
    client.postLog(" Start-address of application (detected): 0x%06X\r\n", run.startAddress);
    return true;
}

// The module's reset row, whose GOTO belongs to the boot loader: a boot loader file takes the rest of
// the row from the module, an application the GOTO; a restore checks that the backup is this module's.
// The GOTO's target is where the boot loader begins, which nothing but a boot-loader file writes.
bool mergeResetRow(CBootload& client, ProgrammingRun& run) {
    if (run.memoryType != kProgramMemory && !run.legacyBackup()) return true;
    RowImage& rows = run.file.rows;
    const int id = run.id;
    client.postLog("Reading target memory ..\r\n");
    const int n = 3 * run.rowSize;
    std::vector<uint8_t> device0(static_cast<size_t>(n));
    if (!client.sendCommand(id, 0x02, 0, static_cast<uint16_t>(n)) ||
        client.receiveData(id, 0x02, device0.data(), n) != n) {
        client.postLog(" : Error: Read memory from device failed\r\n");
        return false;
    }
    std::copy_n(device0.begin(), 6, run.regions.resetGoto.begin());
    uint32_t bootLoaderStart = 0;
    const bool hasGoto = resetGotoTarget(device0, bootLoaderStart);
    if (hasGoto) run.regions.bootLoaderStart = std::min(bootLoaderStart, run.regions.pmEnd);
    auto& file0 = rows[0].transfer;
    auto dump = [&](const uint8_t* b, size_t c) { return hexDump(b, c) + "\r\n"; };
    if (!hasGoto && (run.restore || !run.bootloaderFile)) {
        client.postLog(
            "Error: the module's reset row holds no GOTO to its boot loader; nothing was "
            "written\r\n");
        return false;
    }
    if (run.restore) {
        // An older backup names no processor: it must at least hold this module's reset GOTO,
        // which a firmware file never does.
        if (run.legacyBackup() &&
            (rows[0].empty || !std::equal(device0.begin(), device0.begin() + 6, file0.begin()))) {
            client.postLog(
                "Error: not a backup of this module (it names no processor and its reset GOTO is not "
                "the module's); nothing was written\r\n");
            return false;
        }
        if (run.legacyBackup())
            client.postLog(
                "Warning: an older backup that names no processor; its reset GOTO is the module's\r\n");
        client.postLog(
            "Info: the boot loader's own rows (reset GOTO, 0x000080 to 0x0000FF, 0x%06X up) are kept "
            "as the module has them\r\n",
            run.regions.bootLoaderStart);
    }
    if (run.memoryType != kProgramMemory) {
        // Only the check above was wanted.
    } else if (run.bootloaderFile) {
        client.postText(" row 0 BL:    " + dump(file0.data(), file0.size()));
        client.postLog(" start address BL:  0x%02X%02X\r\n", file0[1], file0[0]);
        client.postText(" row 0 APP:   " + dump(device0.data(), device0.size()));
        client.postLog(" start address APP: 0x%02X%02X\r\n", device0[1], device0[0]);
        client.postText(" reset goto instruction:  memory = " + dump(file0.data(), 3));
        client.postText(" reset target address:    memory = " + dump(file0.data() + 3, 3));
        copyIntoRow(rows[0], 6, device0.data() + 6, 3 * (run.rowSize - 2));
        client.postText(" row 0 (new): " + dump(file0.data(), file0.size()));
    } else {
        client.postText(" reset goto/target (HEX):   memory = " + dump(file0.data(), 6));
        client.postText(" reset goto/target (read):  memory = " + dump(device0.data(), 6));
        client.postLog(" start address BL:  0x%02X%02X\r\n", device0[1], device0[0]);
        client.postLog(" start address APP: 0x%02X%02X\r\n", file0[1], file0[0]);
        client.postLog("Adjust reset-goto for bootloader ..\r\n");
        copyIntoRow(rows[0], 0, device0.data(), 6);
        client.postText(" reset goto/target (new):   memory = " + dump(file0.data(), 6));
    }
    return true;
}

// Reads a row of the job's memory type from the module and compares it with the row's transfer bytes.
bool moduleHoldsRow(CBootload& client, const ProgrammingRun& run, const MemoryRow& r, bool& same) {
    const bool eeprom = run.memoryType == kEepromMemory;
    const int bytes = eeprom ? 2 * rowTransferSize(r) : rowTransferSize(r);
    std::vector<uint8_t> now(static_cast<size_t>(bytes));
    const uint8_t readCommand = eeprom ? 0x04 : 0x02;
    const uint16_t readSize = static_cast<uint16_t>(rowTransferSize(r));
    if (!client.sendCommand(run.id, readCommand, r.baseAddress, readSize) ||
        client.receiveData(run.id, readCommand, now.data(), bytes) != bytes) {
        client.postLog(" : Error: Read memory from device failed\r\n");
        return false;
    }
    same = std::equal(now.begin(), now.end(), r.transfer.begin());
    return true;
}

// Decides for every row what the job does with it, by the location rules of programming (or, for a
// restore, by what the module holds now), and adds up the application's size and checksum. Nothing
// is written here; a restore reads the rows it compares.
bool planRows(CBootload& client, ProgrammingRun& run) {
    RowImage& rows = run.file.rows;
    const FirmwareSettings& fw = run.file.settings;
    ModuleWritePlan& plan = run.plan;
    plan.memoryType = run.memoryType;
    plan.bootloaderFile = run.bootloaderFile;
    plan.restore = run.restore;
    plan.overrideProtection = run.overrideProtection;
    const bool pm = run.memoryType == kProgramMemory;
    const bool restore = run.restore;
    CBootload::Progress& progress = client.progress();
    if (restore) {
        int toCompare = 0;
        for (const MemoryRow& r : rows) toCompare += r.memoryType == run.memoryType && !r.empty;
        progress.total = toCompare;
        progress.done = 0;
    }
    int lastWritten = -1;
    bool contiguous = true;
    for (int i = 0; i < kRowCount; ++i) {
        MemoryRow& r = rows[i];
        if (r.memoryType != run.memoryType) {
            plan.rows.push_back({i, RowAction::OtherMemory});
            continue;
        }
        if (r.empty) continue;
        const uint32_t base = r.baseAddress;
        const bool bootLoaderRow =
            pm && base + 2u * static_cast<uint32_t>(r.wordsPerRow) > run.regions.bootLoaderStart;
        const bool reserved =
            pm && (run.bootloaderFile ? base == 0x40
                                      : (base == 0x80 || base == 0xC0 || (restore && bootLoaderRow)));
        auto act = [&](RowAction a) { plan.rows.push_back({i, a}); };
        if (restore) {
            if (client.cancelRequested()) {
                client.postLog("Error: the restore stopped by request before anything was written\r\n");
                return false;
            }
            ++progress.done;
            // The restored application's checksum and size follow the rules of programming: rows 0
            // (after the reset GOTO) to 4, then the run of rows up to the first erased one.
            auto account = [&] {
                if (!pm || reserved) return;
                if (i == 0) {
                    addSum(plan, r, 6);
                } else if (i <= 4) {
                    if (!erased(r)) addSum(plan, r, 0);
                } else if (contiguous && !erased(r)) {
                    addSum(plan, r, 0);
                    plan.byteCount += static_cast<uint32_t>(rowTransferSize(r));
                } else {
                    contiguous = false;
                }
                if (!erased(r, i == 0 ? 6 : 0)) plan.holdsApplication = true;
            };
            if (reserved) {
                act(RowAction::Protected);
                continue;
            }
            // A row the module already holds as the backup does is left alone: a restore after a
            // firmware update rewrites only what the update changed.
            bool same = false;
            if (!moduleHoldsRow(client, run, r, same)) return false;
            account();
            act(same ? RowAction::Unchanged : RowAction::Write);
            if (!same && pm && !plan.replacesApplication) {
                plan.replacesApplication = true;
                plan.firstReplacedRow = i;
            }
            continue;
        }
        if (reserved || (!run.overrideProtection && run.inConfig(base))) {
            if (contiguous) lastWritten = -1;
            act(RowAction::Protected);
            continue;
        }
        if (i == 0) {
            act(RowAction::Write);
            addSum(plan, r, 6);
        } else if (!pm) {
            // EEPROM rows are written as they are; they take no part in the application's checksum.
            act(RowAction::Write);
        } else if (i <= 4) {
            act(RowAction::Write);
            addSum(plan, r, 0);
            lastWritten = i;
        } else if (fw.detect) {
            if (contiguous) {
                if (lastWritten < 0) lastWritten = i - 1;
                if (i == lastWritten + 1) {
                    act(RowAction::Write);
                    addSum(plan, r, 0);
                    plan.byteCount += static_cast<uint32_t>(rowTransferSize(r));
                    lastWritten = i;
                    continue;
                }
                contiguous = false;
            }
            act(RowAction::PassedOver);
        } else {
            // A row both in the firmware range and in the configuration range is written once: a
            // second write right after the first finds the flash still busy.
            const bool inFirmware = fw.firmwareStart <= base && base <= fw.firmwareEnd;
            if (inFirmware || (run.overrideProtection && run.inConfig(base))) {
                act(RowAction::Write);
                if (inFirmware) {
                    addSum(plan, r, 0);
                    plan.byteCount += static_cast<uint32_t>(rowTransferSize(r));
                }
            } else {
                act(RowAction::PassedOver);
            }
        }
    }
    return true;
}

// The parameters the job sends after the rows: an application's start address, size, checksum and
// its device parameters; a restored application's size and checksum (and its start address when the
// operator gave it).
void planParameters(ProgrammingRun& run) {
    ModuleWritePlan& plan = run.plan;
    if (run.memoryType != kProgramMemory || run.bootloaderFile) return;
    if (run.restore) {
        plan.startAddress = run.restoreStart;
        plan.moduleKeepsBackupStart = run.keepsBackupStart && !run.restoreStart;
        if (run.restoreStart) plan.parameters.push_back({1, 7, run.restoreStart});
        if (plan.byteCount > 0) {
            plan.parameters.push_back({2, 5, plan.byteCount});
            plan.parameters.push_back({3, 5, plan.checksum()});
        }
        return;
    }
    plan.startAddress = run.startAddress;
    plan.parameters = {{1, 7, run.startAddress}, {2, 5, plan.byteCount}, {3, 5, plan.checksum()}};
    for (const auto& [nr, p] : run.file.parameters) {
        if (!p.writeToDevice || nr < 1 || nr > 7) continue;
        if (p.type != kHexSigned && p.type != kHexUnsigned && p.type != kHexValue32) continue;
        plan.parameters.push_back(
            {static_cast<int>(nr), deviceParameterType(p), static_cast<uint32_t>(p.value)});
    }
}

// Writes the plan's rows in order; a restore reads each written row back, so that it reports success
// only for memory that holds the backup.
bool writeRows(CBootload& client, ProgrammingRun& run) {
    RowImage& rows = run.file.rows;
    CBootload::Progress& progress = client.progress();
    const int toWrite = run.plan.rowsToWrite();
    progress.total = toWrite;
    progress.done = 0;
    client.postLog("Programming Device ..\r\n");
    client.postLog("  Seg. Adr.       Bytes\r\n");
    for (const PlannedRow& p : run.plan.rows) {
        MemoryRow& r = rows[static_cast<size_t>(p.index)];
        switch (p.action) {
            case RowAction::OtherMemory:
                client.postLog(" xM: 0x%06X (%2d bytes) skipped (memory type=%d)\r\n", r.baseAddress,
                               rowTransferSize(r), r.memoryType);
                continue;
            case RowAction::Protected:
                client.postLog(" xM: 0x%06X (%2d bytes) skipped (protected memory)\r\n", r.baseAddress,
                               rowTransferSize(r));
                continue;
            case RowAction::Unchanged:
                client.postLog(" xM: 0x%06X (%2d bytes) unchanged\r\n", r.baseAddress, rowTransferSize(r));
                continue;
            case RowAction::PassedOver:
                continue;
            case RowAction::Write:
                break;
        }
        if (client.cancelRequested()) {
            client.postLog(
                "Error: Programming stopped by request after %d of %d rows; the module stays in its boot "
                "loader\r\n",
                progress.done.load(), toWrite);
            return false;
        }
        clock().sleepMs(50);  // the boot loader's flash write of the row before
        if (!client.WriteMemory(run.id, r)) return false;
        if (run.restore) {
            bool same = false;
            if (!moduleHoldsRow(client, run, r, same)) return false;
            if (!same) {
                client.postLog(" : Error: row 0x%06X reads back other than written\r\n", r.baseAddress);
                return false;
            }
        }
        ++progress.done;
    }
    client.postLog(" : done\r\n");
    return true;
}

// The parameters of the plan: the standard ones (start address, size, checksum), then the file's
// device parameters. Failures with error 50 (or any, with the checks off) are tolerated.
bool writeParameters(CBootload& client, const ProgrammingRun& run) {
    const auto& parameters = run.plan.parameters;
    auto send = [&](const PlannedParameter& p, bool tolerateAll) {
        int error = 0;
        return client.setParameter(run.id, p.number, p.type, &p.value, &error) || error == kResultTolerated ||
               tolerateAll;
    };
    if (run.restore) {
        bool ok = true;
        if (!parameters.empty()) client.postLog("Writing standard parameters ..\r\n");
        for (const PlannedParameter& p : parameters)
            if (!(ok = send(p, false))) break;
        if (ok)
            client.postLog(
                run.plan.startAddress
                    ? "Info: backup written back with the start address given; the module stays in "
                      "its boot loader\r\n"
                    : "Info: backup written back; the module keeps its start address and stays in "
                      "its boot loader\r\n");
        return ok;
    }
    client.postLog("Writing standard parameters ..\r\n");
    bool ok = true;
    const size_t standard = std::min<size_t>(3, parameters.size());
    for (size_t i = 0; i < standard && ok; ++i) ok = send(parameters[i], run.checksOff);
    if (run.file.parameters.empty()) return ok;
    client.postLog("Writing extended parameters ..\r\n");
    if (!ok) return false;
    for (size_t i = standard; i < parameters.size(); ++i)
        if (!send(parameters[i], run.checksOff)) return false;
    return true;
}

// Starts what was written: the new boot loader, or the application at its start address.
bool startWrittenFirmware(CBootload& client, const ProgrammingRun& run) {
    const bool ok = run.bootloaderFile
                        ? (client.postLog("Start bootloader ..\r\n"), client.sendCommand(run.id, 0x0F, 0, 0))
                        : (client.postLog("Start application ..\r\n"),
                           client.sendCommand(run.id, 0x0A, run.startAddress, 0));
    client.postLog(ok ? " : done\r\n" : " : failed\r\n");
    return ok;
}

}  // namespace

bool CBootload::programDevice(const DeviceInfo* device, int memoryType, const std::string& path,
                              bool bootloaderFile, bool overrideProtection, bool restore, bool dryRun,
                              uint32_t restoreStart, bool keepsBackupStart) {
    if (!device || path.empty()) {
        postLog("Error: invalid parameter\r\n");
        return false;
    }
    ProgrammingRun run{*device, device->iModuleId, memoryType, bootloaderFile, overrideProtection,
                       restore, checksOff_,        dryRun,     restoreStart,   keepsBackupStart};
    if (!checkFileForDevice(*this, run, path) || !detectStartAddress(*this, run)) return false;
    // A backup holds erased memory too (FF FF FF 00 an instruction); written back, an erased row is
    // written erased, since the firmware programmed since may have used it.
    for (MemoryRow& r : run.file.rows) packRow(r);
    if (!mergeResetRow(*this, run) || !planRows(*this, run)) return false;
    planParameters(run);
    // The whole plan is checked before the first write: a refusal leaves the module as it was.
    postText(planText(run.plan, run.file, run.regions));
    if (const std::string refusal = planRefusal(run.plan, run.file, run.regions); !refusal.empty()) {
        postLog("%s", refusal.c_str());
        return false;
    }
    if (dryRun) {
        postLog("Dry run: the plan holds; nothing was written\r\n");
        return true;
    }
    if (!writeRows(*this, run)) return false;
    if (memoryType == kEepromMemory) return true;
    if (bootloaderFile) return startWrittenFirmware(*this, run);
    if (!writeParameters(*this, run)) return false;
    return restore || startWrittenFirmware(*this, run);
}

}  // namespace vz
