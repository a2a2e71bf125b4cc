#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace aeris {
class Context3D;
class IndexBuffer3D;
class VertexBuffer3D;
}  // namespace aeris

namespace neb {

// The geometry of one drawable: data sets held as number vectors until their first use,
// then uploaded once into platform buffers of the context set with setContext3D; the
// vector is dropped (none) right after its upload.
//
// Positions 3 numbers a vertex, texture coordinates 2, normals 3, colours 4, extras 3;
// indices three per triangle. Reading a platform buffer whose data is none, or with no
// context set, raises the null-reference error.
class NEBMesh {
public:
    using Numbers = std::optional<std::vector<double>>;
    using Indices = std::optional<std::vector<uint32_t>>;

    NEBMesh();
    ~NEBMesh();

    Numbers& vertexBuffer() { return iVertexBuffer; }
    Indices& indexBuffer() { return iIndexBuffer; }
    Numbers& uvBuffer() { return iUvBuffer; }
    Numbers& normalsBuffer() { return iNormalsBuffer; }
    Numbers& colorsBuffer() { return iColorsBuffer; }
    Numbers& extraBuffer0() { return iExtraBuffer0; }
    void set_extraBuffer0(std::vector<double> data) { iExtraBuffer0 = std::move(data); }
    Numbers& extraBuffer1() { return iExtraBuffer1; }

    std::shared_ptr<aeris::VertexBuffer3D> vertexBuffer3D();
    std::shared_ptr<aeris::IndexBuffer3D> indexBuffer3D();
    std::shared_ptr<aeris::VertexBuffer3D> uvBuffer3D();
    std::shared_ptr<aeris::VertexBuffer3D> normalsBuffer3D();
    std::shared_ptr<aeris::VertexBuffer3D> colorsBuffer3D();
    std::shared_ptr<aeris::VertexBuffer3D> extraBuffer03D();
    std::shared_ptr<aeris::VertexBuffer3D> extraBuffer13D();

    void setContext3D(const std::shared_ptr<aeris::Context3D>& context) { iContext3D = context; }
    const std::shared_ptr<aeris::Context3D>& context3D() const { return iContext3D; }

    void updateIndexBuffer();
    void updateVertexBuffer();
    void updateUVBuffer();
    void updateNormalsBuffer();
    void updateColorsBuffer();
    void updateExtraBuffer0();
    void updateExtraBuffer1();

    // Disposes and forgets every platform buffer.
    void release();

private:
    void upload(std::shared_ptr<aeris::VertexBuffer3D>& buffer, Numbers& data, int perVertex, const char* what);

    std::shared_ptr<aeris::IndexBuffer3D> iIndexBuffer3D;
    std::shared_ptr<aeris::VertexBuffer3D> iVertexBuffer3D, iUvBuffer3D, iNormalsBuffer3D, iColorsBuffer3D,
        iExtraBuffer03D, iExtraBuffer13D;
    Numbers iVertexBuffer;
    Indices iIndexBuffer;
    Numbers iUvBuffer, iNormalsBuffer, iColorsBuffer, iExtraBuffer0, iExtraBuffer1;
    std::shared_ptr<aeris::Context3D> iContext3D;
};

// The standard meshes. Rectangles split into (c00, c10, c01) and (c10, c11, c01).
class NEBGeometryUtils {
public:
    // The unit quad all sprites share, made on first use (NEBContext3D::drawUniformQuad makes
    // it again for a context other than the one its buffers are in).
    static std::shared_ptr<NEBMesh> getNormalizedQuad();
    static void disposeNormalizedQuad();
    static std::shared_ptr<NEBMesh> createQuad(double width = 1, double height = 1);
    // -1..1 in x and y.
    static std::shared_ptr<NEBMesh> createFullQuad();
    static std::shared_ptr<NEBMesh> createTriangle(double base, double height);
    static std::shared_ptr<NEBMesh> createMesh(double width = -28, double height = -28, unsigned columns = 2,
                                               unsigned rows = 2);
    static std::shared_ptr<NEBMesh> createAdvancedMesh(double width = -28, double height = -28, unsigned columns = 2,
                                                       unsigned rows = 2, double textureWidth = 0,
                                                       double textureHeight = 0);
    // The box's eight corners; only the face at z = depth / 2 is indexed.
    static std::shared_ptr<NEBMesh> createCube(double width, double height, double depth = 1);

private:
    static inline std::shared_ptr<NEBMesh> cNormalizedQuad;
};

}  // namespace neb
