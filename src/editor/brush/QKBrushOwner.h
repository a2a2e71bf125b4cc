#pragma once

#include <cstdint>
#include <memory>

namespace editor::brush {

class QKBrush;

// What the brush panels reach of a tool or processor that owns a brush: the brush, the
// pressure flags it supports and uses, and the two notices of a final change.
class QKBrushOwner {
public:
    virtual ~QKBrushOwner() = default;
    // Never null for an owner the panels are opened for.
    virtual std::shared_ptr<QKBrush> getBrush() = 0;
    virtual std::uint32_t possiblePressureFlags() = 0;
    virtual std::uint32_t getPressureFlags() = 0;
    virtual void setPressureFlags(std::uint32_t flags) = 0;
    // A panel's change is final: cursor, icon and preview follow the brush.
    virtual void brushChanged() = 0;
    // Persist the owner's settings (for a tool, QKTool::settingsChanged).
    virtual void settingsChanged() = 0;
};

}  // namespace editor::brush

namespace editor::brush {

// A panel that edits an owner's brush (the brush settings panels): the owner hands itself
// over when the panel opens and takes itself back when it closes.
class QKBrushOwnerPanel {
public:
    virtual ~QKBrushOwnerPanel() = default;
    virtual void set_owner(const std::shared_ptr<QKBrushOwner>& owner) = 0;
};

}  // namespace editor::brush
