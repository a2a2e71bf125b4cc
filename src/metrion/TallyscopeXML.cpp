#include "metrion/TallyscopeXML.h"

#include <algorithm>
#include <cctype>

#include "aeris/core/Event.h"
#include "aeris/core/XMLList.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"
#include "metrion/Tallyscope.h"

namespace metrion {

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool hasScheme(const std::string& text, const char* scheme) { return text.rfind(scheme, 0) == 0; }

// What a downloaded document may not change: where hits go, whose they are, and whether
// they are traced.
void dropProtected(aeris::Value& overrides) {
    if (!overrides.isMap()) return;
    for (const char* name : {"account", "trackingServer", "trackingServerSecure", "trackingServerBase", "dc",
                             "visitorNamespace", "debugTracking", "configURL", "ssl"}) {
        overrides.remove(name);
        overrides.remove(std::string("!") + name);
    }
    for (const std::string& key : overrides.keys()) {
        // A dotted key lands inside the object named before the dot.
        const std::size_t dot = key.find('.');
        if (dot != std::string::npos) {
            if (key.substr(0, dot) == "config") overrides.remove(key);
        }
    }
    aeris::Value nested = overrides.get("config");
    dropProtected(nested);
}

}  // namespace

Tallyscope_XML::Tallyscope_XML(Tallyscope& tracker) : s(tracker), loader(std::make_shared<aeris::URLLoader>()) {
    std::weak_ptr<bool> guard = alive;
    loader->addEventListener(aeris::Event::COMPLETE, [this, guard](const std::shared_ptr<aeris::Event>&) {
        if (guard.lock()) onComplete(loader->text());
    });
}

Tallyscope_XML::~Tallyscope_XML() {
    alive.reset();
    loader->close();
}

void Tallyscope_XML::setUrl(const std::string& url) {
    _url = url;
    if (!Tallyscope::isSet(aeris::Value(_url))) return;
    // Always secure: the document decides what the tracker sends.
    std::string copy = lowerCase(_url);
    if (hasScheme(copy, "http://")) {
        _url = _url.substr(7);
        copy = lowerCase(_url);
    }
    if (!hasScheme(copy, "https://")) _url = "https://" + _url;
    loadXML();
}

void Tallyscope_XML::loadXML() {
    loaded = false;
    loader->load(aeris::URLRequest(_url));
}

void Tallyscope_XML::onComplete(const std::string& text) {
    const aeris::XML::Settings saved = aeris::XML::settings();
    aeris::XML::Settings settings = saved;
    settings.ignoreWhitespace = settings.ignoreProcessingInstructions = settings.ignoreComments = true;
    aeris::XML::setSettings(settings);
    aeris::XML root;
    try {
        root = aeris::XML::parse(text);
    } catch (const std::exception&) {
        // A damaged document applies nothing and leaves the download unfinished.
        aeris::XML::setSettings(saved);
        return;
    }
    aeris::Value result = aeris::Value::map();
    if (root.isElement() && root.name() == "config") handleNode(root, result);
    aeris::XML::setSettings(saved);
    data = result;
    aeris::Value config = result.get("config");
    dropProtected(config);
    if (Tallyscope::isSet(aeris::Value(onDataReady))) s.callMethod(onDataReady, data);
    loaded = true;
}

void Tallyscope_XML::handleNode(const aeris::XML& node, aeris::Value& parent) {
    std::string name = node.name();
    if (name.empty() || !node.isElement()) return;
    const aeris::XMLList children = node.children();
    if (children.length() == 0) return;
    if (name == "item")
        for (const auto& attribute : node.attributes())
            if (attribute.name == "name") name = attribute.value;
    if (name.empty()) return;
    const aeris::XML first = children[0];
    if (first.isText()) {
        parent.set(name, first.toString());
        return;
    }
    aeris::Value object = aeris::Value::map();
    parent.set(name, object);
    for (std::size_t i = 0; i < children.length(); ++i) handleNode(children[i], object);
}

}  // namespace metrion
