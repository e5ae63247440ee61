#pragma once
// vzctl can campaign: every module of a crate that a firmware file fits updated in one run (backup,
// program, start, version check; a failed module restored), resumable from its journal.
#include <cstdio>
#include <string>
#include <vector>

#include "canfw/update_campaign.h"
#include "tools/vzctl/command_context.h"

namespace vz::ctl {

struct CampaignWords {
    CampaignOptions options;
    bool verbose = false;  // the jobs' whole log on standard error, not only their errors
};

// The words after "campaign": -1 when they make a campaign, otherwise the exit status (2, said on
// standard error naming the word).
int parseCampaignWords(const std::vector<std::string>& words, CampaignWords& c);
// What can be checked before the crate is opened: the file, the folders. -1 to go on, otherwise the
// exit status.
int checkCampaignFiles(const CampaignWords& c);
// Runs it on the updater's worker with progress on standard error; the plan (dry run) or the summary
// on out. stopRequested is set by the first Ctrl+C.
int campaignCommand(const CampaignWords& c, const std::atomic<bool>& stopRequested,
                    const CommandContext& context);

}  // namespace vz::ctl
