/*
 * Prepares a GPU context for each test and supplies the steps around a draw. SetUp obtains the
 * context through the main loop; the helpers then bind vertices, shaders and fragment constant 0
 * on it, and readBack copies the result into a bitmap whose pixels near can compare. Drawing
 * itself is left to the test, between binding and reading back.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Stage.h"
#include "aeris/gpu/Context3D.h"
#include "aeris/gpu/GpuStage.h"
#include "support/GsaBytes.h"

// A stage with its GPU layer's context, a 64×64 back buffer, and helpers that draw
// clip-space rectangles and read pixels back.
class GpuFixture : public ::testing::Test {
protected:
    static constexpr int SIZE = 64;

    void SetUp() override {
        gpu->requestContext3D();
        // The loop must turn between the request and the read of the context. A null context ends
        // SetUp at the assertion, and GoogleTest then skips the test body.
        loop->runUntilIdle();
        ctx = gpu->context3D();
        ASSERT_TRUE(ctx) << "no GPU context";
        ctx->configureBackBuffer(SIZE, SIZE, 0, false);
    }

    // Vertices (x, y, u, v): top-left of the rectangle gets uv (0, 0), bottom-right (1, 1);
    // triangles wound clockwise on the picture unless reversed.
    std::shared_ptr<aeris::IndexBuffer3D> rect(double x0, double y0, double x1, double y1, bool reversed = false,
                                               double u1 = 1, double v1 = 1) {
        // The member keeps the latest rectangle's vertices only, so draw with the returned indices
        // before calling again.
        vertices = ctx->createVertexBuffer(4, 4);
        // Indices 0 to 3 run top-left, top-right, bottom-right, bottom-left; y1 is the top because
        // clip-space y points up.
        vertices->uploadFromVector({x0, y1, 0, 0, x1, y1, u1, 0, x1, y0, u1, v1, x0, y0, 0, v1}, 0, 4);
        ctx->setVertexBufferAt(0, vertices, 0, "float2");
        ctx->setVertexBufferAt(1, vertices, 2, "float2");
        auto ib = ctx->createIndexBuffer(6);
        if (reversed)
            ib->uploadFromVector({0, 3, 1, 1, 3, 2}, 0, 6);
        else
            ib->uploadFromVector({0, 1, 3, 1, 2, 3}, 0, 6);
        return ib;
    }

    std::shared_ptr<aeris::Program3D> program(const std::vector<uint8_t>& vertex,
                                              const std::vector<uint8_t>& fragment) {
        auto p = ctx->createProgram();
        p->upload(vertex, fragment);
        ctx->setProgram(p);
        return p;
    }

    void colour(double r, double g, double b, double a) {
        ctx->setProgramConstantsFromVector("fragment", 0, {r, g, b, a});
    }

    std::shared_ptr<aeris::BitmapData> readBack() {
        auto bmp = std::make_shared<aeris::BitmapData>(SIZE, SIZE, true, 0);
        ctx->drawToBitmapData(bmp);
        return bmp;
    }

    // Declared first, so the virtual loop exists before the stage and GPU layer and is destroyed
    // after them.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::StagePtr stage = aeris::Stage::create(SIZE, SIZE);
    std::shared_ptr<aeris::GpuStage> gpu = aeris::gpuStages(stage)[0];
    std::shared_ptr<aeris::Context3D> ctx;
    std::shared_ptr<aeris::VertexBuffer3D> vertices;
};

// Each channel of two premultiplied words within `tolerance`.
inline ::testing::AssertionResult near(uint32_t actual, uint32_t expected, int tolerance = 2) {
    // Comparing per channel keeps a borrow out of its neighbour: at tolerance 2, 0x80 passes
    // against 0x82 but not 0x83.
    for (int shift = 0; shift < 32; shift += 8) {
        int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}
