#pragma once
// Everything a programming or restore job will write into one module, worked out before the first
// write and checked as a whole against what must never change on that module: the boot loader's
// rows, the vector rows of the other firmware, the module configuration (unless overwriting it was
// chosen), the ends of the processor's memories and the start address the application gets. A job
// writes exactly its plan; a dry run prints it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "canfw/device_table.h"
#include "canfw/firmware_checks.h"

namespace vz {

// What a job does with one row of the image.
enum class RowAction : uint8_t {
    OtherMemory,  // a row of another memory type than the job's: logged as skipped
    Protected,    // reserved to the other firmware, or in the configuration range: logged as skipped
    Write,
    Unchanged,   // a restore finds the module already holding it
    PassedOver,  // not part of the application the location rules find
};

struct PlannedRow {
    int index;
    RowAction action;
};

struct PlannedParameter {
    int number;
    int type;  // the set-parameter type, 1 to 7
    uint32_t value;
};

// What must never change on the module, from its memory layout and the reset row it holds.
struct ModuleRegions {
    uint32_t pmEnd = 0;                  // one past the last program-memory address
    uint32_t eepromFirst = 0;            // the processor's EEPROM, device addresses
    uint32_t eepromEnd = 0;              // one past its last address
    uint32_t bootLoaderStart = 0;        // the target of the module's reset GOTO: its boot loader's first row
    std::array<uint8_t, 6> resetGoto{};  // the module's first two instructions as read
};

ModuleRegions regionsFor(const DeviceMemoryLayout& layout);

struct ModuleWritePlan {
    int memoryType = kProgramMemory;
    bool bootloaderFile = false;
    bool restore = false;
    bool overrideProtection = false;
    // Every row of the job's memory type that holds data, and every row of the others, in
    // programming order.
    std::vector<PlannedRow> rows;
    std::vector<PlannedParameter> parameters;  // in the order they are sent
    // An application's start address (its reset GOTO's target); for a restore the one given by the
    // operator, or 0 when the module keeps its own.
    uint32_t startAddress = 0;
    // A restore without a start address whose caller knows the module still holds the one the
    // backup's application ran from.
    bool moduleKeepsBackupStart = false;
    uint32_t byteCount = 0;  // the application's size after its first rows (parameter 2)
    uint8_t sum = 0;         // the running sum; parameter 3 is its two's complement
    // For a restore: whether it replaces the module's application, and whether the backup holds one.
    bool replacesApplication = false;
    bool holdsApplication = false;
    int firstReplacedRow = -1;

    int rowsToWrite() const;
    uint8_t checksum() const { return static_cast<uint8_t>(-sum); }
};

// The refusals that the file and the processor's layout decide, before the module is asked anything:
// data outside the processor's memories, HEX-parameters the updater relies on that are malformed,
// device parameters that cannot be sent, a boot loader without its reset GOTO. "" when none applies;
// otherwise the log line ("...; nothing was written\r\n") naming the first offending address and rule.
std::string fileLayoutRefusal(const DeviceMemoryLayout& layout, const DeviceInfo& device,
                              const LoadedFirmware& file, int memoryType, bool bootloaderFile, bool restore);

// The whole plan against the module's regions: every row to write lies inside the processor's memory
// of the job's type and outside what is protected, the reset GOTO stays the module's (a boot loader's
// own for a boot-loader file), an application's start address lies in memory the plan writes with
// code, and a restore that replaces the application knows its start address. "" when it holds.
std::string planRefusal(const ModuleWritePlan& plan, const LoadedFirmware& file,
                        const ModuleRegions& regions);

// The plan as the log and a dry run show it: what is written where, what is kept and why, the
// parameters and what starts afterwards.
std::string planText(const ModuleWritePlan& plan, const LoadedFirmware& file, const ModuleRegions& regions);

// The target of the GOTO that a packed program-memory row begins with; false when it begins with none.
bool resetGotoTarget(const std::vector<uint8_t>& transfer, uint32_t& target);
// An application's start address: its reset GOTO's target, the second word holding nothing but
// address bits 22-16. False when the row begins with no such GOTO.
bool applicationStartAddress(const std::vector<uint8_t>& transfer, uint32_t& start);
// Whether a row based at base lies in the module configuration range (1001) the file sets.
bool inConfigRange(const FirmwareSettings& fw, uint32_t base);

}  // namespace vz
