#pragma once
// One crate's whole state: its settings, its link, its channels, its polling cycle and its operator,
// owned together.
// The layers reach the piece they need through the crate bound to the calling thread
// (base/crate_binding.h); two crates bound to two threads never see each other's state. The entry
// points that act on a crate (CrateSession, pollingTick, vzctl's crate service) are given it and
// check that it is the one bound to the calling thread.
#include <memory>

#include "app/core/polling.h"
#include "base/crate_binding.h"
#include "base/operator_seam.h"
#include "base/settings.h"
#include "channel/channel_table.h"
#include "link/link_state.h"

namespace vz {

struct Crate {
    CrateHold hold;  // first: destroyed last, it checks that no thread has the crate bound any more
    CrateSettings settings;
    LinkState link;
    ChannelState channels;
    PollingCycle polling;
    CrateOperator operatorSeam;

    CrateRefs refs() { return {&hold, &settings, &link, &channels, &polling, &operatorSeam}; }
};

// A crate of its own, held by the thread that makes it for as long as it lives: a front end's crate,
// a test's. Made on the heap: a crate holds the channel table and the link's buffers. Destroyed on
// another thread than the one that made it, it stops the process.
class BoundCrate {
  public:
    BoundCrate() : crate_(std::make_unique<Crate>()), binding_(crate_->refs()) {}
    Crate& crate() { return *crate_; }

  private:
    std::unique_ptr<Crate> crate_;
    CrateBinding binding_;
};

}  // namespace vz
