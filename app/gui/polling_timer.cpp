#include "app/gui/polling_timer.h"

#include "app/core/polling.h"
#include "app/gui/channel_list_view.h"

namespace vz {

PollingTimer::PollingTimer(Crate& crate, ChannelListView* list, std::function<bool()> linkBusy)
    : crate_(crate), list_(list), linkBusy_(std::move(linkBusy)) {
    connect(&timer_, &QTimer::timeout, this, &PollingTimer::tick);
}

void PollingTimer::tick() {
    if (linkBusy_ && linkBusy_()) {
        list_->setLinkWaiting(true);
        return;
    }
    list_->setLinkWaiting(false);
    pollingTick(crate_);
    list_->refresh();
}

}  // namespace vz
