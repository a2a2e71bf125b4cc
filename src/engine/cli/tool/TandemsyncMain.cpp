#include "engine/cli/CliJob.h"

int main(int argc, char** argv) { return ts::TsCliMain(argc, argv); }
