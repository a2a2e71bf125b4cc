/*
 * Forwards drawing and state calls to one platform context, checking first that init() has
 * supplied it. Meshes, programs and textures are handed that context when they are used, so init()
 * itself builds nothing and can be called again with another context. The ping-pong calls share a
 * record in iData and must run in order: beginPingPong, then doPingPong between passes, then
 * endPingPong. Redirecting drawing into a texture also tells the canvases that their content may
 * have changed.
 */
#include "neb/gpustage/NEBContext3D.h"

#include "aeris/gpu/Context3D.h"
#include "neb/core/NullReference.h"
#include "neb/gpustage/NEBCanvas3D.h"
#include "neb/gpustage/NEBMesh.h"
#include "neb/gpustage/NEBShader3D.h"
#include "neb/gpustage/NEBTexture.h"

namespace neb {

NEBContext3D::NEBContext3D() : ifullNormalizedQuad(NEBGeometryUtils::createFullQuad()) {}

NEBContext3D::~NEBContext3D() = default;

// Raises the null-reference error until init() has been given a context. Methods here go through
// it before touching the platform, so none of them needs its own check.
aeris::Context3D& NEBContext3D::platform() const {
    if (!iContext3D) throwNullReference("iContext3D");
    return *iContext3D;
}

void NEBContext3D::handleContextLost() {
    // There may be no quad to replace; otherwise the old one is released before its pointer is
    // overwritten. The new quad gets its context in the next drawMesh().
    if (!ifullNormalizedQuad) return;
    ifullNormalizedQuad->release();
    ifullNormalizedQuad = NEBGeometryUtils::createFullQuad();
}

void NEBContext3D::init(const std::shared_ptr<aeris::Context3D>& context) { iContext3D = context; }

void NEBContext3D::drawFullNormalizedQuad() { drawMesh(ifullNormalizedQuad); }

void NEBContext3D::drawUniformQuad() {
    // The shared quad's buffers are in the context that last drew it. Drawn on another (one
    // made after that was lost, or for an application started again in this process, which
    // heard of no loss), they are gone: it is made again for this one.
    auto quad = NEBGeometryUtils::getNormalizedQuad();
    // A quad that has not been drawn yet has no context and is used as it is. Only one tied to a
    // different context is disposed of, and the second getNormalizedQuad() call then fetches its
    // replacement.
    if (quad->context3D() && quad->context3D() != iContext3D) {
        NEBGeometryUtils::disposeNormalizedQuad();
        quad = NEBGeometryUtils::getNormalizedQuad();
    }
    drawMesh(quad);
}

void NEBContext3D::drawMesh(const std::shared_ptr<NEBMesh>& mesh) {
    if (!mesh) throwNullReference("mesh");
    aeris::Context3D& c = platform();
    // The mesh must know the context before its buffers are asked for below, since they are made
    // on first use for that context.
    mesh->setContext3D(iContext3D);
    c.setVertexBufferAt(ATTRIBUTE_UNIT_VERTICES, mesh->vertexBuffer3D(), 0, "float3");
    c.setVertexBufferAt(ATTRIBUTE_UNIT_UV, mesh->uvBuffer3D(), 0, "float2");
    c.setVertexBufferAt(ATTRIBUTE_UNIT_NORMALS, mesh->normalsBuffer3D(), 0, "float3");
    try {
        c.drawTriangles(mesh->indexBuffer3D(), 0, -1);
    } catch (...) {
        // The three attribute units are cleared on failure as well as on success, so a later draw
        // does not inherit this mesh's buffers. The error then goes on to the caller.
        for (int i : {0, 1, 2}) c.setVertexBufferAt(i, nullptr);
        throw;
    }
    for (int i : {0, 1, 2}) c.setVertexBufferAt(i, nullptr);
}

void NEBContext3D::setBlendFactors(const std::string& sourceFactor, const std::string& destinationFactor) {
    platform().setBlendFactors(sourceFactor, destinationFactor);
}

void NEBContext3D::useProgram(const std::shared_ptr<NEBProgram3D>& program) {
    if (!program) throwNullReference("program");
    aeris::Context3D& c = platform();
    // The program gets this wrapper before it is asked for its platform program.
    // shared_from_this() requires the wrapper to be owned by a shared_ptr, so it cannot be a plain
    // local object.
    program->setContext(std::static_pointer_cast<NEBContext3D>(shared_from_this()));
    c.setProgram(program->getProgram(iContext3D));
}

void NEBContext3D::relinquishProgram(const std::shared_ptr<NEBProgram3D>& program) {
    if (!program) throwNullReference("program");
    program->relinquish();
    platform().setProgram(nullptr);
}

void NEBContext3D::setTexture(const std::shared_ptr<NEBTexture>& texture, int sampler) {
    // The context is fetched before the texture is looked at, so a missing context raises an error
    // even when the call only unbinds a sampler.
    aeris::Context3D& c = platform();
    c.setTextureAt(sampler, texture ? texture->getTexture(iContext3D) : nullptr);
}

void NEBContext3D::bindTexture(const std::shared_ptr<NEBTexture>& texture) {
    if (!texture) throwNullReference("texture");
    texture->init(iContext3D);
}

void NEBContext3D::setConstantsFromVector(const std::string& type, int firstRegister,
                                          const std::vector<double>& values) {
    platform().setProgramConstantsFromVector(type, firstRegister, values, -1);
}

void NEBContext3D::setConstantsFromMatrix(const std::string& type, int firstRegister, const aeris::Matrix3D& matrix,
                                          bool transposed) {
    platform().setProgramConstantsFromMatrix(type, firstRegister, matrix, transposed);
}

void NEBContext3D::setCombinedTransform(const aeris::Matrix3D& first, const aeris::Matrix3D& second) {
    aeris::Context3D& c = platform();
    // The member matrix is a work area rebuilt from identity on each call; nothing carries over
    // from the previous transform.
    iModelViewProjection.identity();
    iModelViewProjection.append(first);
    iModelViewProjection.append(second);
    c.setProgramConstantsFromMatrix("vertex", 0, iModelViewProjection, false);
}

void NEBContext3D::configureBackBuffer(int width, int height, int antiAlias, bool depthAndStencil,
                                       bool bestResolution) {
    platform().configureBackBuffer(width, height, antiAlias, depthAndStencil, bestResolution);
}

void NEBContext3D::setRenderToTexture(const std::shared_ptr<NEBTexture>& texture, bool depthAndStencil, int antiAlias,
                                      int surfaceSelector) {
    if (!texture) throwNullReference("texture");
    aeris::Context3D& c = platform();
    c.setRenderToTexture(texture->getTexture(iContext3D), depthAndStencil, antiAlias, surfaceSelector);
    // The texture's pixels are about to change, so what it remembered about opaque content no
    // longer holds. Canvases skip frames when nothing changed and cannot see this write, so all of
    // them are marked.
    texture->forgetOpaqueContent();
    NEBCanvas3D::markEveryCanvasChanged();
}

void NEBContext3D::setScissorRectangle(const std::optional<aeris::Rectangle>& rectangle) {
    platform().setScissorRectangle(rectangle);
}

void NEBContext3D::setEnableErrorChecking(bool on) { platform().setEnableErrorChecking(on); }

void NEBContext3D::setCulling(const std::string& face) { platform().setCulling(face); }

void NEBContext3D::setDepthTest(bool depthMask, const std::string& compareMode) {
    platform().setDepthTest(depthMask, compareMode);
}

void NEBContext3D::setRenderToBackBuffer() { platform().setRenderToBackBuffer(); }

void NEBContext3D::clear(double red, double green, double blue, double alpha) {
    platform().clear(red, green, blue, alpha, 1.0, 0, 0xFFFFFFFF);
}

void NEBContext3D::swapBuffers() { platform().present(); }

// Drawing starts in ping with the state at 0. The first doPingPong() sets state 1, targets pong
// and returns ping; the second sets state 2, targets ping and returns pong. An even state
// therefore means ping is the current target.
void NEBContext3D::beginPingPong(unsigned width, unsigned height) {
    auto ping = NEBTexture::createTextureFromSize(width, height);
    auto pong = NEBTexture::createTextureFromSize(width, height);
    ping->set_optimizedForRender(true);
    pong->set_optimizedForRender(true);
    Value record = Value::map();
    record.set("pingTexture", ping);
    record.set("pongTexture", pong);
    record.set("pingPongState", 0.0);
    iData.set("pingPong", record);
    setRenderToTexture(ping, false, 2, 0);
}

namespace {

struct PingPong {
    std::shared_ptr<NEBTexture> ping, pong;
    int state;
};

PingPong pingPongOf(Value& data) {
    const Value& record = data.get("pingPong");
    // Without a preceding beginPingPong() there is no map under this key, and the error is raised
    // here rather than at a later texture access.
    if (!record.isMap()) throwNullReference("pingPong");
    return {record.get("pingTexture").asObject<NEBTexture>(), record.get("pongTexture").asObject<NEBTexture>(),
            int(record.get("pingPongState").asNumber())};
}

}  // namespace

std::shared_ptr<NEBTexture> NEBContext3D::doPingPong() {
    PingPong p = pingPongOf(iData);
    // The count is raised first, so its parity describes the new target. The texture returned is
    // the other one, which was drawn into until now and can be sampled while the new one is
    // filled.
    int state = p.state + 1;
    Value record = iData.get("pingPong");
    record.set("pingPongState", double(state));
    if (state % 2 == 1) {
        setRenderToTexture(p.pong, false, 2, 0);
        return p.ping;
    }
    setRenderToTexture(p.ping, false, 2, 0);
    return p.pong;
}

std::shared_ptr<NEBTexture> NEBContext3D::endPingPong() {
    PingPong p = pingPongOf(iData);
    bool odd = p.state % 2 == 1;
    // The result is the current target, which got the last pass: at state 1 pong is returned and
    // ping released. With no doPingPong() at all the state is 0 and ping is returned. The result
    // itself is not released here.
    std::shared_ptr<NEBTexture> result = odd ? p.pong : p.ping;
    (odd ? p.ping : p.pong)->release();
    setRenderToBackBuffer();
    return result;
}

}  // namespace neb
