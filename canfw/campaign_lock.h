#pragma once
// One campaign per crate and per folder at a time: a lock file held (flock) for as long as the
// campaign runs. The kernel lets go of it when the process ends, however it ends, so a campaign
// killed in the middle leaves nothing that blocks its resume.
#include <string>

namespace vz {

class CampaignLock {
  public:
    CampaignLock() = default;
    ~CampaignLock();
    CampaignLock(const CampaignLock&) = delete;
    CampaignLock& operator=(const CampaignLock&) = delete;

    // False with a reason when another campaign holds it (or the file cannot be made).
    bool take(const std::string& path, std::string& error);
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// The lock file of a crate: in $XDG_RUNTIME_DIR/vidizozorez (or /tmp/vidizozorez-UID), named after
// its serial number.
std::string crateLockPath(const std::string& crateSerial);

}  // namespace vz
