#pragma once

#include <memory>

typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoTabArray PangoTabArray;
typedef struct _PangoLayoutIter PangoLayoutIter;
typedef struct _PangoAttrList PangoAttrList;

namespace aeris {

// Owners of Pango's plain (non-GObject) handles; layouts, contexts and font maps are
// GObjects and take GObjectPtr. The release calls are out of line so that this header
// does not pull in the Pango headers.
struct PangoRelease {
    void operator()(PangoFontDescription* description) const;
    void operator()(PangoTabArray* tabs) const;
    void operator()(PangoLayoutIter* iter) const;
    void operator()(PangoAttrList* attributes) const;
};

using PangoFontDescriptionPtr = std::unique_ptr<PangoFontDescription, PangoRelease>;
using PangoTabArrayPtr = std::unique_ptr<PangoTabArray, PangoRelease>;
using PangoLayoutIterPtr = std::unique_ptr<PangoLayoutIter, PangoRelease>;
using PangoAttrListPtr = std::unique_ptr<PangoAttrList, PangoRelease>;

}  // namespace aeris
