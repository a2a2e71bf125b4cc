// A web engine module of another build: the entry of an older program's name and one of
// another id, either of which aborts when called, and its build as the module says it.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) const char lumora_web_engine_build[] =
    "0.1.0+git3457.56fdc547 00112233aabbccdd";

extern "C" __attribute__((visibility("default"))) bool lumora_web_engine_module(const void*, void*) { std::abort(); }

extern "C" __attribute__((visibility("default"))) bool lumora_web_engine_module_00112233aabbccdd(const void*, void*) {
    std::abort();
}
