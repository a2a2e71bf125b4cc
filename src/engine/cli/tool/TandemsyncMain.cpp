#include <malloc.h>

#include "LumoraBuildVersion.h"
#include "engine/cli/CliJob.h"

int main(int argc, char** argv) {
  // A scan's threads each fill an arena of their own with small listings: grown a page at a
  // time, a run of 50,000 items made thousands of calls to the kernel for it, and handed
  // the pages back only to ask for them again.
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  return ts::TsCliMain(argc, argv, LUMORA_BUILD_VERSION);
}
