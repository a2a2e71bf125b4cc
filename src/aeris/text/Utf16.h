#pragma once

// The conversions live in aeris_core, where the script strings' pattern functions use them.
#include "aeris/core/Utf16.h"
