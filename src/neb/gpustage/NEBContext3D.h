#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/Matrix3D.h"
#include "aeris/display/Rectangle.h"
#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class Context3D;
}

namespace neb {

class NEBMesh;
class NEBProgram3D;
class NEBTexture;

// Wraps one platform GPU context for the GPU scene: meshes are drawn with positions at
// attribute 0 ("float3"), texture coordinates at 1 ("float2") and normals at 2
// ("float3"); programs, textures and meshes make their platform objects on first use.
// Holds one full clip-space quad, and renders back and forth between two textures
// (ping-pong; the record lives in data()["pingPong"]).
//
// Every forwarding call needs the context handed over by init(); without it, and for a
// null mesh, render texture or missing ping-pong record, the null-reference error is
// raised. Platform errors reach the caller.
class NEBContext3D : public NEBMessageHandler {
public:
    static constexpr const char* SELECTOR_CONTEXT_LOST = "NEBContext3DContextLost";
    static constexpr const char* SELECTOR_CONTEXT_LOST_HANDLED = "NEBContext3DContextLostHandled";
    static constexpr const char* DRIVER_DISPOSED = "Disposed";
    static constexpr int ATTRIBUTE_UNIT_VERTICES = 0;
    static constexpr int ATTRIBUTE_UNIT_UV = 1;
    static constexpr int ATTRIBUTE_UNIT_NORMALS = 2;
    static constexpr int ATTRIBUTE_UNIT_MVP = 3;

    NEBContext3D();
    ~NEBContext3D() override;

    const std::shared_ptr<aeris::Context3D>& get_context() const { return iContext3D; }
    // The full quad's buffers belonged to the lost context: a new quad replaces it.
    void handleContextLost();
    void init(const std::shared_ptr<aeris::Context3D>& context);
    void drawFullNormalizedQuad();
    void drawUniformQuad();
    void drawMesh(const std::shared_ptr<NEBMesh>& mesh);
    void setBlendFactors(const std::string& sourceFactor, const std::string& destinationFactor);
    void useProgram(const std::shared_ptr<NEBProgram3D>& program);
    void relinquishProgram(const std::shared_ptr<NEBProgram3D>& program);
    // A null texture unbinds the sampler.
    void setTexture(const std::shared_ptr<NEBTexture>& texture, int sampler);
    void bindTexture(const std::shared_ptr<NEBTexture>& texture);
    void setConstantsFromVector(const std::string& type, int firstRegister, const std::vector<double>& values);
    void setConstantsFromMatrix(const std::string& type, int firstRegister, const aeris::Matrix3D& matrix,
                                bool transposed = false);
    // identity, then first, then second (first applied first) into vc0-vc3, untransposed.
    void setCombinedTransform(const aeris::Matrix3D& first, const aeris::Matrix3D& second);
    void configureBackBuffer(int width, int height, int antiAlias = 2, bool depthAndStencil = false,
                             bool bestResolution = false);
    void setRenderToTexture(const std::shared_ptr<NEBTexture>& texture, bool depthAndStencil = false, int antiAlias = 2,
                            int surfaceSelector = 0);
    void setScissorRectangle(const std::optional<aeris::Rectangle>& rectangle);
    void setEnableErrorChecking(bool on);
    void setCulling(const std::string& face);
    void setDepthTest(bool depthMask, const std::string& compareMode);
    void setRenderToBackBuffer();
    void clear(double red = 0, double green = 0, double blue = 0, double alpha = 0);
    void swapBuffers();
    void beginPingPong(unsigned width, unsigned height);
    // Returns the texture that holds the last result.
    std::shared_ptr<NEBTexture> doPingPong();
    std::shared_ptr<NEBTexture> endPingPong();

    const std::shared_ptr<NEBMesh>& fullNormalizedQuad() const { return ifullNormalizedQuad; }

private:
    aeris::Context3D& platform() const;

    std::shared_ptr<aeris::Context3D> iContext3D;
    aeris::Matrix3D iModelViewProjection;
    std::shared_ptr<NEBMesh> ifullNormalizedQuad;
};

}  // namespace neb
