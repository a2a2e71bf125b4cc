// The GL filter engine's cost for one 5 × 5 blur pass over a 4096 × 4096 image (upload,
// draw, read back) beside OpenCV's GaussianBlur of the same image in the same run. The
// counter "vs_opencv" is ours over OpenCV's; the label names the renderer. On Mesa's
// llvmpipe the GPU itself is software, so the ratio is this engine's cost on this
// machine, not a graphics card's.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "extension/native/GLEngine.h"

namespace {

using codec::PixelView;
using extension::native::ECGLContextData;
using lumora::bench::Ratio;

const char* const kBlurVertex =
    "attribute vec2 qk_attrib_position; attribute vec2 qk_attrib_texcoords;"
    "uniform mat4 qk_uniform_modelviewprojectionmatrix; varying vec2 v_uv;"
    "void main() { v_uv = qk_attrib_texcoords;"
    " gl_Position = qk_uniform_modelviewprojectionmatrix * vec4(qk_attrib_position, 0.0, 1.0); }";
// The binomial 5 × 5 kernel OpenCV uses for a Gaussian of that size.
const char* const kBlurFragment = R"(
precision highp float;
uniform sampler2D qk_uniform_maintexture;
uniform vec2 qk_uniform_pixelsize;
varying vec2 v_uv;
void main() {
    float w[5];
    w[0] = 1.0 / 16.0; w[1] = 4.0 / 16.0; w[2] = 6.0 / 16.0; w[3] = 4.0 / 16.0; w[4] = 1.0 / 16.0;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            sum += w[i] * w[j] * texture2D(qk_uniform_maintexture, v_uv + vec2(float(i - 2), float(j - 2)) * qk_uniform_pixelsize);
    gl_FragColor = sum;
}
)";

void BM_GLBlur5x5(benchmark::State& state) {
    constexpr std::uint32_t kSide = 4096;
    ECGLContextData gl;
    if (gl.createContext() != 0 || gl.createFilter(kSide, kSide, kBlurVertex, kBlurFragment) != 0) {
        state.SkipWithError("no GL ES context");
        return;
    }
    std::string renderer;
    gl.stringInfo(5, renderer);
    std::vector<std::uint8_t> source(std::size_t(kSide) * kSide * 4), target(source.size());
    std::mt19937 random(3);
    for (auto& b : source) b = std::uint8_t(random());
    const PixelView in{source.data(), kSide, kSide, kSide * 4, true};
    const PixelView out{target.data(), kSide, kSide, kSide * 4, true};
    const cv::Mat image(static_cast<int>(kSide), static_cast<int>(kSide), CV_8UC4, source.data());
    cv::Mat blurred;
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                gl.prepareTextureFromPixels(0, in, 0, 0);
                gl.applyFilter(out, 1, true);
                benchmark::DoNotOptimize(target.data());
            },
            [&] {
                cv::GaussianBlur(image, blurred, {5, 5}, 0, 0, cv::BORDER_REPLICATE);
                benchmark::DoNotOptimize(blurred.data);
            });
    }
    ratio.report("vs_opencv");
    state.SetLabel(renderer);
}

}  // namespace

BENCHMARK(BM_GLBlur5x5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
