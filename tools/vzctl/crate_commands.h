#pragma once
// The vzctl commands that read and switch the crate as the main window does, and save and load its
// configuration. Each handler returns the exit status; a check returns one to end with before the
// crate is opened, or -1 to go on and connect. Their messages go to the stream they are given.
#include <cstdio>

#include "tools/vzctl/cli_arguments.h"
#include "tools/vzctl/command_context.h"

namespace vz::ctl {

// status, watch, controller-config, shell: words they do not take.
int checkNoWords(const CliArguments& args, std::FILE* err);
int statusCommand(const CliArguments& args, const CommandContext& context);
int watchCommand(const CliArguments& args, const CommandContext& context);

// on CHANNEL and off CHANNEL.
int checkSwitchOutput(const CliArguments& args, std::FILE* err);
int switchOutputCommand(const CliArguments& args, const CommandContext& context);
// all, group and inhibit: the group and the on or off.
int checkSwitchWords(const CliArguments& args, std::FILE* err);
int allCommand(const CliArguments& args, const CommandContext& context);
int groupCommand(const CliArguments& args, const CommandContext& context);
int inhibitCommand(const CliArguments& args, const CommandContext& context);

int checkSave(const CliArguments& args, std::FILE* err);
int saveCommand(const CliArguments& args, const CommandContext& context);
int checkLoad(const CliArguments& args, std::FILE* err);
int loadCommand(const CliArguments& args, const CommandContext& context);

// The title line and the channel list lines with trailing blanks trimmed.
void printChannelList(std::FILE* out);
void printChannelJson(std::FILE* out);

}  // namespace vz::ctl
