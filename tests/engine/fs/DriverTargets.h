#pragma once

// Connected file systems of the network drivers, each on a fresh, empty root, for the
// suite every driver passes (FsConformance.h). Null when the driver's test server is
// missing. S3 is an object store and keeps its own semantics (re-making a folder marker
// succeeds, a folder delete removes only the marker, deleting a missing key succeeds, no
// descriptors): the shared suite runs on it with those steps marked (FsStep::objectStore).

#include <memory>

#include "engine/fs/TsFileSys.h"

namespace ts::test {

std::unique_ptr<TsFileSys> MakePeerOnFreshRoot();
std::unique_ptr<TsFileSys> MakeOrvaneOnFreshRoot();
std::unique_ptr<TsFileSys> MakeS3OnFreshRoot();

}  // namespace ts::test
