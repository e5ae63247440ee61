#pragma once
// vzctl can: module firmware over CAN on QX308 crates: list, backup, program, restore, start.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/vzctl/command_context.h"

namespace vz::ctl {

// What can be checked before the crate is opened: the words, where a backup goes, that a file to program
// or restore can be read. -1 to go on, otherwise the exit status (2 bad words, 1 an unusable file).
int checkCanWords(const std::vector<std::string>& words);
int canCommand(const std::vector<std::string>& words, bool json, const CommandContext& context);

}  // namespace vz::ctl
