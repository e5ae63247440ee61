// Each entry point acts only on the crate it was given, and a crate's binding keeps to its thread: an
// entry point called on a thread bound to another crate, a crate bound by a second thread while one
// holds it, an owner destroyed on another thread than the one it bound and a crate destroyed while a
// thread holds it each stop the process at once with a message naming the crates, never reaching the
// other crate's state or freed memory.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/core/crate.h"
#include "app/core/crate_session.h"
#include "app/core/polling.h"
#include "canfw/updater_worker.h"
#include "ctrlfw/controller_update.h"
#include "prg/vzprg.h"
#include "tools/vzctl/crate_service.h"
#include "virtual_bridge/bridge_for_port.h"

namespace vz {
namespace {

// Runs `body` on a thread of its own that holds a crate of its own, and waits for it.
void onAnotherCratesThread(const std::function<void(Crate& mine)>& body) {
    std::thread t([&] {
        BoundCrate other;
        body(other.crate());
    });
    t.join();
}

struct EntryCase {
    const char* name;
    std::function<void(Crate& given)> call;  // called on a thread that holds another crate
    const char* message;
};

class CrateEntryDeathTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(CrateEntryDeathTest, StopsWhenTheCallingThreadHasAnotherCrate) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            const auto given = std::make_unique<Crate>();
            onAnotherCratesThread([&](Crate&) { GetParam().call(*given); });
        },
        GetParam().message);
}

const PrgInterface& prg() {
    const PrgInterface* p = nullptr;
    PrgGetInterface(&p);
    return *p;
}

INSTANTIATE_TEST_SUITE_P(
    EveryEntryPoint, CrateEntryDeathTest,
    ::testing::Values(
        EntryCase{"PollingTick", [](Crate& c) { pollingTick(c); },
                  "pollingTick was given crate [0-9]+, but thread [0-9]+ .*has crate [0-9]+ held"},
        EntryCase{"CrateSession", [](Crate& c) { CrateSession session(c, 0, makeBridgeForPort); },
                  "CrateSession was given crate [0-9]+, but thread [0-9]+ .*has crate [0-9]+ held"},
        EntryCase{"CrateServiceTick", [](Crate& c) { ctl::CrateService(c).tick(); },
                  "CrateService::tick was given crate [0-9]+"},
        EntryCase{"ModuleUpdater", [](Crate& c) { CWorkerUpdateDlg updater(c.refs()); },
                  "the module updater was given crate [0-9]+"},
        EntryCase{"ControllerUpdate", [](Crate& c) { ControllerUpdate update(prg(), c.refs()); },
                  "ControllerUpdate was given crate [0-9]+"}),
    [](const ::testing::TestParamInfo<EntryCase>& entry) { return std::string(entry.param.name); });

// A's session ended on B's thread would close B's link: it stops instead, before touching either.
TEST(CrateBindingDeathTest, ASessionEndedOnAnotherCratesThreadStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            BoundCrate a;
            a.crate().settings.portName = "SIM:fresh";
            auto session = std::make_unique<CrateSession>(a.crate(), 0, makeBridgeForPort);
            if (!session->attached()) std::abort();
            onAnotherCratesThread([&](Crate&) { session.reset(); });
        },
        "the end of a CrateSession was given crate [0-9]+, but thread [0-9]+ .*has crate [0-9]+ held");
}

TEST(CrateBindingDeathTest, BindingACrateAnotherThreadHoldsIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            BoundCrate held;
            std::thread second([&] { const CrateBinding again(held.crate().refs()); });
            second.join();
        },
        "crate [0-9]+ cannot be bound on thread [0-9]+: thread [0-9]+ holds it");
}

TEST(CrateBindingDeathTest, AnOwnerDestroyedOnAnotherThreadStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto owner = std::make_unique<BoundCrate>();
            std::thread elsewhere([&] { owner.reset(); });
            elsewhere.join();
        },
        "a binding of crate [0-9]+ made on thread [0-9]+ ended on thread [0-9]+");
}

TEST(CrateBindingDeathTest, ACrateDestroyedWhileAThreadHoldsItStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto crate = std::make_unique<Crate>();
            const CrateBinding binding(crate->refs());
            crate.reset();
        },
        "crate [0-9]+ was destroyed on thread [0-9]+ while thread [0-9]+ holds it");
}

// A thread that borrowed a crate works on it, but its polling cycle is its holder's.
TEST(CrateBindingDeathTest, ABorrowingThreadDoesNotTick) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            BoundCrate holder;
            std::thread borrower([&, loan = CrateLoan()] {
                const CrateBinding binding(loan);
                pollingTick(holder.crate());
            });
            borrower.join();
        },
        "pollingTick was given crate [0-9]+, but thread [0-9]+ \\(which must hold it\\) has crate [0-9]+ "
        "borrowed");
}

// What the rules allow: the holder binds its crate again, a borrower works beside it, and after the
// holder let go another thread may hold it.
TEST(CrateBinding, NestedBindingsBorrowingAndAHandOverWork) {
    auto crate = std::make_unique<Crate>();
    {
        const CrateBinding first(crate->refs());
        const CrateBinding again(crate->refs());
        std::thread borrower([loan = CrateLoan(), &crate] {
            const CrateBinding binding(loan);
            EXPECT_EQ(boundCrate().hold, &crate->hold);
        });
        borrower.join();
        EXPECT_EQ(boundCrate().hold, &crate->hold);
    }
    std::thread next([&] {
        const CrateBinding binding(crate->refs());
        pollingTick(*crate);
        EXPECT_EQ(crate->polling.tickCount, 1u);
    });
    next.join();
}

}  // namespace
}  // namespace vz
