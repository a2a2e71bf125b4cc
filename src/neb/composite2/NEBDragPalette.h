#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/view/NEBView.h"

namespace neb {

class NEBImage;
class NEBMenu;
class NEBControlMessage;

// The content of one tab of a palette container ("dragPalette"): its children are its
// content views; the tab shows its localised "title", its "image" and, with a menu, the
// section's menu box. A menu is the object named by "menu" or, without that attribute,
// a menu written among its children (taken out of the view tree). Every palette is in
// the class list `dragPalettes` from construction to deleteView, in order of
// construction; the saved palette layout finds palettes there by id. A palette with a
// title has an entry in the window menu that shows or hides it through its container.
// A palette draws no frame of its own: tabs and sections belong to the drag-palette theme.
class NEBDragPalette : public NEBView {
public:
    using PaletteList = std::vector<std::shared_ptr<NEBDragPalette>>;

    static const PaletteList& dragPalettes() { return cDragPalettes; }

    virtual const std::string& get_title() const { return iTitle; }
    virtual void set_title(const std::string& title) { iTitle = title; }
    virtual std::shared_ptr<NEBImage> get_image() const { return iImage; }
    virtual void set_image(const std::shared_ptr<NEBImage>& image) { iImage = image; }
    virtual std::shared_ptr<NEBMenu> get_menu() const { return iMenu; }
    virtual void set_menu(const std::shared_ptr<NEBMenu>& menu) { iMenu = menu; }

    // The window-menu command: a test message checks the item while the palette shows;
    // otherwise the palette's container closes (shown) or opens with it as current tab.
    // Outside a container it does nothing and answers true.
    virtual bool windowMenuMessage(const std::shared_ptr<NEBControlMessage>& message);
    virtual std::string getWindowMenuTitle() { return get_title(); }

    void readXML() override;
    void postCreate() override;
    void deleteView() override;
    void initGraphics() override {}
    void deleteGraphics() override {}
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;

    std::string className() const override { return "NEBDragPalette"; }

    static void resetClassState() { cDragPalettes.clear(); }

protected:
    void construct(const aeris::XML& xml) override;

    std::string iTitle;
    std::shared_ptr<NEBImage> iImage;
    std::string iImageID;
    std::shared_ptr<NEBMenu> iMenu;

    static inline PaletteList cDragPalettes;
};

}  // namespace neb
