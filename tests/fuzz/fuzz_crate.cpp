// The crate the fuzz targets' inputs are fed to, held by the thread that runs them.
#include "tests/fuzz/fuzz_crate.h"

#include "app/core/crate.h"

namespace {
vz::BoundCrate held;
}  // namespace

namespace vz::fuzz {

Crate& fuzzCrate() {
    return held.crate();
}

}  // namespace vz::fuzz
