#pragma once
// The crate the fuzz targets' inputs are fed to, held by the thread that runs them.
namespace vz {
struct Crate;
}

namespace vz::fuzz {

Crate& fuzzCrate();

}  // namespace vz::fuzz
