#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/text/GObjectPtr.h"

typedef struct _PangoContext PangoContext;

namespace aeris {

class Font;

// The fonts text fields lay out with: one Pango context over fontconfig, shared by every
// field, with layout independent of the target's scale (no hinting, fractional glyph
// positions), so a measured width is the drawn width at any zoom.
//
// Registered font files join the process's fontconfig configuration; the library keeps
// which names they were registered under. Main thread only.
class FontLibrary {
public:
    static FontLibrary& instance();

    PangoContext* context() const { return context_.get(); }
    // Changes whenever registrations change what a font name resolves to; cached
    // layouts compare against it.
    uint64_t generation() const { return generation_; }

    void add(const std::shared_ptr<Font>& font);
    const std::vector<std::shared_ptr<Font>>& registered() const { return registered_; }
    bool isRegisteredFile(const std::string& path) const;

    // The family list (comma-separated, for a Pango font description) that a format's
    // font names resolve to. With `embedded`, a name registered with registerFont maps
    // to the family in its file; a name that is not registered still resolves among the
    // device fonts, so text never vanishes for want of a registration.
    std::string resolveFamilies(const std::string& fontNames, bool embedded, bool bold, bool italic) const;

    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

private:
    FontLibrary();
    ~FontLibrary();

    GObjectPtr<PangoContext> context_;
    uint64_t generation_ = 1;
    std::vector<std::shared_ptr<Font>> registered_;
};

}  // namespace aeris
