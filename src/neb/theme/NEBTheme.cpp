/*
 * Builds the live theme objects and supplies the do-nothing drawing methods that concrete themes
 * override. createTheme either hands an XML element to the object tree builder or, when there is
 * none, constructs a default set by registry name. Constructing a NEBTheme first publishes it as
 * the shared instance; readXML then takes its two attributes and creates one object per child
 * element. defineClasses has to run before an element can name one of the neb:: classes bound
 * here.
 */
#include "neb/theme/NEBTheme.h"

#include <cctype>
#include <cstdint>

#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NullReference.h"
#include "neb/theme/NEBButtonTheme.h"
#include "neb/theme/NEBColorFieldTheme.h"
#include "neb/theme/NEBDecorTheme.h"
#include "neb/theme/NEBListControlTheme.h"
#include "neb/theme/NEBMenuButtonTheme.h"
#include "neb/theme/NEBMenuTheme.h"
#include "neb/theme/NEBPopupTheme.h"
#include "neb/theme/NEBScrollBarTheme.h"
#include "neb/theme/NEBSliderTheme.h"
#include "neb/theme/NEBSwitchBarTheme.h"
#include "neb/theme/NEBTextFieldTheme.h"
#include "neb/theme/NEBTimeBarTheme.h"
#include "neb/theme/NEBWindowTheme.h"

namespace neb {

namespace {

// Looks the class up in the registry and constructs it from an empty element, so there are no
// attributes or children to read and the defaults stand. An unbound name is an error here, unlike
// the optional families in createTheme, which are skipped.
std::shared_ptr<NEBObject> constructByElementName(const char* xmlName) {
    const NEBClass* cls = NEBClasses::classForName(xmlName);
    if (!cls) throwNullReference(std::string("class for ") + xmlName);
    return cls->construct(aeris::XML());
}

}  // namespace

NEBTheme::NEBTheme() = default;

void NEBTheme::construct(const aeris::XML& xml) {
    // The instance first, so objects built while the element is read already see it.
    cInstance = sharedAs<NEBTheme>();
    NEBMessageHandler::construct(xml);
}

void NEBTheme::readXML() {
    NEBMessageHandler::readXML();
    if (iXML.hasAttribute("darkTheme")) iIsDarkTheme = iXML.attribute("darkTheme") == "true";
    if (iXML.hasAttribute("hiliteColor")) iHiliteColor = parseHexColor(iXML.attribute("hiliteColor"));
    // Children are created in document order; where two belong to the same family, the later one
    // becomes the family's instance.
    for (const aeris::XML& child : iXML.elements()) NEBCoreUtils::createObjectFromXML(child);
}

void NEBTheme::drawViewFrame(const std::shared_ptr<NEBObject>&) {}

void NEBTheme::setStandardFont(aeris::TextField&, double, double) {}

std::int32_t NEBTheme::parseHexColor(const std::string& text) {
    std::size_t i = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
    std::uint32_t value = 0;
    // Stops at the first character that is no hex digit, so "0x1Fz" gives 1 * 16 + 15 = 31 and
    // "#7780CC" gives 0. The casts to unsigned char are needed because isxdigit and tolower are
    // undefined for negative char values.
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return static_cast<std::int32_t>(value);
}

void NEBTheme::createTheme(const aeris::XML& element) {
    if (!element.isNull()) {
        NEBCoreUtils::createObjectTree(element);
        return;
    }
    // The theme comes first, then the window theme; both names must be bound, or the lookup fails
    // before a later family is built.
    constructByElementName("themeDefault");
    constructByElementName("windowThemeDefault");
    // The other default families when their module has bound them.
    for (const char* family :
         {"buttonThemeDefault", "sliderThemeDefault", "scrollBarThemeDefault", "timeBarThemeDefault",
          "colorfieldThemeDefault", "textFieldThemeDefault", "decorThemeDefault", "decorViewThemeDefault"}) {
        if (const NEBClass* cls = NEBClasses::classForName(family)) cls->construct(aeris::XML());
    }
    NEBObject::create<NEBMenuTheme>();
}

void NEBTheme::defineClasses() {
    NEBClass::define<NEBTheme, NEBMessageHandler>("neb::NEBTheme");
    NEBClass::define<NEBWindowTheme, NEBMessageHandler>("neb::NEBWindowTheme");
    NEBClass::define<NEBMenuTheme, NEBMessageHandler>("neb::NEBMenuTheme");
    NEBClass::define<NEBButtonTheme, NEBMessageHandler>("neb::NEBButtonTheme");
    NEBClass::define<NEBSliderTheme, NEBMessageHandler>("neb::NEBSliderTheme");
    NEBClass::define<NEBTextFieldTheme, NEBMessageHandler>("neb::NEBTextFieldTheme");
    NEBClass::define<NEBScrollBarTheme, NEBMessageHandler>("neb::NEBScrollBarTheme");
    NEBClass::define<NEBTimeBarTheme, NEBMessageHandler>("neb::NEBTimeBarTheme");
    NEBClass::define<NEBColorFieldTheme, NEBMessageHandler>("neb::NEBColorFieldTheme");
    NEBClass::define<NEBListControlTheme, NEBMessageHandler>("neb::NEBListControlTheme");
    NEBClass::define<NEBDecorTheme, NEBMessageHandler>("neb::NEBDecorTheme");
    NEBClass::define<NEBPopupTheme, NEBMessageHandler>("neb::NEBPopupTheme");
    NEBClass::define<NEBSwitchBarTheme, NEBMessageHandler>("neb::NEBSwitchBarTheme");
    NEBClass::define<NEBMenuButtonTheme, NEBMessageHandler>("neb::NEBMenuButtonTheme");
}

}  // namespace neb
