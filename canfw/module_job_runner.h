#pragma once
// The updater's jobs run one after another on the calling thread, each verdict taken from what the
// job itself reported: for work that decides between jobs (a crate-wide campaign runs as one task on
// the worker). Results the jobs post are kept here; log lines go on to the receiver the client had.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "canfw/bootload.h"
#include "canfw/bootload_job.h"
#include "canfw/updater_messages.h"

namespace vz {

class ModuleJobRunner {
  public:
    explicit ModuleJobRunner(CBootload& client);
    ~ModuleJobRunner();  // the client reports to its own receiver again
    ModuleJobRunner(const ModuleJobRunner&) = delete;
    ModuleJobRunner& operator=(const ModuleJobRunner&) = delete;

    CBootload& client() { return client_; }
    bool stopRequested() const { return client_.cancelRequested(); }
    // A message for the front end itself, past the results kept here.
    void tell(int kind, const std::string& text);
    void tell(int kind, uint32_t value);

    // The module's processor; false when its boot loader did not answer.
    bool identify(int channel, DeviceInfo& device);
    // 1 boot loader, 2 application, 3 update application, 0 no answer.
    uint32_t runningType(int channel);
    // The version record of the application (or the boot loader) as the module reports it.
    bool readVersion(int channel, bool application, VersionRecord& version);
    // Waits until the module says it runs `wanted`: ended by 30 answers naming another firmware (it
    // will not change by itself) or by a silence only a dead module keeps up (60 s).
    bool waitUntilRuns(int channel, uint32_t wanted);
    // Starts one of the module's firmwares and waits as above.
    bool startAndWait(int channel, bool bootLoader, uint32_t wanted);
    // The boot loader runs afterwards (started when it did not); memory jobs need it.
    bool bootLoaderRuns(int channel);

    bool backup(const DeviceInfo& device, const std::string& path);
    // What a writing job did: its verdict, the rows the module accepted and the rows its plan writes
    // (0 when it ended before its plan was made). Parameters are sent only after the last row.
    struct Written {
        bool ok = false;
        int rows = 0;
        int planned = 0;
        bool mayHaveSentParameters() const { return planned > 0 && rows >= planned; }
    };
    Written program(const DeviceInfo& device, const std::string& path, bool overwriteConfig);
    // A backup's program memory written back (see BootloadJob for the start address).
    Written restoreProgramMemory(const DeviceInfo& device, const std::string& path, uint32_t startAddress,
                                 bool moduleKeepsBackupStart);

  private:
    class Capture final : public UpdaterReceiver {
      public:
        explicit Capture(UpdaterReceiver* next) : next_(next) {}
        void post(UpdaterMessage message) override;
        // The messages kept since the last take.
        std::vector<UpdaterMessage> take();

      private:
        UpdaterReceiver* next_;
        std::mutex lock_;
        std::vector<UpdaterMessage> kept_;
    };
    // Runs one job; the messages it posted (log lines excepted).
    std::vector<UpdaterMessage> run(BootloadJob job, bool* ok = nullptr);
    Written write(BootloadJob job);

    CBootload& client_;
    UpdaterReceiver* previous_;
    Capture capture_;
};

}  // namespace vz
