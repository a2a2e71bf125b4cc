// Value on the paths every message takes: building a small payload, reading its keys and
// handing it on by copy; number-to-text; XML parsing through the wrapper. Each benchmark
// times the same work done the plain C++ way (a std::map of std::variant, std::to_chars,
// pugixml directly) in the same iterations and reports the ratio as "vs_*".

#include "aeris/core/Conversions.h"
#include "aeris/core/Value.h"
#include "aeris/core/XML.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <charconv>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "BenchSupport.h"

namespace {

using aeris::Value;
using lumora::bench::Ratio;

using Plain = std::variant<std::monostate, bool, int, double, std::string>;
using PlainMap = std::map<std::string, Plain, std::less<>>;

// Work per timed call: one call covers 10,000 messages or 10,000 numbers, so a measurement is far
// longer than a single tiny operation.
constexpr int kMessages = 10000;

// Build a four-key payload, read it back, and pass it through three hands by copy.
void BM_MessagePayload(benchmark::State& state) {
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [] {
                double sum = 0;
                for (int i = 0; i < kMessages; ++i) {
                    Value msg = Value::map(
                        {{"selector", "viewDidResize"}, {"x", i}, {"y", 2.5}, {"sender", "workspace.main.window"}});
                    // Each copy is made from a named value, so none can be elided or turned into a
                    // move, and all four stay alive until the end of the round.
                    Value a = msg, b = a, c = b;
                    // Reads go through the last copy and cover an int, a double and a string. For
                    // i = 3 this adds 3 + 2.5 + 13 = 18.5, 13 being the length of "viewDidResize".
                    sum += c["x"].asNumber() + c["y"].asNumber() + c["selector"].stringView().size();
                }
                benchmark::DoNotOptimize(sum);
            },
            [] {
                double sum = 0;
                for (int i = 0; i < kMessages; ++i) {
                    // The strings are spelled out because a bare literal could pick the variant's
                    // bool under older conversion rules.
                    PlainMap msg{{"selector", std::string("viewDidResize")},
                                 {"x", i},
                                 {"y", 2.5},
                                 {"sender", std::string("workspace.main.window")}};
                    PlainMap a = msg, b = a, c = b;
                    // std::less<> lets find take the literal without building a std::string key.
                    // The results are dereferenced unchecked because the keys were just inserted,
                    // and std::get would throw if a stored type changed.
                    sum += std::get<int>(c.find("x")->second) + std::get<double>(c.find("y")->second) +
                           std::get<std::string>(c.find("selector")->second).size();
                }
                benchmark::DoNotOptimize(sum);
            });
    }
    ratio.report("vs_std_map_variant");
}
BENCHMARK(BM_MessagePayload)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_NumberToString(benchmark::State& state) {
    std::vector<double> numbers;
    // Filled before the timed loop. The second term varies the third decimal: i = 10 gives about
    // 3.7 + 0.003 = 3.703.
    for (int i = 0; i < kMessages; ++i) numbers.push_back(i * 0.37 + 1e-3 * (i % 7));
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                std::size_t length = 0;
                for (double d : numbers) length += aeris::numberToString(d).size();
                benchmark::DoNotOptimize(length);
            },
            [&] {
                std::size_t length = 0;
                // The shortest round-trip form of a double needs at most 24 characters, so 32
                // suffice and the error code is not checked.
                char buf[32];
                for (double d : numbers) {
                    auto r = std::to_chars(buf, buf + sizeof buf, d);
                    // Making a string here charges the reference for the object as well as for the
                    // digits.
                    length += std::string(buf, r.ptr).size();
                }
                benchmark::DoNotOptimize(length);
            });
    }
    ratio.report("vs_to_chars");
}
BENCHMARK(BM_NumberToString)->UseManualTime()->Unit(benchmark::kMillisecond);

std::string layoutMarkup() {
    std::string s = "<workspace>";
    for (int i = 0; i < 2000; ++i)
        s += "<window id=\"w" + std::to_string(i) +
             "\" x=\"10\" y=\"20\"><view><button title=\"OK\"/>text</view></window>";
    return s + "</workspace>";
}

void BM_ParseXML(benchmark::State& state) {
    const std::string markup = layoutMarkup();
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                aeris::XML x = aeris::XML::parse(markup);
                benchmark::DoNotOptimize(x.childAt(0).attribute("id"));
            },
            [&] {
                // Declared inside the timed lambda, so freeing the tree counts too.
                pugi::xml_document doc;
                // load_buffer parses a private copy, which leaves the markup intact for the next
                // iteration.
                doc.load_buffer(markup.data(), markup.size(),
                                pugi::parse_default | pugi::parse_trim_pcdata | pugi::parse_fragment);
                // Two steps down, since the document node sits above <workspace>; this reaches the
                // first window, w0.
                benchmark::DoNotOptimize(doc.first_child().first_child().attribute("id").value());
            });
    }
    ratio.report("vs_pugixml");
}
BENCHMARK(BM_ParseXML)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
