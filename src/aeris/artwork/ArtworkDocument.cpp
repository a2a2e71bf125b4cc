/*
 * Turns an SVG text into a tree of clips, frames and pieces. Parsing first gathers the shared
 * resources and namespaces, then builds frames; a named group inside a frame becomes a nested
 * clip, built by the same code in recursion. Neighbouring unnamed elements are gathered into one
 * drawing, while a named element or a text becomes a piece with its own matrix. Each drawing is
 * written out again as a small SVG of its own, with copies of the resources and of the styling it
 * inherits. Input that cannot be read throws an ArgumentError naming the artwork; lesser oddities
 * become warnings.
 */
#include "aeris/artwork/ArtworkDocument.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>

#include "aeris/artwork/SvgDrawing.h"
#include "aeris/core/Errors.h"

namespace aeris {

namespace {

using Nodes = std::vector<pugi::xml_node>;

// Elements that only serve others (referenced by id, or styling): shared by all frames.
const std::set<std::string> kResources = {"defs",    "style",    "symbol", "linearGradient", "radialGradient",
                                          "pattern", "clipPath", "mask",   "filter",         "marker"};
// Elements that neither draw nor serve a drawing: they become no piece and give no warning when
// they stand outside the frame groups.
const std::set<std::string> kIgnored = {"title", "desc", "metadata"};

// Ids must be unique in a document, so the part after -- lets several frames hold a child of the
// same name: arm--1 and arm--2 are both arm. An id that starts with -- gives an empty name and
// counts as unnamed.
std::string nameOf(const std::string& id) {
    auto cut = id.find("--");
    return cut == std::string::npos ? id : id.substr(0, cut);
}

bool isDataAttribute(const std::string& n) { return n.rfind("data-", 0) == 0; }

// Numbers may be parted by blanks, commas or nothing but a sign: 10-5 gives 10 and -5. One
// unreadable token empties the whole result, so callers check the count.
std::vector<double> numbersIn(const std::string& text) {
    std::vector<double> out;
    const char* p = text.c_str();
    while (*p) {
        while (*p && (std::isspace(static_cast<unsigned char>(*p)) || *p == ',')) ++p;
        if (!*p) break;
        char* end = nullptr;
        double v = std::strtod(p, &end);
        if (end == p) return {};
        out.push_back(v);
        p = end;
    }
    return out;
}

// One finite number with an optional unit. Points become pixels, so 12pt gives 16, while 12px
// gives 12. No number at all gives nullopt.
std::optional<double> number(const std::string& text) {
    const char* p = text.c_str();
    char* end = nullptr;
    double v = std::strtod(p, &end);
    if (end == p || !std::isfinite(v)) return std::nullopt;
    std::string unit(end);
    while (!unit.empty() && std::isspace(static_cast<unsigned char>(unit.back()))) unit.pop_back();
    if (unit == "pt") v = v * 4 / 3;
    return v;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// A property from the style attribute, else from the attribute of that name.
std::optional<std::string> ownProperty(const pugi::xml_node& n, const std::string& name) {
    std::string style = n.attribute("style").value();
    std::istringstream decls(style);
    std::string decl;
    while (std::getline(decls, decl, ';')) {
        auto colon = decl.find(':');
        // Passes over pieces with no colon, such as the blank one left after a trailing semicolon.
        if (colon == std::string::npos) continue;
        if (trim(decl.substr(0, colon)) == name) return trim(decl.substr(colon + 1));
    }
    if (auto a = n.attribute(name.c_str())) return trim(a.value());
    return std::nullopt;
}

// Gives 0xRRGGBB, or nullopt for what it cannot read; the caller decides whether that is an error.
// Lowercasing first lets #FF8800 and Red match below.
std::optional<uint32_t> parseColor(std::string c) {
    c = trim(c);
    for (auto& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (!c.empty() && c[0] == '#') {
        std::string hex = c.substr(1);
        // The short form doubles each digit: #f80 becomes ff8800.
        if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
        if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
        return static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    }
    if (c.rfind("rgb(", 0) == 0 && c.back() == ')') {
        // Cuts off the four characters of rgb( and the closing parenthesis. Percentages make
        // numbersIn return nothing, so they are refused by the count.
        auto v = numbersIn(c.substr(4, c.size() - 5));
        if (v.size() != 3) return std::nullopt;
        uint32_t out = 0;
        // Shifts in one byte per channel, red first: 255, 128, 0 gives 0xFF8000. Clamping keeps a
        // channel from spilling into the next.
        for (double x : v) out = (out << 8) | static_cast<uint32_t>(std::clamp(std::lround(x), 0L, 255L));
        return out;
    }
    static const std::pair<const char*, uint32_t> named[] = {
        {"black", 0x000000},   {"white", 0xFFFFFF}, {"red", 0xFF0000},    {"green", 0x008000},
        {"lime", 0x00FF00},    {"blue", 0x0000FF},  {"yellow", 0xFFFF00}, {"cyan", 0x00FFFF},
        {"magenta", 0xFF00FF}, {"gray", 0x808080},  {"grey", 0x808080},   {"silver", 0xC0C0C0},
        {"maroon", 0x800000},  {"navy", 0x000080},  {"orange", 0xFFA500}, {"purple", 0x800080},
    };
    for (const auto& [n, v] : named)
        if (c == n) return v;
    return std::nullopt;
}

// Drops leading blanks and turns each later run of them into one space, a trailing one included;
// text() trims that last one.
std::string collapseWhite(const std::string& s) {
    std::string out;
    bool space = false;
    for (char ch : s) {
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += ch;
    }
    if (space && !out.empty()) out += ' ';
    return out;
}

// The state of one parse. The resources and namespaces must be filled before the first frame is
// built, since drawing() copies them into its output; warnings gather along the way and end up in
// the document.
struct Builder {
    std::string id;
    std::vector<std::string> warnings;
    Nodes resources;
    std::vector<std::pair<std::string, std::string>> namespaces;

    // What surrounds the elements of one frame. The frame's transform is kept twice: as a matrix
    // for pieces that are placed, and as text for runs that are written out again. In a plain
    // nested group both stay at their defaults, because the group's transform is already in its
    // piece's matrix.
    struct Context {
        Nodes ancestors;  // presentation sources, outermost first
        Matrix frameTransform;
        std::string frameTransformText;
    };

    [[noreturn]] void fail(const std::string& why) const { throw ArgumentError("artwork \"" + id + "\": " + why); }

    Matrix transformOf(const pugi::xml_node& n) {
        std::string t = n.attribute("transform").value();
        // A missing or empty attribute means no transform and gives the identity; only text that
        // is present but unreadable fails.
        if (t.empty()) return Matrix();
        auto m = parseSvgTransform(t);
        if (!m) fail("unreadable transform \"" + t + "\" on <" + n.name() + ">");
        return *m;
    }

    void collectResources(const pugi::xml_node& n) {
        for (auto c : n.children()) {
            if (c.type() != pugi::node_element) continue;
            if (kResources.count(c.name())) {
                // Does not go down into a resource: its copy brings its children along, and
                // listing them as well would put them into each drawing twice.
                resources.push_back(c);
                continue;
            }
            collectResources(c);
        }
    }

    // Looks at everything below an unnamed element, because an author may expect an id in there to
    // be reachable as a child.
    void warnHiddenIds(const pugi::xml_node& n) {
        for (auto c : n.children()) {
            if (c.type() != pugi::node_element || kResources.count(c.name())) continue;
            if (auto a = c.attribute("id"))
                warnings.push_back("id \"" + std::string(a.value()) +
                                   "\" lies inside an unnamed group: it is drawn but is no child");
            warnHiddenIds(c);
        }
    }

    // With placed set, the piece's matrix carries the element's transform and the frame's, so
    // neither may appear in the written SVG. Without it the elements keep their own transforms and
    // the frame's is put around them.
    std::shared_ptr<const SvgDrawing> drawing(const Nodes& elements, const Context& ctx, bool placed) {
        pugi::xml_document d;
        auto svg = d.append_child("svg");
        svg.append_attribute("xmlns") = "http://www.w3.org/2000/svg";
        for (const auto& [k, v] : namespaces) svg.append_attribute(k.c_str()) = v.c_str();
        svg.append_attribute("width") = "1";
        svg.append_attribute("height") = "1";
        // The size is only nominal; visible overflow keeps shapes outside the 1 by 1 area from
        // being clipped.
        svg.append_attribute("overflow") = "visible";
        for (const auto& r : resources) svg.append_copy(r);
        pugi::xml_node parent = svg;
        if (!placed && !ctx.frameTransformText.empty()) {
            parent = parent.append_child("g");
            parent.append_attribute("transform") = ctx.frameTransformText.c_str();
        }
        // Rebuilds the chain of ancestors as nested groups, outermost first, so that an inherited
        // fill or stroke still applies to the lone elements.
        for (const auto& a : ctx.ancestors) {
            parent = parent.append_child("g");
            for (auto attr : a.attributes()) {
                std::string n = attr.name();
                // A group's transform is already accounted for by a piece's matrix or by the
                // frame's group above; copied here, it would apply twice.
                if (n == "id" || n == "transform" || isDataAttribute(n) || n.rfind("xmlns", 0) == 0) continue;
                // The root becomes a plain group here, so the attributes that size and place a
                // viewport are left behind.
                if (std::string(a.name()) == "svg" &&
                    (n == "width" || n == "height" || n == "viewBox" || n == "x" || n == "y" || n == "version" ||
                     n == "preserveAspectRatio" || n == "overflow"))
                    continue;
                parent.append_attribute(attr.name()) = attr.value();
            }
        }
        for (const auto& e : elements) {
            auto copy = parent.append_copy(e);
            if (placed) copy.remove_attribute("transform");
        }
        std::ostringstream out;
        d.save(out, "", pugi::format_raw | pugi::format_no_declaration);
        try {
            return std::make_shared<const SvgDrawing>(out.str());
        } catch (const ArgumentError& e) {
            // Rethrown with the artwork's id. As fail() does not return, no value is needed after
            // it.
            fail(e.what());
        }
    }

    // The nearest value wins: the element itself first, then its ancestors from the innermost
    // outwards, hence the reverse walk.
    std::optional<std::string> inherited(const pugi::xml_node& n, const Context& ctx, const std::string& name) {
        if (auto v = ownProperty(n, name)) return v;
        for (auto it = ctx.ancestors.rbegin(); it != ctx.ancestors.rend(); ++it)
            if (auto v = ownProperty(*it, name)) return v;
        return std::nullopt;
    }

    std::shared_ptr<const ArtworkText> text(const pugi::xml_node& n, const Context& ctx) {
        auto t = std::make_shared<ArtworkText>();
        if (auto f = inherited(n, ctx, "font-family")) {
            // Only the first family of the list is used. The generic names map to the device fonts
            // _sans, _serif and _typewriter.
            std::string first = trim(f->substr(0, f->find(',')));
            if (first.size() >= 2 && (first[0] == '\'' || first[0] == '"')) first = first.substr(1, first.size() - 2);
            if (first == "sans-serif")
                first = "_sans";
            else if (first == "serif")
                first = "_serif";
            else if (first == "monospace")
                first = "_typewriter";
            if (!first.empty()) t->font = first;
        }
        if (auto s = inherited(n, ctx, "font-size")) {
            // An absent font-size keeps the default of ArtworkText, whereas an unreadable or
            // non-positive one fails the document.
            auto v = number(*s);
            if (!v || *v <= 0) fail("unreadable font-size \"" + *s + "\"");
            t->size = *v;
        }
        if (auto c = inherited(n, ctx, "fill")) {
            auto v = parseColor(*c);
            if (!v) fail("unreadable fill \"" + *c + "\" on text");
            t->color = *v;
        }
        // Numeric weights are bold from 600 up. A word that is no number, such as normal, counts
        // as 400.
        if (auto w = inherited(n, ctx, "font-weight"))
            t->bold = *w == "bold" || *w == "bolder" || number(*w).value_or(400) >= 600;
        if (auto s = inherited(n, ctx, "font-style")) t->italic = *s == "italic" || *s == "oblique";
        if (auto a = inherited(n, ctx, "text-anchor")) t->anchor = *a;
        // Read from the text element alone, not from its ancestors. The two multiply, so 0.5 and
        // 0.5 scale alpha by 0.25; an unreadable value counts as 1.
        for (const char* o : {"opacity", "fill-opacity"})
            if (auto v = ownProperty(n, o)) t->alpha *= std::clamp(number(*v).value_or(1), 0.0, 1.0);

        // Lines: the text's own characters, and a tspan placed with x or dy starts a line.
        std::vector<std::string> lines(1);
        auto firstX = numbersIn(n.attribute("x").value());
        auto firstY = numbersIn(n.attribute("y").value());
        for (auto c : n.children()) {
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
                lines.back() += c.value();
            } else if (c.type() == pugi::node_element && std::string(c.name()) == "tspan") {
                bool placed = c.attribute("x") || c.attribute("dy");
                // A new line starts only when the current one has visible text, so indentation
                // before the first tspan makes no empty line. Two tspans A and B, both with an x,
                // give A, a newline, then B.
                if (placed && !trim(lines.back()).empty()) lines.emplace_back();
                // Without a position on the text element, the first tspan that has one supplies
                // it; x and y are settled separately.
                if (firstX.empty()) firstX = numbersIn(c.attribute("x").value());
                if (firstY.empty()) firstY = numbersIn(c.attribute("y").value());
                lines.back() += c.text().get();
                for (auto g : c.children())
                    if (g.type() == pugi::node_element) lines.back() += g.text().get();
            }
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i) t->text += "\n";
            // Blanks collapse once a line is complete, since the characters of one line may come
            // from several nodes.
            t->text += trim(collapseWhite(lines[i]));
        }
        t->x = firstX.empty() ? 0 : firstX[0];
        t->y = firstY.empty() ? 0 : firstY[0];
        if (auto w = n.attribute("data-width")) t->width = number(w.value());
        if (auto h = n.attribute("data-height")) t->height = number(h.value());
        t->input = std::string(n.attribute("data-type").value()) == "input";
        t->wordWrap = std::string(n.attribute("data-wrap").value()) == "true";
        return t;
    }

    std::optional<Rectangle> scale9(const pugi::xml_node& n) {
        auto a = n.attribute("data-scale9-grid");
        if (!a) return std::nullopt;
        auto v = numbersIn(a.value());
        // The count is tested before the values are indexed, and the negated comparisons refuse
        // NaN as well as zero and negative sizes.
        if (v.size() != 4 || !(v[2] > 0) || !(v[3] > 0))
            fail("data-scale9-grid needs x y width height, got \"" + std::string(a.value()) + "\"");
        return Rectangle(v[0], v[1], v[2], v[3]);
    }

    // Keeps the painting order. For rect, circle, a group named arm and a path, the pieces are one
    // drawing of rect and circle, then arm, then a drawing of the path.
    ArtworkFrame frame(const Nodes& content, const Context& ctx, std::string label) {
        ArtworkFrame f;
        f.label = std::move(label);
        Nodes run;
        std::set<std::string> names;
        // Closes the current run of unnamed elements as one piece. A run that draws nothing adds
        // no piece.
        auto flush = [&] {
            if (run.empty()) return;
            ArtworkPiece p;
            p.drawing = drawing(run, ctx, false);
            run.clear();
            if (!p.drawing->empty()) f.pieces.push_back(std::move(p));
        };
        for (const auto& e : content) {
            if (e.type() != pugi::node_element) continue;
            std::string tag = e.name();
            if (kResources.count(tag) || kIgnored.count(tag)) continue;
            std::string name = nameOf(e.attribute("id").value());
            // Text is a piece even without an id, since it is not written into a drawing; its name
            // is then empty.
            if (name.empty() && tag != "text") {
                warnHiddenIds(e);
                run.push_back(e);
                continue;
            }
            // Has to come before the new piece is added, or the shapes drawn earlier would end up
            // on top of it.
            flush();
            // Compared after the suffix is cut, so arm and arm--2 clash within one frame. Unnamed
            // texts are exempt.
            if (!name.empty() && !names.insert(name).second) fail("two children named \"" + name + "\" in one frame");
            ArtworkPiece p;
            p.name = name;
            // The first factor applies first: the element's own transform, then that of the frame.
            p.matrix = Matrix::multiply(transformOf(e), ctx.frameTransform);
            if (tag == "text") {
                p.kind = ArtworkPiece::Kind::Text;
                p.text = text(e, ctx);
            } else if (tag == "g" && e.attribute("data-clip")) {
                // Tested before the plain group, which would also match. Only the name is stored,
                // so a clip that does not exist goes unnoticed here; ArtworkChecker::checkFiles
                // reports it.
                p.kind = ArtworkPiece::Kind::Instance;
                p.instanceOf = e.attribute("data-clip").value();
                if (p.instanceOf.empty()) fail("empty data-clip on \"" + name + "\"");
            } else if (tag == "g") {
                p.kind = ArtworkPiece::Kind::Clip;
                p.clip = group(e, ctx);
            } else {
                p.kind = ArtworkPiece::Kind::Drawing;
                p.drawing = drawing({e}, ctx, true);
            }
            f.pieces.push_back(std::move(p));
        }
        // Shapes after the last named element are still waiting in the run.
        flush();
        return f;
    }

    // One frame per group, in document order. The group joins the ancestors for its styling, while
    // its transform goes into the context.
    std::vector<ArtworkFrame> frames(const Nodes& frameGroups, const Nodes& outer) {
        std::vector<ArtworkFrame> out;
        for (const auto& g : frameGroups) {
            Context ctx;
            ctx.ancestors = outer;
            ctx.ancestors.push_back(g);
            ctx.frameTransform = transformOf(g);
            ctx.frameTransformText = g.attribute("transform").value();
            Nodes content(g.children().begin(), g.children().end());
            out.push_back(frame(content, ctx, g.attribute("data-label").value()));
        }
        return out;
    }

    // With data-frames, each direct child group is a frame and other children are not used;
    // without it, the children form a single frame. The group's own transform is left to the
    // caller, which has it in the piece's matrix.
    std::shared_ptr<const ArtworkClipData> group(const pugi::xml_node& g, const Context& outer) {
        auto data = std::make_shared<ArtworkClipData>();
        data->scale9Grid = scale9(g);
        Nodes ancestors = outer.ancestors;
        if (g.attribute("data-frames")) {
            ancestors.push_back(g);
            Nodes groups;
            for (auto c : g.children())
                if (c.type() == pugi::node_element && std::string(c.name()) == "g") groups.push_back(c);
            data->frames = frames(groups, ancestors);
        } else {
            Context ctx;
            ctx.ancestors = ancestors;
            ctx.ancestors.push_back(g);
            Nodes content(g.children().begin(), g.children().end());
            data->frames.push_back(frame(content, ctx, ""));
        }
        // A data-frames group without child groups still gets one empty frame, so each clip has at
        // least one.
        if (data->frames.empty()) data->frames.emplace_back();
        return data;
    }
};

}  // namespace

ArtworkDocument::ArtworkDocument(std::string id, std::shared_ptr<const ArtworkClipData> clip,
                                 std::vector<std::string> warnings)
    : id_(std::move(id)), clip_(std::move(clip)), warnings_(std::move(warnings)) {}

std::shared_ptr<const ArtworkDocument> ArtworkDocument::parse(const std::string& id, const std::string& svg) {
    Builder b;
    b.id = id;
    pugi::xml_document doc;
    auto result = doc.load_buffer(svg.data(), svg.size(), pugi::parse_default);
    if (!result) b.fail(std::string(result.description()) + " at byte " + std::to_string(result.offset));
    auto root = doc.document_element();
    // An empty root name, from a document without elements, is refused here as well.
    if (std::string(root.name()) != "svg") b.fail("the document is not SVG");
    for (auto a : root.attributes()) {
        std::string n = a.name();
        // Prefixed namespaces only: drawing() writes the default one itself, and without the
        // others a copied attribute such as xlink:href would have an undeclared prefix.
        if (n.rfind("xmlns:", 0) == 0) b.namespaces.emplace_back(n, a.value());
    }
    b.collectResources(root);

    auto data = std::make_shared<ArtworkClipData>();
    data->scale9Grid = b.scale9(root);
    Nodes groups;
    bool outside = false;
    for (auto c : root.children()) {
        if (c.type() != pugi::node_element) continue;
        std::string tag = c.name();
        // A single top-level group is enough to make the document one of frames: each such group
        // is a frame, not a child, whatever its id. A rect beside two groups gives two frames and
        // a warning.
        if (tag == "g")
            groups.push_back(c);
        else if (!kResources.count(tag) && !kIgnored.count(tag))
            outside = true;
    }
    if (groups.empty()) {
        Builder::Context ctx;
        // The root counts as an ancestor, so a fill or font set on the svg element reaches the
        // drawings and texts.
        ctx.ancestors = {root};
        Nodes content(root.children().begin(), root.children().end());
        data->frames.push_back(b.frame(content, ctx, ""));
    } else {
        if (outside) b.warnings.push_back("drawing outside the frame groups is not shown");
        data->frames = b.frames(groups, {root});
    }
    return std::make_shared<const ArtworkDocument>(id, std::move(data), std::move(b.warnings));
}

std::shared_ptr<const ArtworkDocument> ArtworkDocument::load(const std::string& id, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ArgumentError("artwork \"" + id + "\": cannot read " + file.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return parse(id, bytes.str());
}

// Empty or blank text gives the identity; an unknown function, a wrong number of arguments or a
// missing parenthesis gives nullopt for the whole list. For translate(10) scale(2), x = 1 is first
// doubled and then moved, which gives 12.
std::optional<Matrix> parseSvgTransform(const std::string& text) {
    Matrix result;
    size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == ',')) ++i;
    };
    skip();
    while (i < text.size()) {
        size_t start = i;
        while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
        std::string name = text.substr(start, i - start);
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i >= text.size() || text[i] != '(') return std::nullopt;
        size_t close = text.find(')', i);
        if (close == std::string::npos) return std::nullopt;
        std::string inside = text.substr(i + 1, close - i - 1);
        auto v = numbersIn(inside);
        if (v.empty() && !trim(inside).empty()) return std::nullopt;
        i = close + 1;
        Matrix t;
        constexpr double rad = std::numbers::pi / 180;
        if (name == "matrix" && v.size() == 6) {
            t = Matrix(v[0], v[1], v[2], v[3], v[4], v[5]);
        } else if (name == "translate" && (v.size() == 1 || v.size() == 2)) {
            // A missing second value means 0 here, but in scale it repeats the first: scale(2)
            // doubles both axes.
            t = Matrix(1, 0, 0, 1, v[0], v.size() == 2 ? v[1] : 0);
        } else if (name == "scale" && (v.size() == 1 || v.size() == 2)) {
            t = Matrix(v[0], 0, 0, v.size() == 2 ? v[1] : v[0], 0, 0);
        } else if (name == "rotate" && (v.size() == 1 || v.size() == 3)) {
            // Angles are in degrees; rotate(90) takes the point (1, 0) to (0, 1).
            double a = v[0] * rad, cs = std::cos(a), sn = std::sin(a);
            t = Matrix(cs, sn, -sn, cs, 0, 0);
            if (v.size() == 3) {
                // About (cx, cy): translate there, rotate, translate back.
                Matrix back(1, 0, 0, 1, -v[1], -v[2]);
                t = Matrix::multiply(Matrix::multiply(back, t), Matrix(1, 0, 0, 1, v[1], v[2]));
            }
        } else if (name == "skewX" && v.size() == 1) {
            t = Matrix(1, 0, std::tan(v[0] * rad), 1, 0, 0);
        } else if (name == "skewY" && v.size() == 1) {
            t = Matrix(1, std::tan(v[0] * rad), 0, 1, 0, 0);
        } else {
            return std::nullopt;
        }
        // "A B" applies B first.
        result = Matrix::multiply(t, result);
        skip();
    }
    return result;
}

}  // namespace aeris
