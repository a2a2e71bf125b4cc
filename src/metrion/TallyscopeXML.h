#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "aeris/core/XML.h"

namespace aeris {
class URLLoader;
}

namespace metrion {

class Tallyscope;

// The tracker's remote configuration: an XML document fetched over HTTPS and turned into
// a tree of values ("config" holding the overrides), handed to the tracker's method named
// by `onDataReady`. The document may not move the collection host, the account or debug
// output: those entries are dropped before the tracker sees them.
class Tallyscope_XML {
public:
    explicit Tallyscope_XML(Tallyscope& s);
    ~Tallyscope_XML();
    Tallyscope_XML(const Tallyscope_XML&) = delete;
    Tallyscope_XML& operator=(const Tallyscope_XML&) = delete;

    std::string onDataReady;
    aeris::Value data = nullptr;
    bool loaded = true;

    const std::string& url() const { return _url; }
    // Normalises to "https://" and starts a download; an unset URL loads nothing.
    void setUrl(const std::string& url);
    void loadXML();
    // Handles a downloaded document (the loader's complete event).
    void onComplete(const std::string& text);
    static void handleNode(const aeris::XML& node, aeris::Value& parent);

private:
    Tallyscope& s;
    std::string _url;
    std::shared_ptr<aeris::URLLoader> loader;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace metrion
