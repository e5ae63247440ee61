#include "tests/support/crate_per_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "app/core/crate.h"

namespace vz::test {
namespace {

class CratePerTest : public ::testing::EmptyTestEventListener {
  public:
    Crate& crate() { return test_ ? test_->crate() : run_->crate(); }

  private:
    void OnTestProgramStart(const ::testing::UnitTest&) override { run_.emplace(); }
    void OnTestStart(const ::testing::TestInfo&) override { test_.emplace(); }
    void OnTestEnd(const ::testing::TestInfo&) override { test_.reset(); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { run_.reset(); }

    std::optional<BoundCrate> run_;
    std::optional<BoundCrate> test_;
};

CratePerTest* listener = nullptr;

}  // namespace

void giveEachTestACrate() {
    listener = new CratePerTest;
    ::testing::UnitTest::GetInstance()->listeners().Append(listener);  // gtest owns listeners
}

Crate& testCrate() {
    if (!listener) std::abort();  // the test's main did not give each test a crate
    return listener->crate();
}

}  // namespace vz::test
