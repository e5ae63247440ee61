#include "canfw/campaign_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vz {

CampaignLock::~CampaignLock() {
    if (fd_ >= 0) close(fd_);  // closing lets go of the lock; the file stays, empty
}

bool CampaignLock::take(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        close(fd);
        error = e == EWOULDBLOCK ? "another campaign is running (" + path + " is held)"
                                 : path + ": " + std::strerror(e);
        return false;
    }
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
    return true;
}

std::string crateLockPath(const std::string& crateSerial) {
    std::string folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        folder = std::string(runtime) + "/vidizozorez";
    else
        folder = "/tmp/vidizozorez-" + std::to_string(getuid());
    mkdir(folder.c_str(), 0700);
    // A serial number is the bridge's text: anything but letters, digits, '-' and '.' becomes '_'.
    std::string name;
    for (char c : crateSerial)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') ? c : '_';
    return folder + "/campaign-" + (name.empty() ? "unnamed" : name) + ".lock";
}

}  // namespace vz
