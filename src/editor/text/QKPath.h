#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "neb/core/NEBObject.h"

namespace aeris {
class Matrix;
class Sprite;
class DisplayObject;
}  // namespace aeris

namespace editor::text {

class QKCurve;
class QKPath;
class QKVectorTarget;
struct FontRecord;
struct GlyphRecord;

// One anchor of a path with its two handles, as offsets from the anchor.
struct PathPoint {
    std::string type;  // POINT_TYPE_...; any other text makes the step ending here do nothing
    aeris::Point position, prevC, nextC;
    bool selected = false;
    std::weak_ptr<QKPath> owner;
};
using PathPointPtr = std::shared_ptr<PathPoint>;

// An editable vector path: a cyclic list of points grouped into subpaths by their types,
// written as path-data text ("m|l|c,x,y,prevC.x,prevC.y,nextC.x,nextC.y;..."), turned
// into cubic segments and drawn (whole or a leading fraction of its steps).
class QKPath : public neb::NEBObject {
public:
    static constexpr const char* TRACK_TYPE_PATHPOINTS = "pathPoints";
    static constexpr const char* POINT_TYPE_MOVE = "move";
    static constexpr const char* POINT_TYPE_LINE = "line";
    static constexpr const char* POINT_TYPE_CLOSEMOVE = "closemove";

    static int curveTessel();
    static void setCurveTessel(int tessel);

    static PathPointPtr createLinePathPoint(const std::string& type, double x, double y,
                                            const std::shared_ptr<QKPath>& owner = nullptr);
    static void copyPathPoint(const PathPoint& from, PathPoint& to);
    static PathPointPtr clonePathPoint(const PathPoint& point);
    // The glyph scaled by size, its origin at the top-left of the line box; null for an
    // empty outline. position is not used.
    static std::shared_ptr<QKPath> createGlyphPath(const FontRecord& font, const GlyphRecord& glyph, double size,
                                                   const aeris::Point& position);

    std::vector<PathPointPtr>& pathPoints() { return iPathPoints; }
    void setPathPoints(std::vector<PathPointPtr> points) { iPathPoints = std::move(points); }

    std::string generatePathData() const;
    void setPointData(const std::string& data);
    std::shared_ptr<QKPath> clone();
    void copyTo(QKPath& target);
    PathPointPtr createPathPoint(const std::string& type, const aeris::Point& position,
                                 const std::optional<aeris::Point>& prevC = std::nullopt,
                                 const std::optional<aeris::Point>& nextC = std::nullopt);
    std::vector<QKCurve> createCurves(double tessel) const;
    void drawPath(QKVectorTarget& target, double part = 1.0) const;
    void drawMatrixPath(QKVectorTarget& target, const aeris::Matrix& matrix, double part = 1.0) const;
    void drawPathForSprite(aeris::Sprite& sprite, const aeris::DisplayObject& source) const;

    void readXML() override;
    void postCreate() override {}

private:
    template <typename Map>
    void walk(QKVectorTarget& target, double part, Map map) const;

    std::vector<PathPointPtr> iPathPoints;
};

}  // namespace editor::text
