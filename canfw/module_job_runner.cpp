#include "canfw/module_job_runner.h"

#include <cstring>
#include <exception>

#include "base/clock.h"

namespace vz {

void ModuleJobRunner::Capture::post(UpdaterMessage message) {
    if (message.kind == kMsgLog) {
        if (next_) next_->post(std::move(message));
        return;
    }
    std::lock_guard l(lock_);
    kept_.push_back(std::move(message));
}

std::vector<UpdaterMessage> ModuleJobRunner::Capture::take() {
    std::lock_guard l(lock_);
    std::vector<UpdaterMessage> out;
    out.swap(kept_);
    return out;
}

ModuleJobRunner::ModuleJobRunner(CBootload& client)
    : client_(client), previous_(client.receiver()), capture_(client.receiver()) {
    client_.setReceiver(&capture_);
}

ModuleJobRunner::~ModuleJobRunner() {
    client_.setReceiver(previous_);
}

void ModuleJobRunner::tell(int kind, const std::string& text) {
    if (previous_) previous_->post(UpdaterMessage{kind, std::vector<uint8_t>(text.begin(), text.end())});
}

void ModuleJobRunner::tell(int kind, uint32_t value) {
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    if (previous_) previous_->post(UpdaterMessage{kind, std::move(bytes)});
}

std::vector<UpdaterMessage> ModuleJobRunner::run(BootloadJob job, bool* ok) {
    capture_.take();
    int result = -1;
    try {
        result = client_.runJob(job);
    } catch (const std::exception& e) {
        client_.reportJobError(job, e.what());
    }
    if (ok) *ok = result > 0;
    return capture_.take();
}

namespace {

const UpdaterMessage* lastOf(const std::vector<UpdaterMessage>& messages, int kind) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (it->kind == kind) return &*it;
    return nullptr;
}

BootloadJob jobFor(uint32_t type, const DeviceInfo& device) {
    BootloadJob job;
    job.type = type;
    job.device = device;
    return job;
}

}  // namespace

bool ModuleJobRunner::identify(int channel, DeviceInfo& device) {
    bool ok = false;
    const auto messages = run(jobFor(kJobIdentify, moduleOnly(channel)), &ok);
    const UpdaterMessage* m = lastOf(messages, kMsgDeviceFound);
    if (!ok || !m || m->data.size() != sizeof device) return false;
    std::memcpy(&device, m->data.data(), sizeof device);
    return true;
}

uint32_t ModuleJobRunner::runningType(int channel) {
    const auto messages = run(jobFor(kJobRunningType, moduleOnly(channel)));
    const UpdaterMessage* m = lastOf(messages, kMsgRunningType);
    return m ? m->value() : 0;
}

bool ModuleJobRunner::readVersion(int channel, bool application, VersionRecord& version) {
    return client_.readVersion(channel, version, application);
}

bool ModuleJobRunner::waitUntilRuns(int channel, uint32_t wanted) {
    constexpr int64_t kDeadSilenceMs = 60'000;
    const int64_t since = clock().nowMs();
    for (int otherAnswers = 0; otherAnswers < 30 && clock().nowMs() - since < kDeadSilenceMs;) {
        const uint32_t runs = runningType(channel);
        if (runs == wanted) return true;
        if (runs != 0) ++otherAnswers;
        clock().sleepMs(100);
    }
    return false;
}

bool ModuleJobRunner::startAndWait(int channel, bool bootLoader, uint32_t wanted) {
    run(jobFor(bootLoader ? kJobStartBootLoader : kJobStartApplication, moduleOnly(channel)));
    return waitUntilRuns(channel, wanted);
}

bool ModuleJobRunner::bootLoaderRuns(int channel) {
    return runningType(channel) == 1 || startAndWait(channel, true, 1);
}

bool ModuleJobRunner::backup(const DeviceInfo& device, const std::string& path) {
    BootloadJob job = jobFor(kJobBackup, device);
    job.path = path;
    bool ok = false;
    run(std::move(job), &ok);
    return ok;
}

ModuleJobRunner::Written ModuleJobRunner::write(BootloadJob job) {
    Written w;
    const auto messages = run(std::move(job), &w.ok);
    w.ok = w.ok && lastOf(messages, kMsgProgrammed);
    w.rows = client_.progress().written;
    w.planned = client_.progress().total;
    return w;
}

ModuleJobRunner::Written ModuleJobRunner::program(const DeviceInfo& device, const std::string& path,
                                                  bool overwriteConfig) {
    BootloadJob job = jobFor(kJobProgramFlash, device);
    job.path = path;
    job.overrideProtection = overwriteConfig;
    return write(std::move(job));
}

ModuleJobRunner::Written ModuleJobRunner::restoreProgramMemory(const DeviceInfo& device,
                                                               const std::string& path, uint32_t startAddress,
                                                               bool moduleKeepsBackupStart) {
    BootloadJob job = jobFor(kJobProgramFlash, device);
    job.path = path;
    job.restore = true;
    job.startAddress = startAddress;
    job.moduleKeepsBackupStart = moduleKeepsBackupStart;
    return write(std::move(job));
}

}  // namespace vz
