// The GPU composite of the layer stack: how layers are grouped into samplers, and the
// generated program run on the real driver against the display list's own compositing,
// every program also read by the reference GLSL ES checker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "aeris/display/ColorTransform.h"
#include "editor/app/QKCompositeProgram.h"
#include "neb/gpustage/NEBShader3D.h"
#include "support/GpuFixture.h"
#include "support/TempDir.h"

using editor::app::QKCompositeProgram;
using Layer = QKCompositeProgram::Layer;

namespace {

std::vector<std::vector<int>> grouping(const QKCompositeProgram& p) {
    std::vector<std::vector<int>> out;
    for (const auto& t : p.textures()) out.push_back(t.layers);
    return out;
}

TEST(QKCompositeProgram, LayersAreGroupedIntoAtMostEightSamplers) {
    // One layer: only the current layer's texture.
    QKCompositeProgram one = QKCompositeProgram::plan({{}}, 0);
    EXPECT_EQ(grouping(one), (std::vector<std::vector<int>>{{0}}));
    EXPECT_EQ(one.currentSampler(), 0);

    // Five normal layers, current 2: below merged, current alone, above merged.
    QKCompositeProgram five = QKCompositeProgram::plan(std::vector<Layer>(5), 2);
    EXPECT_EQ(grouping(five), (std::vector<std::vector<int>>{{0, 1}, {2}, {3, 4}}));
    EXPECT_EQ(five.currentSampler(), 1);

    // Current at the top: no upper part.
    EXPECT_EQ(grouping(QKCompositeProgram::plan(std::vector<Layer>(3), 2)), (std::vector<std::vector<int>>{{0, 1}, {2}}));

    // Ten layers above the lowest current one: normal runs share, other modes stand alone.
    const int N = 0, M = 2, S = 4;
    std::vector<Layer> many = {{true, N}, {true, N}, {true, N}, {true, M}, {true, N}, {true, N},
                               {true, N}, {true, S}, {true, N}, {true, M}, {true, N}};
    QKCompositeProgram eight = QKCompositeProgram::plan(many, 0);
    EXPECT_EQ(grouping(eight),
              (std::vector<std::vector<int>>{{0}, {1, 2}, {3}, {4, 5, 6}, {7}, {8}, {9}, {10}}));
    // Past the last sampler the layers are flattened into the last texture, not dropped.
    many.push_back({true, M});
    many.push_back({true, N});
    QKCompositeProgram more = QKCompositeProgram::plan(many, 0);
    ASSERT_EQ(more.textures().size(), 8u);
    EXPECT_EQ(more.textures().back().layers, (std::vector<int>{10, 11, 12}));

    // A hidden layer does not split a run and is not drawn.
    std::vector<Layer> hidden = {{true, N}, {true, N}, {false, M}, {true, N}};
    EXPECT_EQ(grouping(QKCompositeProgram::plan(hidden, 0)), (std::vector<std::vector<int>>{{0}, {1, 3}}));
    // A hidden current layer is still composited (at its opacity).
    EXPECT_EQ(grouping(QKCompositeProgram::plan({{true, N}, {false, N}}, 1)),
              (std::vector<std::vector<int>>{{0}, {1}}));

    EXPECT_EQ(QKCompositeProgram::textureSide(1000), 1024);
    EXPECT_EQ(QKCompositeProgram::textureSide(1024), 1024);
    EXPECT_EQ(QKCompositeProgram::textureSide(1025), 2048);
}

// Display-list names of the layer blend modes, by id.
const char* const kModes[] = {"normal", "darken", "multiply", "lighten", "screen",
                              "add",    "overlay", "difference", "subtract"};

class CompositeGpuTest : public GpuFixture {
protected:
    void TearDown() override {
        if (!shaders.empty()) {
            const std::string log = (dir.path() / "glslang.log").string();
            int status = std::system(("glslangValidator" + shaders + " > " + log + " 2>&1").c_str());
            std::ifstream in(log);
            std::string out((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(status, 0) << out;
        }
        GpuFixture::TearDown();
    }

    // Three patterned layers: colour ramps across, alpha ramps down, and transparent
    // corners (texels of alpha 0).
    std::shared_ptr<aeris::BitmapData> layerBitmap(int seed) {
        auto bmp = std::make_shared<aeris::BitmapData>(SIZE, SIZE, true, 0);
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                if ((x < 8 && y < 8 * (seed + 1)) || (x > SIZE - 6 && y > SIZE - 6)) continue;
                std::uint32_t a = seed == 0 ? 255 - y : 90 + ((x * 3 + seed * 40) % 166);
                std::uint32_t r = (x * 4 + seed * 70) % 256, g = (y * 4 + seed * 30) % 256, b = ((x + y) * 2 + seed * 90) % 256;
                bmp->setPixel32(x, y, a << 24 | r << 16 | g << 8 | b);
            }
        return bmp;
    }

    // The program's picture of the layers, and the display list's.
    void compare(const std::vector<int>& modes, const std::vector<double>& alphas, int current,
                 const std::string& what) {
        std::vector<std::shared_ptr<aeris::BitmapData>> bitmaps;
        std::vector<Layer> layers;
        for (std::size_t i = 0; i < modes.size(); ++i) {
            bitmaps.push_back(layerBitmap(static_cast<int>(i)));
            layers.push_back({true, modes[i]});
        }
        auto expected = std::make_shared<aeris::BitmapData>(SIZE, SIZE, true, 0);
        for (std::size_t i = 0; i < modes.size(); ++i)
            expected->draw(bitmaps[i], std::nullopt, aeris::ColorTransform(1, 1, 1, alphas[i]), kModes[modes[i]]);

        QKCompositeProgram plan = QKCompositeProgram::plan(layers, current);
        std::vector<std::shared_ptr<aeris::Texture>> textures;
        for (std::size_t k = 0; k < plan.textures().size(); ++k) {
            const auto& t = plan.textures()[k];
            auto scratch = std::make_shared<aeris::BitmapData>(SIZE, SIZE, true, 0);
            for (int i : t.layers) {
                double alpha = t.current ? 1 : alphas[static_cast<std::size_t>(i)];
                scratch->draw(bitmaps[static_cast<std::size_t>(i)], std::nullopt, aeris::ColorTransform(1, 1, 1, alpha),
                              kModes[modes[static_cast<std::size_t>(i)]]);
            }
            auto texture = ctx->createTexture(SIZE, SIZE, "bgra", false);
            texture->uploadFromBitmapData(scratch);
            ctx->setTextureAt(static_cast<int>(k), texture);
            textures.push_back(texture);
        }
        auto quad = rect(-1, -1, 1, 1);
        // Opacities change constants only: one program per grouping.
        auto& p = programs[plan.fragmentSource()];
        if (!p) {
            p = program(neb::NEBShader3D::compileShader("vertex", "mov op, va0\nmov v0, va1\n"),
                        neb::NEBShader3D::compileShader("fragment", plan.fragmentSource()));
            auto path = dir.path() / ("composite" + std::to_string(checked++) + ".frag");
            std::ofstream(path) << p->translation().fragmentGlsl;
            shaders += " " + path.string();
        }
        ctx->setProgram(p);
        ctx->setProgramConstantsFromVector("fragment", QKCompositeProgram::CONSTANTS_REGISTER,
                                           QKCompositeProgram::constants(alphas[static_cast<std::size_t>(current)]));
        ctx->setBlendFactors("one", "zero");
        ctx->clear(0, 0, 0, 0);
        ctx->drawTriangles(quad);
        auto got = readBack();
        int misses = 0;
        for (int y = 0; y < SIZE && misses < 3; ++y)
            for (int x = 0; x < SIZE && misses < 3; ++x) {
                auto r = near(got->row(y)[x], expected->row(y)[x], 2);
                if (!r) {
                    ++misses;
                    ADD_FAILURE() << what << " at (" << x << "," << y << "): " << r.message();
                }
            }
        for (std::size_t k = 0; k < textures.size(); ++k) ctx->setTextureAt(static_cast<int>(k), nullptr);
    }

    lumora::test::TempDir dir;
    int checked = 0;
    std::string shaders;
    std::map<std::string, std::shared_ptr<aeris::Program3D>> programs;
};

TEST_F(CompositeGpuTest, TheCompositeEqualsTheDisplayList) {
    for (int mode = 0; mode < 9; ++mode)
        for (double opacity : {1.0, 0.6})
            for (int current : {0, 1, 2}) {
                std::vector<int> modes = {0, mode, mode};
                std::vector<double> alphas = {0.8, opacity, opacity};
                compare(modes, alphas, current,
                        std::string(kModes[mode]) + " opacity " + std::to_string(opacity) + " current " +
                            std::to_string(current));
            }
}

}  // namespace
