/*
 * Moves mesh data from number vectors into platform buffers on first read, and builds the standard
 * shapes. A buffer getter calls its update method when there is no buffer yet; that method uploads
 * the vector and drops it, so the numbers then live only in the buffer. The generators just fill
 * vectors, so the context has to be set on a mesh before its first buffer is read.
 */
#include "neb/gpustage/NEBMesh.h"

#include "aeris/gpu/Context3D.h"
#include "neb/core/NullReference.h"

namespace neb {

// The five sets start as empty vectors, so the generators can append to them at once. The extras
// stay none, and reading their buffers raises until data is given.
NEBMesh::NEBMesh()
    : iVertexBuffer(std::vector<double>()),
      iIndexBuffer(std::vector<uint32_t>()),
      iUvBuffer(std::vector<double>()),
      iNormalsBuffer(std::vector<double>()),
      iColorsBuffer(std::vector<double>()) {}

NEBMesh::~NEBMesh() = default;

// The old buffer goes before the checks, so an update whose data is none raises and leaves no
// buffer behind. Put new numbers in before updating a second time.
void NEBMesh::upload(std::shared_ptr<aeris::VertexBuffer3D>& buffer, Numbers& data, int perVertex, const char* what) {
    if (buffer) {
        buffer->dispose();
        buffer.reset();
    }
    if (!data) throwNullReference(what);
    if (!iContext3D) throwNullReference("context3D");
    int n = int(data->size() / size_t(perVertex));
    buffer = iContext3D->createVertexBuffer(n, perVertex);
    buffer->uploadFromVector(*data, 0, n);
    // Dropped only once the upload has returned; an exception before this keeps the numbers for
    // another try.
    data.reset();
}

void NEBMesh::updateVertexBuffer() { upload(iVertexBuffer3D, iVertexBuffer, 3, "vertexBuffer"); }
void NEBMesh::updateUVBuffer() { upload(iUvBuffer3D, iUvBuffer, 2, "uvBuffer"); }
void NEBMesh::updateNormalsBuffer() { upload(iNormalsBuffer3D, iNormalsBuffer, 3, "normalsBuffer"); }
void NEBMesh::updateColorsBuffer() { upload(iColorsBuffer3D, iColorsBuffer, 4, "colorsBuffer"); }
void NEBMesh::updateExtraBuffer0() { upload(iExtraBuffer03D, iExtraBuffer0, 3, "extraBuffer0"); }
void NEBMesh::updateExtraBuffer1() { upload(iExtraBuffer13D, iExtraBuffer1, 3, "extraBuffer1"); }

void NEBMesh::updateIndexBuffer() {
    if (iIndexBuffer3D) {
        iIndexBuffer3D->dispose();
        iIndexBuffer3D.reset();
    }
    if (!iIndexBuffer) throwNullReference("indexBuffer");
    if (!iContext3D) throwNullReference("context3D");
    int n = int(iIndexBuffer->size());
    iIndexBuffer3D = iContext3D->createIndexBuffer(n);
    iIndexBuffer3D->uploadFromVector(*iIndexBuffer, 0, n);
    iIndexBuffer.reset();
}

// An existing buffer is returned as it is: neither setContext3D nor new numbers in the vector
// replace it until updateVertexBuffer or release runs. The other getters keep the same rule.
std::shared_ptr<aeris::VertexBuffer3D> NEBMesh::vertexBuffer3D() {
    if (!iVertexBuffer3D) updateVertexBuffer();
    return iVertexBuffer3D;
}
std::shared_ptr<aeris::IndexBuffer3D> NEBMesh::indexBuffer3D() {
    if (!iIndexBuffer3D) updateIndexBuffer();
    return iIndexBuffer3D;
}
std::shared_ptr<aeris::VertexBuffer3D> NEBMesh::uvBuffer3D() {
    if (!iUvBuffer3D) updateUVBuffer();
    return iUvBuffer3D;
}
std::shared_ptr<aeris::VertexBuffer3D> NEBMesh::normalsBuffer3D() {
    if (!iNormalsBuffer3D) updateNormalsBuffer();
    return iNormalsBuffer3D;
}
std::shared_ptr<aeris::VertexBuffer3D> NEBMesh::colorsBuffer3D() {
    if (!iColorsBuffer3D) updateColorsBuffer();
    return iColorsBuffer3D;
}
std::shared_ptr<aeris::VertexBuffer3D> NEBMesh::extraBuffer03D() {
    if (!iExtraBuffer03D) updateExtraBuffer0();
    return iExtraBuffer03D;
}
std::shared_ptr<aeris::VertexBuffer3D> NEBMesh::extraBuffer13D() {
    if (!iExtraBuffer13D) updateExtraBuffer1();
    return iExtraBuffer13D;
}

// Vectors already uploaded are gone, so afterwards their getters raise until the data is filled in
// again. Sets never uploaded are kept.
void NEBMesh::release() {
    if (iIndexBuffer3D) iIndexBuffer3D->dispose();
    iIndexBuffer3D.reset();
    for (auto* b :
         {&iVertexBuffer3D, &iUvBuffer3D, &iNormalsBuffer3D, &iColorsBuffer3D, &iExtraBuffer03D, &iExtraBuffer13D}) {
        // Disposed explicitly because reset gives up only this mesh's share, and a caller may
        // still hold a pointer from a getter.
        if (*b) (*b)->dispose();
        b->reset();
    }
}

// ---- generators ----

namespace {

void append(NEBMesh::Numbers& v, std::initializer_list<double> values) { v->insert(v->end(), values); }

// Corners go c00, c10, c11, c01, so the triangles 0, 1, 3 and 1, 2, 3 share the edge from 1 to 3.
// Indices count from 0, so the mesh must have no vertices yet.
void quadData(NEBMesh& m, double x0, double y0, double x1, double y1) {
    append(m.vertexBuffer(), {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0});
    append(m.uvBuffer(), {0, 0, 1, 0, 1, 1, 0, 1});
    for (int i = 0; i < 4; ++i) append(m.normalsBuffer(), {0, 0, -1});
    m.indexBuffer()->insert(m.indexBuffer()->end(), {0, 1, 3, 1, 2, 3});
}

}  // namespace

std::shared_ptr<NEBMesh> NEBGeometryUtils::getNormalizedQuad() {
    if (!cNormalizedQuad) cNormalizedQuad = createQuad(1, 1);
    return cNormalizedQuad;
}

// Releases the buffers for everyone still holding the shared quad; the next getNormalizedQuad
// builds a new mesh with fresh vectors.
void NEBGeometryUtils::disposeNormalizedQuad() {
    if (cNormalizedQuad) cNormalizedQuad->release();
    cNormalizedQuad.reset();
}

std::shared_ptr<NEBMesh> NEBGeometryUtils::createQuad(double width, double height) {
    auto m = std::make_shared<NEBMesh>();
    quadData(*m, 0, 0, width, height);
    return m;
}

std::shared_ptr<NEBMesh> NEBGeometryUtils::createFullQuad() {
    auto m = std::make_shared<NEBMesh>();
    quadData(*m, -1, -1, 1, 1);
    return m;
}

std::shared_ptr<NEBMesh> NEBGeometryUtils::createTriangle(double base, double height) {
    auto m = std::make_shared<NEBMesh>();
    append(m->vertexBuffer(), {-base / 2, 0, 0, base / 2, 0, 0, 0, height, 0});
    append(m->uvBuffer(), {0, 0, 1, 0, 1, 1});
    for (int i = 0; i < 3; ++i) append(m->normalsBuffer(), {0, 0, -1});
    append(m->colorsBuffer(), {1, 0, 0, 0.1, 0, 1, 0, 0.1, 0, 0, 1, 0.1});
    m->indexBuffer()->insert(m->indexBuffer()->end(), {0, 1, 2});
    return m;
}

namespace {

// Vertices are stored row by row, columns + 1 to a row. Both columns and rows must be at least 1,
// since they are divisors.
std::shared_ptr<NEBMesh> grid(double width, double height, unsigned columns, unsigned rows, double uStep,
                              double vStep) {
    auto m = std::make_shared<NEBMesh>();
    for (unsigned row = 0; row <= rows; ++row) {
        for (unsigned column = 0; column <= columns; ++column) {
            uint32_t d = row * (columns + 1) + column;
            append(m->vertexBuffer(), {width / columns * column, row * (height / rows), 0});
            append(m->uvBuffer(), {uStep * column, row * vStep});
            append(m->normalsBuffer(), {0, 0, -1});
            // A vertex past the first row and column closes the cell behind it. With 2 columns,
            // row 1, column 1 has d = 4 and adds 0, 1, 3 and 1, 4, 3. The guard also keeps the
            // unsigned subtractions from wrapping.
            if (row >= 1 && column >= 1)
                m->indexBuffer()->insert(m->indexBuffer()->end(),
                                         {d - columns - 2, d - columns - 1, d - 1, d - columns - 1, d, d - 1});
        }
    }
    return m;
}

}  // namespace

std::shared_ptr<NEBMesh> NEBGeometryUtils::createMesh(double width, double height, unsigned columns, unsigned rows) {
    return grid(width, height, columns, rows, 1.0 / columns, 1.0 / rows);
}

// The last column's u is textureWidth / width: 50 over 100 with 2 columns gives steps of 0.25,
// ending at 0.5. A zero texture size puts every coordinate at 0.
std::shared_ptr<NEBMesh> NEBGeometryUtils::createAdvancedMesh(double width, double height, unsigned columns,
                                                              unsigned rows, double textureWidth,
                                                              double textureHeight) {
    return grid(width, height, columns, rows, textureWidth / width / columns, textureHeight / height / rows);
}

std::shared_ptr<NEBMesh> NEBGeometryUtils::createCube(double width, double height, double depth) {
    auto m = std::make_shared<NEBMesh>();
    double c = depth / 2;
    append(m->vertexBuffer(), {0, 0, c,  width, 0, c,  width, height, c,  0, height, c,
                               0, 0, -c, width, 0, -c, width, height, -c, 0, height, -c});
    append(m->uvBuffer(), {0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0});
    for (int i = 0; i < 4; ++i) append(m->normalsBuffer(), {0, 0, -1});
    for (int i = 0; i < 4; ++i) append(m->normalsBuffer(), {0, 0, 1});
    m->indexBuffer()->insert(m->indexBuffer()->end(), {0, 1, 3, 1, 2, 3});
    return m;
}

}  // namespace neb
