#pragma once

#include <memory>
#include <string>

namespace neb {

class NEBImage;
class NEBObject;

// What containers, modules and documents need of a window: its declared type and
// visibility, the search of its view tree by id, its deletion, and the document binding. The view core's NEBWindow implements
// it; containers hold their windows as framework objects and reach them through it.
class NEBWindowInterface {
public:
    virtual ~NEBWindowInterface() = default;

    // "normal", "dialog", ...
    virtual std::string get_type() const = 0;
    // Whether the window opens as soon as its module or document is ready.
    virtual bool get_initialVisible() const = 0;
    virtual bool get_visible() const = 0;
    // The first view of the window's tree (the window included) with the id, or null.
    virtual std::shared_ptr<NEBObject> findViewByID(const std::string& id) = 0;
    // Takes the window's display tree down.
    virtual void deleteView() = 0;

    // What documents do with their windows.
    // The document shown (held weakly), or null.
    virtual void set_document(const std::shared_ptr<NEBObject>& document) { (void)document; }
    virtual void setWindowTitle(const std::string& title) { (void)title; }
    virtual void set_windowImage(const std::shared_ptr<NEBImage>& image) { (void)image; }
    // Moves the window by the distances.
    virtual void moveWindowBy(double dx, double dy) {
        (void)dx;
        (void)dy;
    }
    // Closes the window through the workspace.
    virtual void windowClose() {}
};

}  // namespace neb
