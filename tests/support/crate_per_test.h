#pragma once
// Every test runs on a crate of its own, held by the main thread from the test's start to its end, so
// no test sees what another left in a crate; the suites' set-up code runs on one crate of the run.
namespace vz {
struct Crate;
}

namespace vz::test {

// Call once after InitGoogleTest.
void giveEachTestACrate();

// The running test's crate (the run's outside a test), for the entry points that are given a crate.
Crate& testCrate();

}  // namespace vz::test
