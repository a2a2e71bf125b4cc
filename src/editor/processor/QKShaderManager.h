#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/processor/QKShaderRecord.h"
#include "neb/core/NEBMessageHandler.h"

namespace editor::processor {

// The shader library: parses every declared shader source once, answers look-ups by id
// and makes and takes down the GL filter of a shader on the extension's engine.
// A singleton built from XML ("shaderManager"); the last one built is `instance()`.
class QKShaderManager : public neb::NEBMessageHandler {
public:
    static constexpr const char* FILTER_TYPE_GLSL = "glsl";
    static constexpr const char* FILTER_TYPE_GSA = "gsa";
    static constexpr const char* PROP_TYPE_BOOLEAN = "bool";
    static constexpr const char* PROP_TYPE_NUMBER = "number";
    static constexpr const char* PROP_TYPE_ANGLE = "angle";
    static constexpr const char* PROP_TYPE_COLOR = "color";
    static constexpr const char* PROP_TYPE_COLORALPHA = "coloralpha";
    static constexpr const char* PROP_TYPE_INT = "int";
    static constexpr const char* PROP_TYPE_LAYER = "layer";
    static constexpr const char* PROP_TYPE_CHOICE = "choice";
    static constexpr const char* FILTER_VARTYPE_NOVARS = "novars";
    static constexpr const char* FILTER_VARTYPE_INTENSITY = "intensity";
    static constexpr const char* FILTER_VARTYPE_SINGLE = "single";
    static constexpr const char* FILTER_VARTYPE_CUSTOM = "custom";
    static constexpr const char* START_COMMENT = "/*$$$";
    static constexpr const char* END_COMMENT = "$$$*/";
    // The engine's side limit for filters and textures.
    static constexpr int kMaxFilterSide = 2048;
    // The largest blur radius of a percentage blur source.
    static constexpr double kMaxPercentBlur = 128;

    QKShaderManager() = default;

    static std::shared_ptr<QKShaderManager> instance() { return cInstance; }

    const std::vector<QKShaderRecordPtr>& shaders() const { return iShaderArray; }
    virtual QKShaderRecordPtr getShaderObjectForName(const std::string& name) const;
    // The program text of the shader, "" when there is none.
    virtual std::string getShaderSourceForName(const std::string& name) const;
    // Makes the engine's one filter for the shader, with its sampling and source textures.
    virtual bool createShaderFilter(const std::string& name, const std::shared_ptr<aeris::BitmapData>& bitmap,
                                    int margin = 0);
    virtual bool destroyShaderFilter(const std::string& name);
    // Parses every registered source into a record (run once, after they are built).
    virtual void parseShaders();

    // One shader file's text as a record; nullopt for a text that is not a shader file
    // (a marker missing). A header that is not one well-formed element raises the XML
    // reader's error.
    static std::optional<QKShaderRecordPtr> parseShaderText(const std::string& text);

    // The filter's size for a bitmap of `width` x `height`: big sides are cut to the
    // engine's limit less twice the margin.
    struct FilterSize {
        int width, height, textureWidth, textureHeight;
        bool big;
    };
    static FilterSize filterSizeFor(int width, int height, int margin);
    // The blur radius a "blur" source gets on a bitmap of that size, and the scale of
    // the source bitmap against it.
    static double blurRadiusFor(const QKShaderRecord& record, int width, int height, double* scale = nullptr);

    void readXML() override;
    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    static void resetForTesting() { cInstance.reset(); }

protected:
    void construct(const aeris::XML& xml) override;

    std::vector<QKShaderRecordPtr> iShaderArray;

private:
    static inline std::shared_ptr<QKShaderManager> cInstance;
};

}  // namespace editor::processor
