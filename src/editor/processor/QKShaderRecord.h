#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Object.h"

namespace aeris {
class BitmapData;
}

namespace editor::processor {

// One parameter of a shader (a `var` element of its header). Number fields that the
// header leaves unset for the parameter's type stay empty; a "bool" keeps 1 or 0.
struct QKShaderParam : aeris::Object {
    std::string varname;
    std::string label;
    std::string type;
    bool doesScale = false;
    bool snapToZero = false;
    double numFactor = 1;
    double numPrecision = 0;
    double stepSize = 0;
    std::optional<double> minValue;
    std::optional<double> maxValue;
    std::optional<double> defaultValue;
    // The live value the controls change and the processors send.
    std::optional<double> value;
    std::vector<std::string> choiceTitles;
};

// A register of a GPU-assembly shader and its values, kept as text.
struct QKShaderConstant {
    double offset = 0;
    std::vector<std::string> values;
};

// A parsed shader file. Shared by reference: a value set while one effect is open stays
// for the next use of the same shader.
struct QKShaderRecord {
    std::string fragmentSource;
    std::string shaderType = "glsl";
    std::string id;
    std::string label;
    std::string category;
    std::string samplingMode = "nearest";
    std::string minSamplingMode = "nearest";
    std::string varType = "novars";
    std::string source1 = "none";
    std::string source2 = "none";
    // Id of a shared program text the library joins before this one (header `prelude`):
    // the helpers many shipped effects share live once.
    std::string prelude;
    bool pixelLocal = true;
    double margin = 0;
    // Read only for a "noise" source 1.
    std::optional<double> noiseWidth, noiseHeight, noiseOctaves, noiseBaseX, noiseBaseY;
    // Read only for a "blur" source 1.
    std::optional<double> blurAmount, blurPercentAmount;
    // Between createShaderFilter and destroyShaderFilter only.
    std::shared_ptr<aeris::BitmapData> source1Object;
    std::shared_ptr<aeris::BitmapData> source2Object;
    std::vector<std::shared_ptr<QKShaderParam>> params;
    std::vector<QKShaderConstant> constants;
};

using QKShaderRecordPtr = std::shared_ptr<QKShaderRecord>;
using QKShaderParamPtr = std::shared_ptr<QKShaderParam>;

}  // namespace editor::processor
