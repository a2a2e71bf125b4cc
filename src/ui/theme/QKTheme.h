#pragma once

#include <memory>
#include <string>

#include "neb/theme/default/NEBDefaultTheme.h"

namespace aeris {
class MovieClip;
class TextField;
}  // namespace aeris

namespace ui {

// The application's theme object: its fonts, sizes and alphas, and the pool of artwork
// clips that controls take and give back instead of making new ones.
class QKTheme : public neb::NEBDefaultTheme {
public:
    // The running theme as the application's; the null-reference error when the running
    // theme is not one.
    static std::shared_ptr<QKTheme> instance();

    // setStandardFont, then the field's default format in bold.
    virtual void setStandardBoldFont(aeris::TextField& textField, double size, double alpha = -1);
    std::string className() const override { return "QKTheme"; }

    // The clip pool, by artwork resource id: the clip released last under the id comes
    // back first; without one, a new clip of the resource (the null-reference error when
    // no image resource has the id). The caller takes a clip off the display list before
    // releasing it.
    static bool hasClip(const std::string& id);
    static std::shared_ptr<aeris::MovieClip> loadClip(const std::string& id);
    static void releaseClip(const std::shared_ptr<aeris::MovieClip>& clip, const std::string& id);
    // Empties the pool, as a new run starts.
    static void resetPoolForTesting();
};

}  // namespace ui
