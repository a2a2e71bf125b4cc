/*
 * Turns glyph elements of an SVG font into glyph records whose outlines are scaled to the em, with
 * font units divided by units per em and y flipped to point down. parseGlyph reads the advance and
 * character code, then hands the path text to processFontPathData, which runs a fresh
 * PathDataReader over it. The reader cuts the text into letters and numbers one character at a
 * time, gathers numbers until the current command has enough, then runs that command. Curves are
 * stored both as a cubic and as quadratic pieces in qArray.
 */
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "aeris/core/Utf16.h"
#include "aeris/core/XML.h"
#include "aeris/core/XMLList.h"
#include "editor/text/QKFontUtils.h"

namespace editor::text {

namespace {

// SEPARATOR is the catch-all for ASCII: spaces, commas, control characters and also '+', so "10+5"
// reads as 10 and 5.
enum class CharClass { SEPARATOR, MINUS, POINT, DIGIT, LETTER, NONE };

CharClass classOf(unsigned char ch) {
    if (ch >= 127) return CharClass::NONE;
    if (ch == '-') return CharClass::MINUS;
    if (ch == '.') return CharClass::POINT;
    if (ch >= '0' && ch <= '9') return CharClass::DIGIT;
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) return CharClass::LETTER;
    return CharClass::SEPARATOR;
}

// The numbers each command letter takes; -1 for a letter outside the table.
int countOf(char letter) {
    // Setting bit 0x20 folds ASCII capitals to lower case, so 'M' and 'm' share an entry; relative
    // or absolute is decided later, in run().
    switch (letter | 0x20) {
        case 'm': case 'l': case 't': return 2;
        case 'c': return 6;
        case 'z': return 0;
        case 'h': case 'v': return 1;
        case 'q': case 's': return 4;
        case 'a': return 7;
        default: return -1;
    }
}

// A leading decimal number: sign, digits, one point; NaN when there is none.
double leadingPathNumber(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    double value = 0;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i++] - '0');
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        double scale = 0.1;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value += (text[i++] - '0') * scale;
            scale /= 10;
            digits = true;
        }
    }
    // "12.5" adds 5 * 0.1 to 12, and reading stops at the first character that does not fit. A
    // lone "-" has no digits and gives NaN, not 0.
    if (!digits) return std::numeric_limits<double>::quiet_NaN();
    return negative ? -value : value;
}

// Reads SVG path data written for glyph outlines into commands.
class PathDataReader {
public:
    // The glyph is held by reference and must outlive the reader.
    PathDataReader(GlyphRecord& glyph, double upm) : glyph_(glyph), upm_(upm) {}

    // Meant for one call per reader: the glyph's old path is cleared here, but the current point,
    // command and extremes are set only when the reader is made.
    void read(std::string_view text) {
        glyph_.pathData.clear();
        glyph_.ascent = glyph_.descant = 0;
        CharClass previous = CharClass::SEPARATOR;
        // A token ends only when the next character shows that it is over, so previous, the class
        // of the last character that counted, tells whether the waiting token is a letter or a
        // number.
        auto step = [&](char ch) {
            const CharClass cls = classOf(static_cast<unsigned char>(ch));
            switch (cls) {
                case CharClass::SEPARATOR:
                    if (token_.empty() || previous == CharClass::SEPARATOR) pointSeen_ = false;
                    else endToken(previous);
                    break;
                case CharClass::LETTER:
                    if (!token_.empty()) endToken(previous);
                    token_ = ch;
                    break;
                case CharClass::DIGIT:
                    if (previous == CharClass::LETTER) {
                        endToken(previous);
                        token_ = ch;
                    } else {
                        token_ += ch;
                    }
                    break;
                case CharClass::MINUS:
                    // A minus starts a new number without any separator: "10-5" is 10 and -5.
                    if (!token_.empty()) endToken(previous);
                    token_ = "-";
                    break;
                case CharClass::POINT:
                    if (previous == CharClass::LETTER) {
                        endToken(previous);
                        token_ = ".";
                        pointSeen_ = true;
                    } else if (pointSeen_) {
                        // A second point also starts a new number: "1.5.5" is 1.5 and .5. Ending
                        // the first number clears pointSeen_, so it has to be set again for the
                        // new one.
                        if (!token_.empty()) endToken(previous);
                        token_ = ".";
                        pointSeen_ = true;
                    } else {
                        token_ += '.';
                        pointSeen_ = true;
                    }
                    break;
                case CharClass::NONE:
                    return;  // skipped; the class of the previous character stays
            }
            previous = cls;
        };
        for (char ch : text) step(ch);
        // A closing separator flushes the last token. Without it the 20 of "L10 20" would stay in
        // token_ and the line would never be drawn.
        step(' ');
        // Both extremes start at 0, the baseline. With 1000 units per em, y from -200 to 700 gives
        // ascent 0.7 and descant 0.2; a glyph wholly above the baseline has descant 0.
        glyph_.ascent = maxY_ / upm_;
        glyph_.descant = -minY_ / upm_;
    }

private:
    void endToken(CharClass previous) {
        std::string token = std::move(token_);
        // A moved-from string has unspecified content, and step() tests token_ for emptiness, so
        // it is cleared explicitly.
        token_.clear();
        if (previous == CharClass::LETTER) endLetter(token[0]);
        else endNumber(token);
    }

    void endLetter(char letter) {
        // A z takes no numbers, so it never reaches run() and adds nothing to pathData; it only
        // drops numbers still waiting.
        if ((letter | 0x20) == 'z') {
            count_numbers_ = 0;
            return;
        }
        const int count = countOf(letter);
        if (count < 0) return;
        command_ = letter;
        count_ = count;
    }

    void endNumber(std::string token) {
        if (!token.empty() && token[0] == '.') token.insert(token.begin(), '0');
        // The array holds seven numbers, as many as the longest command (a) takes; the bound keeps
        // a write from going past its end.
        if (count_numbers_ < numbers_.size()) numbers_[count_numbers_] = leadingPathNumber(token);
        ++count_numbers_;
        pointSeen_ = false;
        if (command_ != 0 && count_numbers_ >= static_cast<std::size_t>(count_)) {
            // The command runs before an m is changed to l, so the first pair is still stored as a
            // move.
            run();
            count_numbers_ = 0;
            // As in all SVG path data, the pairs after a move draw lines (M0 0 10 10 is a
            // move and a line, not two moves).
            if ((command_ | 0x20) == 'm') command_ = command_ == 'm' ? 'l' : 'L';
        } else if (count_numbers_ >= numbers_.size()) {
            count_numbers_ = 0;  // numbers with no command to take them
        }
    }

    // X and Y take font units with y up and return em units with y down: at 1000 units per em,
    // (500, 700) becomes (0.5, -0.7).
    double X(double v) const { return v / upm_; }
    double Y(double v) const { return -v / upm_; }
    // Takes font units, before scaling and flipping. Callers pass control points too, so the
    // ascent can lie above the drawn outline: a cubic with y values 0, 900, 900, 0 counts as 900
    // high although it peaks at 675.
    void extreme(double y) {
        if (y > maxY_) maxY_ = y;
        if (y < minY_) minY_ = y;
    }

    void appendCurve(PathCommand command) {
        convertCubicCurveToQ_(command);
        glyph_.pathData.push_back(std::move(command));
    }
    // The curve's start is the current point, so cx_ and cy_ must still hold the old position
    // here; the cases in run() move them only after appendCurve.
    void convertCubicCurveToQ_(PathCommand& command) {
        QKFontUtils::convertCubicCurveToQ(command, aeris::Point(X(cx_), Y(cy_)));
    }

    void run() {
        auto& n = numbers_;
        const bool relative = command_ >= 'a';
        if (relative) {
            // Relative numbers are made absolute in place, so the cases below handle one form
            // only. From (100, 50), "l10 -20" becomes (110, 30). Numbers alternate x and y, which
            // also suits the single x of h; v has a lone y, and of the seven numbers of a only the
            // last two are coordinates. All pairs of a curve count from its start, not from the
            // pair before.
            switch (command_) {
                case 'v': n[0] += cy_; break;
                case 'a': n[5] += cx_; n[6] += cy_; break;
                default:
                    for (int i = 0; i < count_; ++i) n[i] += (i % 2 == 0) ? cx_ : cy_;
            }
        }
        PathCommand command;
        switch (command_ | 0x20) {
            case 'm':
            case 'l':
                command.type = (command_ | 0x20) == 'm' ? PathCommand::PATHDATA_TYPE_CLOSEMOVE
                                                        : PathCommand::PATHDATA_TYPE_LINE;
                command.x = X(n[0]);
                command.y = Y(n[1]);
                glyph_.pathData.push_back(command);
                cx_ = n[0], cy_ = n[1];
                extreme(n[1]);
                break;
            case 'h':
                command.type = PathCommand::PATHDATA_TYPE_LINE;
                command.x = X(n[0]);
                command.y = Y(cy_);
                glyph_.pathData.push_back(command);
                cx_ = n[0];
                break;
            case 'v':
                command.type = PathCommand::PATHDATA_TYPE_LINE;
                command.x = X(cx_);
                command.y = Y(n[0]);
                glyph_.pathData.push_back(command);
                cy_ = n[0];
                extreme(n[0]);
                break;
            case 'c':
                command.type = PathCommand::PATHDATA_TYPE_CURVE;
                command.x1 = X(n[0]), command.y1 = Y(n[1]);
                command.x2 = X(n[2]), command.y2 = Y(n[3]);
                command.x3 = X(n[4]), command.y3 = Y(n[5]);
                appendCurve(std::move(command));
                cx_ = n[4], cy_ = n[5];
                lx_ = n[2], ly_ = n[3];
                extreme(n[1]), extreme(n[3]), extreme(n[5]);
                break;
            case 's': {
                // The first control point is the last one mirrored through the current point: with
                // the current point at (100, 0) and the last control at (80, 30), it is (120,
                // -30).
                const double rx = 2 * cx_ - lx_, ry = 2 * cy_ - ly_;
                command.type = PathCommand::PATHDATA_TYPE_CURVE;
                command.x1 = X(rx), command.y1 = Y(ry);
                command.x2 = X(n[0]), command.y2 = Y(n[1]);
                command.x3 = X(n[2]), command.y3 = Y(n[3]);
                appendCurve(std::move(command));
                lx_ = n[0], ly_ = n[1];
                cx_ = n[2], cy_ = n[3];
                extreme(n[1]), extreme(n[3]);
                break;
            }
            case 'q':
                // Unlike the cubic path, this passes raw font units; convertQCurveToCubic does the
                // scaling and flipping itself.
                glyph_.pathData.push_back(QKFontUtils::convertQCurveToCubic(cx_, cy_, n[0], n[1], n[2], n[3], upm_));
                cx_ = n[2], cy_ = n[3];
                lx_ = n[0], ly_ = n[1];
                extreme(n[1]), extreme(n[3]);
                break;
            case 't': {
                const double rx = 2 * cx_ - lx_, ry = 2 * cy_ - ly_;
                glyph_.pathData.push_back(QKFontUtils::convertQCurveToCubic(cx_, cy_, rx, ry, n[0], n[1], upm_));
                // The mirrored point becomes the last control point, so a run of t commands
                // mirrors each from the one before.
                lx_ = rx, ly_ = ry;
                cx_ = n[0], cy_ = n[1];
                extreme(ry), extreme(n[1]);
                break;
            }
            case 'a':
                cx_ = n[5], cy_ = n[6];
                break;
        }
    }

    GlyphRecord& glyph_;
    double upm_;
    std::string token_;
    bool pointSeen_ = false;
    char command_ = 0;
    int count_ = 0;
    std::array<double, 7> numbers_{};
    std::size_t count_numbers_ = 0;
    // The current point (cx_, cy_) and the last curve control point (lx_, ly_), in unscaled font
    // units with y up.
    double cx_ = 0, cy_ = 0, lx_ = 0, ly_ = 0;
    double maxY_ = 0, minY_ = 0;
};

}  // namespace

// Returns null for an element without an advance, so callers must check. An advance of 500 at 1000
// units per em is stored as 0.5. A glyph without "d", such as a space, is still returned, with no
// path read. unitsPerEm is a divisor throughout and must not be zero.
GlyphPtr QKFontUtils::parseGlyph(const aeris::XML& element, double unitsPerEm) {
    auto advance = element.attributeIfPresent("horiz-adv-x");
    if (!advance) return nullptr;
    auto glyph = std::make_shared<GlyphRecord>();
    glyph->horizAdvert = leadingPathNumber(*advance) / unitsPerEm;
    if (auto unicode = element.attributeIfPresent("unicode")) glyph->charCode = getCharCodeForUnicode(*unicode);
    if (auto d = element.attributeIfPresent("d")) processFontPathData(*glyph, *d, unitsPerEm);
    return glyph;
}

// Accepts a numeric reference, one of four named entities, or plain UTF-8 text. "&#x41;", "&#65;"
// and "A" all give 65; empty text gives 0. Of longer text only the start counts, so a ligature
// "fi" gives the code of f.
int QKFontUtils::getCharCodeForUnicode(std::string_view text) {
    if (text.size() >= 2 && text[0] == '&' && text[1] == '#') {
        // &#xHH; is hexadecimal, &#DD; decimal.
        const bool hex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
        std::size_t i = hex ? 3 : 2;
        long value = 0;
        const int base = hex ? 16 : 10;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            // Stops at the closing semicolon, or at anything else that is not a digit of the base;
            // "&#;" therefore gives 0.
            if (digit < 0) break;
            value = value * base + digit;
            // Checking after each digit also keeps value small enough that a long digit string
            // cannot overflow it.
            if (value > 0x10FFFF) return 0;  // no such character
        }
        return static_cast<int>(value);
    }
    std::string replaced(text);
    if (!replaced.empty() && replaced[0] == '&') {
        if (replaced == "&amp;") replaced = "&";
        else if (replaced == "&lt;") replaced = "<";
        else if (replaced == "&gt;") replaced = ">";
        else if (replaced == "&quot;") replaced = "\"";
    }
    if (replaced.empty()) return 0;
    // The first UTF-16 code unit of the (UTF-8) text.
    const unsigned char c0 = replaced[0];
    if (c0 < 0x80) return c0;
    std::u16string units = aeris::toUtf16(replaced);
    return units.empty() ? 0 : units[0];
}

// Each call needs its own reader, so that position, command and extremes start from zero for every
// glyph.
void QKFontUtils::processFontPathData(GlyphRecord& glyph, std::string_view pathText, double unitsPerEm) {
    PathDataReader(glyph, unitsPerEm).read(pathText);
}

// Approximates the cubic by four quadratics, stored as pairs of control point and end point. p0
// must be in the same scaled, flipped units as the command. The joins a1, middle and a3 lie on the
// cubic at a quarter, half and three quarters. For (0,0), (0,8), (8,8), (8,0), c1 is (0,3), middle
// (4,6), c2 (2.5,6) and a1 (1.25,4.5).
void QKFontUtils::convertCubicCurveToQ(PathCommand& c, const aeris::Point& p0) {
    using P = aeris::Point;
    const P p1(c.x1, c.y1), p2(c.x2, c.y2), p3(c.x3, c.y3);
    auto mid = [](const P& a, const P& b) { return P((a.x + b.x) / 2, (a.y + b.y) / 2); };
    auto toward = [](const P& from, const P& to, double f) {
        return P(from.x + f * (to.x - from.x), from.y + f * (to.y - from.y));
    };
    const P c1 = toward(p0, p1, 0.375);
    const P m01 = mid(p0, p1), m12 = mid(p1, p2), m23 = mid(p2, p3);
    const P mid1 = mid(m01, m12), mid2 = mid(m12, m23);
    const P middle = mid(mid1, mid2);
    const P c2 = toward(middle, mid1, 0.75);
    const P a1 = mid(c1, c2);
    const P c3 = toward(middle, mid2, 0.75);
    const P c4 = toward(p3, p2, 0.375);
    const P a3 = mid(c3, c4);
    c.qArray = {c1, a1, c2, middle, c3, a3, c4, p3};
}

// Raises the quadratic to a cubic of exactly the same shape by placing each control point two
// thirds of the way from an end to q. With x0 = 0, qx = 300, x = 600 and upm 1000, x1 is 0.2 and
// x2 is 0.4. qArray keeps the original curve as a single pair.
PathCommand QKFontUtils::convertQCurveToCubic(double x0, double y0, double qx, double qy, double x, double y,
                                              double upm) {
    PathCommand c;
    c.type = PathCommand::PATHDATA_TYPE_CURVE;
    c.x1 = (x0 + 2.0 / 3.0 * (qx - x0)) / upm;
    c.y1 = -(y0 + 2.0 / 3.0 * (qy - y0)) / upm;
    c.x2 = (x + 2.0 / 3.0 * (qx - x)) / upm;
    c.y2 = -(y + 2.0 / 3.0 * (qy - y)) / upm;
    c.x3 = x / upm;
    c.y3 = -y / upm;
    c.qArray = {aeris::Point(qx / upm, -qy / upm), aeris::Point(x / upm, -y / upm)};
    return c;
}

}  // namespace editor::text
