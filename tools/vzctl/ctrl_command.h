#pragma once
// vzctl ctrl: the crate controller's own processor: its identity and versions, and a flash update from
// a COFF image, through the same update sequence as the firmware dialog.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/vzctl/command_context.h"

namespace vz::ctl {

// The words and that an image to program can be read, before anything is opened: -1 to go on,
// otherwise the exit status (2 bad words, 1 an unreadable image).
int checkCtrlWords(const std::vector<std::string>& words);
// Updates the context's crate's controller.
int ctrlCommand(const std::vector<std::string>& words, bool json, const CommandContext& context);

}  // namespace vz::ctl
