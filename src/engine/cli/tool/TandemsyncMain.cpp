#include "LumoraBuildVersion.h"
#include "engine/cli/CliJob.h"

int main(int argc, char** argv) { return ts::TsCliMain(argc, argv, LUMORA_BUILD_VERSION); }
