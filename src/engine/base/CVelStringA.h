#pragma once

// CVelStringA is the 8-bit instance of the engine's string template.
#include "engine/base/CVelString.h"
