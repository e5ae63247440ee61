#include "tools/vzctl/command_table.h"

#include <array>

#include "base/number_parse.h"
#include "channel/channel_table.h"
#include "tools/vzctl/calibrate_command.h"
#include "tools/vzctl/can_command.h"
#include "tools/vzctl/controller_config_command.h"
#include "tools/vzctl/crate_commands.h"
#include "tools/vzctl/ctrl_command.h"
#include "tools/vzctl/parameter_commands.h"
#include "tools/vzctl/serve_command.h"
#include "tools/vzctl/shell_command.h"
#include "tools/vzctl/trace_command.h"

namespace vz::ctl {

namespace {

int badArguments(std::FILE* err, const std::string& why) {
    std::fprintf(err, "vzctl: %s\n", why.c_str());
    return 2;
}

ShellCtrlRunner shellCtrlRunner;

int checkCalibrate(const CliArguments& args, std::FILE*) {
    return checkCalibrateWords(args.words);
}

int checkCan(const CliArguments& args, std::FILE*) {
    return checkCanWords(args.words);
}

int checkCtrl(const CliArguments& args, std::FILE*) {
    return checkCtrlWords(args.words);
}

int checkServe(const CliArguments& args, std::FILE* err) {
    HttpServiceOptions options;
    std::string error;
    if (parseServeWords(args.words, args.tokenFile, options, error)) return -1;
    return badArguments(err, error);
}

int checkSimReset(const CliArguments& args, std::FILE* err) {
    if (args.words.empty()) return -1;
    return badArguments(err, "sim-reset takes no words: \"" + args.words[0] + "\" is one too many");
}

int checkParameters(const CliArguments& args, std::FILE* err) {
    return checkParameterWords(args.command, args.words, err);
}

int checkTrace(const CliArguments& args, std::FILE*) {
    TraceArgs trace;
    return parseTraceWords(args.words, trace);
}

int getWords(const CliArguments& args, const CommandContext& c) {
    return getCommand(args.words, args.json, c.out, c.err);
}

int setWords(const CliArguments& args, const CommandContext& c) {
    return setCommand(args.words, c.out, c.err);
}

int controllerConfig(const CliArguments& args, const CommandContext& c) {
    if (const int status = checkNoWords(args, c.err); status >= 0) return status;
    return controllerConfigCommand(args.json, c.out);
}

int calibrateWords(const CliArguments& args, const CommandContext& c) {
    return calibrateCommand(args.words, c.out);
}

int traceWords(const CliArguments& args, const CommandContext& c) {
    return traceCommand(args.words, c.out);
}

int canWords(const CliArguments& args, const CommandContext& c) {
    return canCommand(args.words, args.json, c);
}

int ctrlInShell(const CliArguments& args, const CommandContext& c) {
    if (!shellCtrlRunner)
        return badArguments(c.err, "ctrl needs the USB device of its own: run it on the command line");
    return shellCtrlRunner(args.words, args.json, c);
}

// The crate is open here: its state is written again when it closes.
int simResetInShell(const CliArguments&, const CommandContext& c) {
    return badArguments(c.err, "sim-reset goes on vzctl's command line, while no program has the crate open");
}

int shellFromInput(const CliArguments& args, const CommandContext& c) {
    if (const int status = checkNoWords(args, c.err); status >= 0) return status;
    return runShell(stdin, c);
}

int serveInShell(const CliArguments&, const CommandContext& c) {
    return badArguments(c.err, "serve goes on vzctl's command line: it owns the crate");
}

// In the order of --help.
const std::array kCommands = std::to_array<VzctlCommand>({
    {"status",
     "  status                 the title, then the channel list as the main window shows it\n"
     "  status --json          one object per present channel\n",
     CrateUse::connected, statusCommand, checkNoWords},
    {"watch",
     "  watch                  poll like the program; print the list every N ticks (--every, default 10),\n"
     "                         stop after --ticks N ticks or on Ctrl+C\n",
     CrateUse::connected, watchCommand, checkNoWords},
    {"on", "  on CHANNEL | off CHANNEL    switch one output (0..126)\n", CrateUse::connected,
     switchOutputCommand, checkSwitchOutput},
    {"off", "", CrateUse::connected, switchOutputCommand, checkSwitchOutput},
    {"all", "  all on|off             switch every output\n", CrateUse::connected, allCommand,
     checkSwitchWords},
    {"group", "  group 1|2 on|off       switch a group\n", CrateUse::connected, groupCommand,
     checkSwitchWords},
    {"inhibit", "  inhibit on|off         set or clear the inhibit of all outputs\n", CrateUse::connected,
     inhibitCommand, checkSwitchWords},
    {"save",
     "  save FILE              save the configuration of every present channel (.pscfg); an existing\n"
     "                         FILE is replaced only when the new one was written completely; FILE -\n"
     "                         writes it to standard output (what was saved is said on standard error)\n",
     CrateUse::connected, saveCommand, checkSave},
    {"load",
     "  load FILE [--from N|MATCHING] [--to LIST] [--user] [--system] [--calibration]\n"
     "                         apply a saved configuration, as the read dialog does:\n"
     "                         --from  the file's channel for every target, or MATCHING (default: each\n"
     "                                 target takes the file channel of its own number)\n"
     "                         --to    target channels, e.g. 2,5,7-9 or all (default: the present ones)\n"
     "                         --user  user data (the default when no kind is given)\n"
     "                         --system       output configuration data (needs -ac; -f on WDX)\n"
     "                         --calibration  output calibration data (needs -ac)\n"
     "                         A file that does not parse writes nothing and exits with 1.\n",
     CrateUse::connected, loadCommand, checkLoad},
    {"get",
     "  get CHANNEL [KEY] [--json]\n"
     "                         the channel's parameters as its module holds them, or the one KEY,\n"
     "                         e.g. user.Unom, system.maxInom, user.SupervisionDelays.maxPower; a name\n"
     "                         without its record (Unom) when only one record has it\n",
     CrateUse::connected, getWords, checkParameters},
    {"set",
     "  set CHANNEL KEY VALUE  write one parameter: volts and amperes as physical values (set 1 user.Unom\n"
     "                         12.5), the rest as numbers; prints what the module then holds. A value the\n"
     "                         module refuses exits with 1, a bad key or value with 2. A value may carry\n"
     "                         its unit: set 1 Unom \"5 V\", set 1 Inom 250mA; a decimal comma is a point\n"
     "                         (12,5). system.* keys are factory data: only with -ac (on WDX also\n"
     "                         system.maxUSense, maxCurrent and maxPower without)\n",
     CrateUse::connected, setWords, checkParameters},
    {"controller-config",
     "  controller-config [--json]\n"
     "                         the crate controller's network settings and option flags\n",
     CrateUse::connected, controllerConfig, checkNoWords},
    {"calibrate",
     "  calibrate CH voltage|current --meter CMD [--meter-timeout S]\n"
     "                         (-ac only) runs the calibration wizard on channel CH: at each step where an\n"
     "                         operator would read an external instrument it runs CMD and takes the one\n"
     "                         number it prints (volts or amperes, decimal comma allowed; two numbers or\n"
     "                         1,234.5 are refused; killed after S seconds, default 60); --meter sim reads\n"
     "                         the virtual crate's multimeter. Samples once the output's ramp has ended.\n"
     "                         Prints each step and the old and new gain/offset of each quantity; a pair\n"
     "                         refused or clamped to 16 bits exits with 1. Set voltage, current limit and\n"
     "                         sense mode are put back at the end\n",
     CrateUse::connected, calibrateWords, checkCalibrate},
    {"trace",
     "  trace CH [--mode 1|2|3] [--csv FILE] [--timeout S]\n"
     "                         the module of channel CH records a trace (mode 1 and 2: sense voltage,\n"
     "                         module voltage and current, 82 ms or 5 ms; 3, the default: its sync\n"
     "                         timings); vzctl waits for it (at most S seconds, default 30), prints its\n"
     "                         statistics and writes the samples to FILE as CSV (--csv -: the samples\n"
     "                         to standard output, the statistics to standard error)\n",
     CrateUse::connected, traceWords, checkTrace},
    {"can",
     "  can list [--json]      (QX308) each module's processor, boot-loader and application versions and\n"
     "                         which of them runs\n"
     "  can backup CH FILE     read the module's flash, EEPROM and configuration memory into FILE (.bex);\n"
     "                         take one before every update. FILE may be a directory: the file is then\n"
     "                         named 000005_dsPIC30F_20261209-140307.bex (module, family, local time).\n"
     "                         The file is replaced only when the backup is complete; pipes, devices\n"
     "                         and - are refused (a backup is a file renamed into place, not a stream)\n"
     "  can program CH FILE [--overwrite-config] [--kind bootloader|application|update] [--dry-run]\n"
     "                         program an enriched firmware file (Intel HEX with 0xD1 parameters) and start\n"
     "                         it; the kind comes from the name (_BL.HEX, _FW.HEX, _FBU.HEX) or --kind and\n"
     "                         must match the file's type; damaged files and files for another processor\n"
     "                         are refused before the boot loader starts; the module's configuration\n"
     "                         range is kept unless --overwrite-config or -oo; returns once it runs.\n"
     "                         Every row and parameter is planned and checked before the first write (the\n"
     "                         boot loader's rows, the vector rows, the memory's end, the start address);\n"
     "                         --dry-run prints the plan and writes nothing\n"
     "  can restore CH FILE [--start-address ADDR] [--dry-run]\n"
     "                         write a backup back: every row it holds that differs (the boot loader's\n"
     "                         own rows kept), the application's size and checksum; then start the\n"
     "                         application it holds. A restore that replaces the module's application\n"
     "                         needs its start address (a module cannot tell it): --start-address, the\n"
     "                         reset GOTO target of the file that application came from. Other\n"
     "                         processors' backups and firmware files are refused\n"
     "  can start CH bootloader|application\n"
     "                         start one of the module's firmwares. Long jobs show their progress; Ctrl+C\n"
     "                         stops a job between two rows and says what state the module is left in\n"
     "  can campaign FILE [--modules LIST] [--backup-dir DIR] [--dry-run] [--stop-on-failure]\n"
     "               [--overwrite-config] [--rollback-start ADDR] [--verbose]\n"
     "                         update every module the application FILE fits (the checks of can program;\n"
     "                         the others are listed as skipped, with the reason), or those of LIST\n"
     "                         (1,3,7-12), one after the other: backup into DIR (default: a new folder\n"
     "                         <crate serial>_<local time> here), program, start, check that it runs the\n"
     "                         file's version (its record at 0x180). A module whose update fails is restored\n"
     "                         from its backup and checked to run its old version; with --stop-on-failure\n"
     "                         the campaign ends there. A module whose new firmware was written whole needs\n"
     "                         --rollback-start (the start address of the applications the modules run now)\n"
     "                         to be restored; without it it is named with its backup. The journal\n"
     "                         (DIR/journal.json) is rewritten after every step; the summary table is\n"
     "                         printed and written to DIR/summary.json. --dry-run prints the plan (versions\n"
     "                         now and after, what is skipped and why) and writes nothing. Exit 0 only when\n"
     "                         every chosen module runs the file's version. Progress: the module (k of n),\n"
     "                         the rows of its step and the time left; the jobs' errors (--verbose: their\n"
     "                         whole log). One campaign per crate at a time\n"
     "  can campaign --resume DIR [--rollback-start ADDR]\n"
     "                         finish a campaign that was cut off (kill, power loss, Ctrl+C): each module\n"
     "                         is looked at on the crate; those done are kept, one caught in the middle is\n"
     "                         programmed again from its backup (or restored, if that was its step)\n",
     CrateUse::connected, canWords, checkCan},
    {"ctrl",
     "  ctrl info              the controller's processor: part id, revision, firmware and boot-loader\n"
     "                         versions (--json too); the processor is restarted from its flash afterwards\n"
     "  ctrl program FILE [--erase-bootloader] [--erase-firmware] [--no-verify] [--dry-run]\n"
     "                         program a controller firmware or boot-loader image (TI COFF .out). The image\n"
     "                         says what is erased: a boot-loader image sectors A and B, a firmware image\n"
     "                         C-J; --erase-bootloader and --erase-firmware erase the other sectors too.\n"
     "                         An image with words in a sector that stays unerased and is not blank, or\n"
     "                         with no words in the flash, is refused before anything is touched. The plan\n"
     "                         (image type, sectors, address ranges) is logged first; --dry-run prints it,\n"
     "                         checks it against the controller and writes nothing. Exit 0 only when the\n"
     "                         controller runs afterwards, or cannot by the plan (which is then said). The\n"
     "                         log and a progress bar go to standard error; Ctrl+C stops at the next "
     "packet.\n"
     "                         Only the USB device is opened: this works on a controller that no longer\n"
     "                         answers module access; in the shell the crate is reconnected afterwards\n",
     CrateUse::usbDevice, ctrlInShell, checkCtrl},
    {"sim-reset",
     "  sim-reset              (virtual crate only) delete the state the port's virtual crate keeps between\n"
     "                         runs (SIM: $XDG_STATE_HOME/vidizozorez/virtual-crate.json, or the file\n"
     "                         VIDIZOZOREZ_SIM_STATE names; a scenario: its \"stateFile\"), so that the "
     "next\n"
     "                         run starts from the pristine crate; refused while a program has the crate\n"
     "                         open. Does not connect\n",
     CrateUse::none, simResetInShell, checkSimReset},
    {"shell",
     "  shell                  connect once, then run commands from standard input, one a line, written\n"
     "                         as on the command line without options and port (\"quotes\" keep blanks,\n"
     "                         # starts a comment, exit ends); a prompt only on a terminal; the exit\n"
     "                         status is that of the first command that failed\n",
     CrateUse::connected, shellFromInput, checkNoWords},
    {"serve",
     "  serve [--listen ADDR:PORT] [--allow-control --token-file F]\n"
     "                         connect once and serve the crate over HTTP until SIGTERM or Ctrl+C (exit 0):\n"
     "                         GET /metrics (Prometheus), /api/v1/status (status --json),\n"
     "                         /api/v1/channels/N (get N --json; ?key=KEY, ?format=text). Listens on\n"
     "                         127.0.0.1:9610 unless --listen says otherwise (port 0: any free port); "
     "prints\n"
     "                         \"serving http://ADDR:PORT\" once it listens. A crate that stops answering "
     "is\n"
     "                         reported (vidizozorez_crate_up 0) and tried again with growing pauses.\n"
     "                         Control (POST /api/v1/channels/N/on|off, /api/v1/all/on|off,\n"
     "                         /api/v1/group/1|2/on|off, /api/v1/inhibit/on|off,\n"
     "                         /api/v1/channels/N/parameters/KEY with the VALUE as body) only with\n"
     "                         --allow-control and the header \"Authorization: Bearer TOKEN\", TOKEN\n"
     "                         being the first line of F, a file only its owner may read (mode 0600);\n"
     "                         otherwise 403\n",
     CrateUse::owner, serveInShell, checkServe},
});

}  // namespace

std::span<const VzctlCommand> vzctlCommands() {
    return kCommands;
}

const VzctlCommand* findCommand(std::string_view name) {
    for (const VzctlCommand& command : kCommands)
        if (command.name == name) return &command;
    return nullptr;
}

const std::string& vzctlHelp() {
    static const std::string help = [] {
        std::string text =
            "Usage: vzctl [options] [PORT [OptNum]] [--] COMMAND [ARGS]\n"
            "vzctl's own options --json, --ticks N, --every N, --serial SN and --help may stand anywhere.\n"
            "\n"
            "PORT       SIM (the built-in virtual crate, keeping its state between runs), SIM:fresh (the "
            "same crate\n"
            "           as it leaves the factory, keeping nothing), SIM:<scenario.json>, or anything else "
            "for the\n"
            "           USB bridges\n"
            "options    the program's option letters, e.g. -ac -g2 -g3 -af -sa -sm -gm -x -sN -l logfile\n"
            "           (the log a regular file or a terminal)\n"
            "\n"
            "Commands:\n";
        for (const VzctlCommand& command : kCommands) text += command.usage;
        return text +
               "\n"
               "  --serial SN            with several USB bridges attached, use the one with this serial "
               "number\n"
               "  --server URL           status, get, on, off, all, group, inhibit and set ask a running "
               "vzctl serve\n"
               "                         at URL instead of opening the crate (no PORT needed)\n"
               "  --token-file F         the bearer token of serve --allow-control; with --server, sent with "
               "the\n"
               "                         switching commands and set\n"
               "\n"
               "Exit status: 0 success, 1 link failure or refused command, 2 bad arguments (checked before "
               "the crate\n"
               "is opened; the bad word is named).\n"
               "Ctrl+C, SIGTERM and SIGHUP stop a device job at its next safe point (exit 1); a second one "
               "ends vzctl.\n"
               "A crate or module that stops answering is given up after five silent retries: vzctl names it "
               "on\n"
               "standard error and exits with 1. On a terminal the module search shows its progress on "
               "standard error.\n"
               "Questions are answered without a window: Cancel, Abort, or OK for plain messages; every "
               "message\n"
               "is printed to standard error.\n";
    }();
    return help;
}

int checkBeforeConnecting(const CliArguments& args, std::FILE* err) {
    const VzctlCommand* command = findCommand(args.command);
    return command ? command->check(args, err) : -1;
}

void setShellCtrlRunner(ShellCtrlRunner runner) {
    shellCtrlRunner = std::move(runner);
}

int runCommand(const CliArguments& args, const CommandContext& context) {
    if (const VzctlCommand* command = findCommand(args.command)) return command->run(args, context);
    return badArguments(context.err, "the command \"" + args.command + "\" is not available yet");
}

}  // namespace vz::ctl
