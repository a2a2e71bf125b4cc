/*
 * Resolves a shader name to GLSL text: the installed lookup is asked first, and a constant table
 * answers for what it leaves open. Both live in function-local statics, built on first use, so
 * static initialisers elsewhere can call in at any time. The texts use SHIFTCOMPS without defining
 * it; whoever compiles them has to supply that macro.
 */
#include "editor/processor/QKProcessorShaders.h"

#include <map>

namespace editor::processor {

namespace {

// Handed out by reference so that setLookup can assign to the same object that
// getShaderSourceForName reads. It starts as an empty std::function, which tests false.
// Assignments are not locked, so install the lookup before other threads ask for shaders.
QKProcessorShaders::Lookup& lookupSlot() {
    static QKProcessorShaders::Lookup lookup;
    return lookup;
}

// Luminance uses the black-and-white weights; saturation is (max - min) / max.
const std::map<std::string, std::string>& builtIns() {
    // Worked values: in aquireShader the straight colour (1, 0.5, 0) gives lum 0.299 + 0.2935 =
    // 0.5925 and sat 1. In autoFixShader minLum 0.2 and maxLum 0.7 give range 0.5, so a channel at
    // 0.45 becomes 0.5 before the exponent; the floor of 1/255 keeps a flat image from dividing by
    // zero.
    static const std::map<std::string, std::string> programs = {
        {"genericVertexShader",
         "attribute vec2 qk_attrib_position;\n"
         "attribute vec2 qk_attrib_texcoords;\n"
         "uniform mat4 qk_uniform_modelviewprojectionmatrix;\n"
         "varying vec2 v_texcoord;\n"
         "void main() {\n"
         "    gl_Position = qk_uniform_modelviewprojectionmatrix * vec4(qk_attrib_position, 0.0, 1.0);\n"
         "    v_texcoord = qk_attrib_texcoords;\n"
         "}\n"},
        {"aquireShader",
         "precision highp float;\n"
         "uniform sampler2D qk_uniform_texture0;\n"
         "varying vec2 v_texcoord;\n"
         "void main() {\n"
         "    vec4 c = texture2D(qk_uniform_texture0, v_texcoord);\n"
         "    SHIFTCOMPS(c)\n"
         "    vec3 rgb = c.a > 0.0 ? clamp(c.rgb / c.a, 0.0, 1.0) : vec3(0.0);\n"
         "    float lum = dot(rgb, vec3(0.299, 0.587, 0.114));\n"
         "    float hi = max(max(rgb.r, rgb.g), rgb.b);\n"
         "    float lo = min(min(rgb.r, rgb.g), rgb.b);\n"
         "    float sat = hi > 0.0 ? (hi - lo) / hi : 0.0;\n"
         "    vec4 o = vec4(lum, sat, 0.0, 1.0);\n"
         "    SHIFTCOMPS(o)\n"
         "    gl_FragColor = o;\n"
         "}\n"},
        // Stretches the occupied luminance range to 0..1, bends the mid-tones by centerLum
        // (an exponent: below 1 lightens), widens saturation by 1 / maxSat (at most twice),
        // and mixes with the original by amount.
        {"autoFixShader",
         "precision highp float;\n"
         "uniform sampler2D qk_uniform_texture0;\n"
         "uniform float minLum;\n"
         "uniform float maxLum;\n"
         "uniform float maxSat;\n"
         "uniform float centerLum;\n"
         "uniform float amount;\n"
         "varying vec2 v_texcoord;\n"
         "void main() {\n"
         "    vec4 c = texture2D(qk_uniform_texture0, v_texcoord);\n"
         "    SHIFTCOMPS(c)\n"
         "    vec3 rgb = c.a > 0.0 ? clamp(c.rgb / c.a, 0.0, 1.0) : vec3(0.0);\n"
         "    float range = max(maxLum - minLum, 1.0 / 255.0);\n"
         "    vec3 s = clamp((rgb - vec3(minLum)) / range, 0.0, 1.0);\n"
         "    s = pow(s, vec3(centerLum));\n"
         "    float l = dot(s, vec3(0.299, 0.587, 0.114));\n"
         "    float boost = min(1.0 / max(maxSat, 0.5), 2.0);\n"
         "    s = clamp(mix(vec3(l), s, boost), 0.0, 1.0);\n"
         "    vec3 outc = mix(rgb, s, clamp(amount, 0.0, 1.0));\n"
         "    vec4 o = vec4(outc * c.a, c.a);\n"
         "    SHIFTCOMPS(o)\n"
         "    gl_FragColor = o;\n"
         "}\n"},
    };
    return programs;
}

}  // namespace

// Replaces the previous lookup; an empty function brings back the built-ins alone.
void QKProcessorShaders::setLookup(Lookup lookup) { lookupSlot() = std::move(lookup); }

std::string QKProcessorShaders::getShaderSourceForName(const std::string& name) {
    // Calling an empty std::function would throw, hence the test. A lookup that returns nullopt or
    // an empty text falls through to the table, so it can override a built-in program but not hide
    // one.
    if (const auto& lookup = lookupSlot())
        if (auto text = lookup(name); text && !text->empty()) return *text;
    auto it = builtIns().find(name);
    return it == builtIns().end() ? std::string() : it->second;
}

}  // namespace editor::processor
