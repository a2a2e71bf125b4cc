#include "editor/app/QKCompositeProgram.h"

namespace editor::app {

const std::array<std::string, 9>& QKCompositeProgram::blendmodeCode() {
    static const std::array<std::string, 9> code = {
        "mov ft2, ft1\n",
        "min ft2, ft1, ft4\n",
        "mul ft2, ft1, ft4\n",
        "max ft2, ft1, ft4\n",
        "sub ft6, fc20.x, ft1\nsub ft7, fc20.x, ft4\nmul ft7, ft7, ft6\nsub ft2, fc20.x, ft7\n",
        "add ft2, ft1, ft4\nmin ft2, ft2, fc20.x\n",
        // Overlay multiplies where the backdrop is at most one half and screens above, as
        // the display list does (the backdrop is compared, not the layer).
        "sub ft6, fc20.x, ft1\nsub ft7, fc20.x, ft4\nmul ft7, ft7, ft6\nmul ft7, ft7, fc20.z\nsub ft7, fc20.x, ft7\n"
        "mul ft6, ft1, ft4\nmul ft6, ft6, fc20.z\nsge ft3, fc20.y, ft4\nmul ft6, ft6, ft3\nslt ft3, fc20.y, ft4\n"
        "mul ft7, ft7, ft3\nadd ft2, ft7, ft6\n",
        "sub ft2, ft4, ft1\nabs ft2, ft2\n",
        "sub ft2, ft4, ft1\nsat ft2, ft2\n",
    };
    return code;
}

int QKCompositeProgram::textureSide(int size) {
    int side = 1;
    while (size > side) side *= 2;
    return side;
}

namespace {

// reg.xyz /= reg.w, dividing by 1 where the alpha is 0 (0 >= w gives 1).
std::string straighten(const char* reg) {
    std::string r = reg;
    return "sub ft3.w, fc20.x, fc20.x\nsge ft3.w, ft3.w, " + r + ".w\nadd ft3.w, ft3.w, " + r + ".w\ndiv " + r +
           ".xyz, " + r + ".xyz, ft3.w\nsat " + r + ", " + r + "\n";
}

}  // namespace

std::string QKCompositeProgram::sampleBlock(int sampler, bool currentOpacity) {
    std::string out = "tex ft1, ft0, fs" + std::to_string(sampler) + " <2d,nearest,nomip>\n";
    // The opacity as the display list applies it: to whole bytes.
    if (currentOpacity)
        out += "mul ft1, ft1, fc20.w\nmul ft1, ft1, fc21.x\nadd ft1, ft1, fc20.y\nfrc ft3, ft1\nsub ft1, ft1, ft3\n"
               "mul ft1, ft1, fc21.y\n";
    return out + straighten("ft1");
}

void QKCompositeProgram::blendTexture(int sampler, int blendMode, bool current) {
    iFragment += sampleBlock(sampler, current);
    iFragment += "mov ft4, ft5\n" + straighten("ft4");
    iFragment += blendmodeCode()[static_cast<std::size_t>(blendMode >= 0 && blendMode < 9 ? blendMode : 0)];
    // s·(1 − da) + d·(1 − sa) + sa·da·B, alpha sa + da·(1 − sa); s and d premultiplied.
    iFragment +=
        "mul ft2.xyz, ft2.xyz, ft5.w\n"
        "mul ft2.xyz, ft2.xyz, ft1.w\n"
        "sub ft3.w, fc20.x, ft5.w\n"
        "mul ft3.xyz, ft1.xyz, ft1.w\n"
        "mul ft3.xyz, ft3.xyz, ft3.w\n"
        "add ft2.xyz, ft2.xyz, ft3.xyz\n"
        "sub ft3.w, fc20.x, ft1.w\n"
        "mul ft3.xyz, ft5.xyz, ft3.w\n"
        "add ft2.xyz, ft2.xyz, ft3.xyz\n"
        "mul ft3.w, ft5.w, ft3.w\n"
        "add ft2.w, ft1.w, ft3.w\n"
        // Kept in whole bytes as the display list keeps each step, so both round alike.
        "mul ft5, ft2, fc21.x\n"
        "add ft5, ft5, fc20.y\n"
        "frc ft3, ft5\n"
        "sub ft5, ft5, ft3\n"
        "mul ft5, ft5, fc21.y\n"
        "min ft5.xyz, ft5.xyz, ft5.w\n";
}

QKCompositeProgram QKCompositeProgram::plan(const std::vector<Layer>& layers, int current) {
    QKCompositeProgram p;
    const int count = static_cast<int>(layers.size());
    p.iFragment = "mov ft0, v0\nsub ft5, fc20.x, fc20.x\n";
    if (count == 0 || current < 0 || current >= count) {
        p.iFragment += "mov oc, ft5\n";
        return p;
    }
    if (current > 0) {
        Texture lower;
        for (int i = 0; i < current; ++i)
            if (layers[static_cast<std::size_t>(i)].visible) lower.layers.push_back(i);
        p.iTextures.push_back(lower);
        p.blendTexture(0, 0, false);
    }
    // The current layer is composited hidden or not, at its opacity.
    p.iCurrentSampler = static_cast<int>(p.iTextures.size());
    p.iTextures.push_back({{current}, layers[static_cast<std::size_t>(current)].blendMode, true});
    p.blendTexture(p.iCurrentSampler, p.iTextures.back().blendMode, true);

    Texture run;
    bool open = false;
    auto flush = [&] {
        int sampler = static_cast<int>(p.iTextures.size());
        p.iTextures.push_back(run);
        p.blendTexture(sampler, run.blendMode, false);
        run = Texture();
        open = false;
    };
    for (int i = current + 1; i < count; ++i) {
        const Layer& layer = layers[static_cast<std::size_t>(i)];
        if (!layer.visible) continue;
        const bool last = static_cast<int>(p.iTextures.size()) == MAX_TEXTURES - 1;
        if (open && !last && (layer.blendMode != 0 || run.blendMode != 0)) flush();
        if (!open) run.blendMode = layer.blendMode;
        run.layers.push_back(i);
        open = true;
    }
    if (open) flush();
    p.iFragment += "mov oc, ft5\n";
    return p;
}

std::string QKCompositeProgram::vertexSource() {
    return "m44 op, va0, vc0\nmov v0, va1\n";
}

}  // namespace editor::app
