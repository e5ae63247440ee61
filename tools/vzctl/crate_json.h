#pragma once
// The JSON object of `status --json`, built from a channel table: vzctl prints it from the crate it
// just read, `vzctl serve` answers /api/v1/status with it from its latest snapshot. One shape, one code.
#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "channel/channel_table.h"
#include "tools/vzctl/crate_snapshot.h"

namespace vz::ctl {

// {"title": ..., "channels": [one object per present channel]}.
nlohmann::json statusJson(const std::array<QOR, kChannelCount>& channels, const std::string& title);

// One crate's entry in the list of `vzctl serve`'s crates: {"crate": its bridge's serial number,
// "controller", "up", "title", "channels": the present channels' numbers, "ticks"}.
nlohmann::json crateJson(const CrateSnapshot& snapshot);

}  // namespace vz::ctl
