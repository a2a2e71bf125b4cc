/*
 * Parses, edits, compares and prints XML trees that live in pugixml documents. A handle is a
 * shared pointer to one node that keeps the node's whole document alive, so handles into one tree
 * see the same edits. Parsing loads the markup under a memory budget, checks the tree, joins split
 * text and picks the single top node. Moving a node first notes the namespaces it takes from its
 * old ancestors, then declares on it those its new place lacks. Removed nodes are parked in the
 * document, not freed. Tree walks use loops, since depth may exceed the stack.
 */
#include "aeris/core/XML.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>

#include <pugixml.hpp>

#include "aeris/core/Errors.h"

namespace aeris {

namespace {

using pugi::xml_node;
using pugi::xml_node_struct;

// Nodes taken out of their parent are parked under this document-level element, so
// handles to them stay valid (pugixml frees removed nodes). The name is no XML name,
// so parsed markup can never produce it.
constexpr const char* kParking = "#detached";
constexpr const char* kXmlNamespaceURI = "http://www.w3.org/XML/1998/namespace";
constexpr const char* kXmlnsNamespaceURI = "http://www.w3.org/2000/xmlns/";

// Each field is atomic by itself. Nothing ties the five together, so a reader on another thread
// may see part of a setSettings call.
struct SettingsStore {
    std::atomic<bool> ignoreComments{true};
    std::atomic<bool> ignoreProcessingInstructions{true};
    std::atomic<bool> ignoreWhitespace{true};
    std::atomic<bool> prettyPrinting{true};
    std::atomic<int> prettyIndent{2};
};

// A function-local static is built on first use, so other static initializers may ask for the
// settings in any order.
SettingsStore& settingsStore() {
    static SettingsStore store;
    return store;
}

// The memory a bounded parse on this thread may still take; null outside one.
thread_local std::size_t* tParseBudget = nullptr;

// Serves pugixml's allocations. The budget counts bytes requested, not bytes in use: with 100
// left, a block of 60 that is freed again still leaves 40, and a request for 50 then fails.
void* budgetedAllocate(std::size_t size) {
    if (std::size_t* left = tParseBudget) {
        // The null makes pugixml stop with status_out_of_memory, which XML::parse turns into its
        // error about the limit.
        if (size > *left) return nullptr;
        *left -= size;
    }
    return std::malloc(size);
}

void budgetedFree(void* block) { std::free(block); }

// Installed before main runs, while there is one thread: the parser reads the functions
// unguarded. They allocate as its own would, so blocks taken before are freed alike.
[[maybe_unused]] const bool kBudgetInstalled =
    (pugi::set_memory_management_functions(budgetedAllocate, budgetedFree), true);

// Bounds the allocations of this thread while it lives. The thread's pointer refers to left_
// inside this object, hence no copies. The destructor sets the pointer to null and restores no
// earlier budget, so keep one at a time per thread.
class ParseBudget {
public:
    explicit ParseBudget(std::size_t bytes) : left_(bytes) { tParseBudget = &left_; }
    ~ParseBudget() { tParseBudget = nullptr; }
    ParseBudget(const ParseBudget&) = delete;
    ParseBudget& operator=(const ParseBudget&) = delete;

private:
    std::size_t left_;
};

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns a view into the caller's characters, which must outlive it. Just the four XML white
// space characters go; a no-break space, for one, stays.
std::string_view trimXmlSpace(std::string_view s) {
    while (!s.empty() && isXmlSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isXmlSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Bytes from 0x80 up pass without being decoded, which lets UTF-8 letters through. The parameter
// is unsigned because a plain char may be negative there and would fail the comparison.
bool isNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }

bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// A name without a colon. The empty string is refused before s[0] is read.
bool isNCName(std::string_view s) {
    if (s.empty() || !isNameStart(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return isNameChar(static_cast<unsigned char>(c)); });
}

// An XML name with at most one prefix ("local" or "prefix:local").
bool isQName(std::string_view s) {
    // Only the first colon splits the name. In "a:b:c" the second half is "b:c", which fails
    // because a colon is no name character; ":a" and "a:" fail on their empty half.
    std::size_t colon = s.find(':');
    if (colon == std::string_view::npos) return isNCName(s);
    return isNCName(s.substr(0, colon)) && isNCName(s.substr(colon + 1));
}

// Guards the names given to element(), setName() and setAttribute(). It also keeps callers from
// making an element with the parking name, since '#' cannot start a name.
void requireName(std::string_view name) {
    if (!isQName(name))
        throw TypeError("\"" + std::string(name) + "\" is not a valid XML name", errorIds::XML_INVALID_NAME);
}

// Plain text and CDATA count as one kind of node throughout, in comparisons as in nodeKind().
bool isTextNode(const xml_node& n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

// The element must sit directly under the document as well as bear the name.
bool isParking(const xml_node& n) {
    return n.type() == pugi::node_element && n.parent().type() == pugi::node_document &&
           std::strcmp(n.name(), kParking) == 0;
}

// The parent as the language sees it: none for top-level and parked nodes.
xml_node realParent(const xml_node& n) {
    // Hides the document and the parking element, so a node that was removed looks the same as one
    // that never had a parent.
    xml_node p = n.parent();
    if (!p || p.type() == pugi::node_document || isParking(p)) return xml_node();
    return p;
}

// Finds the parking element of the document that holds `any`, making it on the first removal. One
// per document is enough, and it has to be the same document, because pugixml moves nodes only
// within one.
xml_node parking(const xml_node& any) {
    xml_node doc = any.root();
    xml_node bin = doc.child(kParking);
    return bin ? bin : doc.append_child(kParking);
}

// The view points into the name passed in. A name without a colon gives the empty prefix, which
// stands for the default namespace.
std::string_view prefixOf(std::string_view qname) {
    std::size_t colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

// The counterpart of prefixOf: "p:a" gives "a", and "a" comes back whole.
std::string_view localOf(std::string_view qname) {
    std::size_t colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// Tells namespace declarations from ordinary attributes, as pugixml stores both alike. "xmlns" and
// "xmlns:p" are declarations, "xmlnsx" is not.
bool isDeclaration(std::string_view attributeName) {
    return attributeName == "xmlns" || attributeName.starts_with("xmlns:");
}

// The attribute that declares a prefix: "p" gives "xmlns:p", the empty prefix gives "xmlns".
std::string declarationName(std::string_view prefix) {
    return prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
}

// The URI bound to `prefix` at element `from` (or at the element holding `from`).
std::optional<std::string> resolve(xml_node from, std::string_view prefix) {
    // These two prefixes are bound by the namespace standard itself, so they are answered without
    // a declaration and even when `from` is null.
    if (prefix == "xml") return std::string(kXmlNamespaceURI);
    if (prefix == "xmlns") return std::string(kXmlnsNamespaceURI);
    std::string attr = declarationName(prefix);
    // Climbs from the inside out, so the nearest declaration wins. The walk ends at the document
    // or the parking element; a parked subtree therefore sees just what is declared within it.
    for (xml_node e = from; e && e.type() == pugi::node_element && !isParking(e); e = e.parent()) {
        // xmlns="" is found here too and returns an empty string, not nullopt. That stops the
        // climb, so an outer default namespace does not show through.
        if (pugi::xml_attribute a = e.attribute(attr.c_str())) return std::string(a.value());
    }
    return std::nullopt;
}

// An element in no namespace and one whose prefix is declared nowhere both give the empty string.
std::string namespaceOf(const xml_node& n) {
    if (n.type() != pugi::node_element) return {};
    return resolve(n, prefixOf(n.name())).value_or(std::string());
}

// Whether element `n` answers to a look-up by local name and namespace URI; "*" stands
// for any name, a missing URI for any namespace.
bool matches(const xml_node& n, std::string_view local, std::optional<std::string_view> uri) {
    // Prefixes play no part: with p bound to "u", <p:a> answers to local "a" and URI "u". An empty
    // URI is a real condition, met by elements in no namespace. The name is compared first because
    // namespaceOf has to climb the ancestors.
    if (n.type() != pugi::node_element) return false;
    if (local != "*" && localOf(n.name()) != local) return false;
    return !uri || *uri == "*" || namespaceOf(n) == *uri;
}

// A node counts as its own ancestor here. Callers use this before a move, which would otherwise
// put a node inside its own subtree.
bool isAncestorOrSelf(const xml_node& candidate, xml_node n) {
    for (; n; n = n.parent())
        if (n == candidate) return true;
    return false;
}

// Visits every node below `top` (not `top` itself) in document order, without recursion.
template <class Visit>
void forEachDescendant(const xml_node& top, Visit visit) {
    xml_node n = top.first_child();
    while (n) {
        // The visitor runs before the children of n are read, so it may add or remove children of
        // n; joinText depends on this. It must leave n itself in place, as the walk goes on from
        // there.
        visit(n);
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && n != top && !n.next_sibling()) n = n.parent();
        // Having climbed back to `top` ends the walk here, before the siblings of `top` could be
        // taken for part of its subtree.
        if (!n || n == top) break;
        n = n.next_sibling();
    }
}

// The namespace bindings that element `n`'s subtree takes from its ancestors, with the
// URI each prefix has there ("" for the default namespace when none is declared).
std::vector<XML::Namespace> outerBindings(const xml_node& n) {
    // Gathers the prefixes used in the subtree, then looks each up from the parent of `n`. Call it
    // before a move, while the old ancestors are still above `n`. A prefix declared further down
    // is noted as well, so the result may hold more than the subtree needs.
    std::vector<XML::Namespace> out;
    if (n.type() != pugi::node_element) return out;
    std::set<std::string, std::less<>> used;
    auto note = [&](const xml_node& e) {
        if (e.type() != pugi::node_element) return;
        // An element without a prefix notes the empty one, which stands for the default namespace.
        used.emplace(prefixOf(e.name()));
        for (pugi::xml_attribute a : e.attributes()) {
            std::string_view name = a.name();
            // An attribute without a prefix is in no namespace, whatever the default is, so just
            // the prefixed ones matter. Declarations are not uses.
            if (!isDeclaration(name) && name.find(':') != std::string_view::npos) used.emplace(prefixOf(name));
        }
    };
    note(n);
    forEachDescendant(n, note);
    xml_node outside = realParent(n);
    for (const std::string& prefix : used) {
        if (prefix == "xml" || prefix == "xmlns") continue;
        // What `n` declares itself travels with it. Leaving it out also means keepBindings cannot
        // add the same declaration twice.
        if (n.attribute(declarationName(prefix).c_str())) continue;
        // A top-level or parked node has no parent to inherit from, so nothing is bound outside
        // it.
        std::optional<std::string> uri = outside ? resolve(outside, prefix) : std::nullopt;
        // The empty prefix is reported even when unbound. Moving <a/> under <r xmlns="u"> would
        // otherwise draw it into "u"; the pair of empty strings makes keepBindings write xmlns=""
        // on it. Other prefixes that are unbound are left out.
        if (uri || prefix.empty()) out.push_back({prefix, uri.value_or(std::string())});
    }
    return out;
}

// After `n` moved, declares on it whatever binding now resolves differently.
void keepBindings(xml_node n, const std::vector<XML::Namespace>& bindings) {
    for (const XML::Namespace& ns : bindings) {
        std::string now = resolve(n, ns.prefix).value_or(std::string());
        // Nothing is written where the new place gives the same URI, so a move between siblings
        // adds no attributes. A prefix other than the empty one cannot be bound to an empty URI,
        // hence the second test.
        if (now == ns.uri || (!ns.prefix.empty() && ns.uri.empty())) continue;
        n.prepend_attribute(declarationName(ns.prefix).c_str()).set_value(ns.uri.data(), ns.uri.size());
    }
}

// Escaping '>' as well keeps "]]>" from appearing in plain text, where XML forbids it.
std::string escapeText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // A carriage return written as it is would come back as a line feed.
            case '\r': out += "&#xD;"; break;
            default: out += c;
        }
    }
    return out;
}

// Tab, line feed and carriage return are written as references because a reader turns the raw
// characters in an attribute into spaces. An apostrophe may stay, as startNode puts values in
// double quotes.
std::string escapeAttribute(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            case '\t': out += "&#x9;"; break;
            case '\n': out += "&#xA;"; break;
            case '\r': out += "&#xD;"; break;
            default: out += c;
        }
    }
    return out;
}

// Prints without recursion: a tree may be far deeper than the stack allows.
class Printer {
public:
    // Copies what it needs of the settings, so a later change does not reach a print under way. An
    // indent of -3 becomes 0, and one above the maximum becomes the maximum.
    explicit Printer(const XML::Settings& s)
        : pretty_(s.prettyPrinting), indent_(std::clamp(s.prettyIndent, 0, XML::kMaxIndent)) {}

    // Writes `top` and its subtree in document order. The `open` vector takes the place of the
    // call stack: an element is pushed after its start tag and popped when its end tag is written.
    // `extra` holds bindings inherited from outside and goes on the start tag of `top` alone.
    void print(const xml_node& top, const std::vector<XML::Namespace>& extra) {
        struct Open {
            xml_node element;
            int level;
            bool breakLines;
        };
        static const std::vector<XML::Namespace> kNone;
        std::vector<Open> open;
        xml_node n = top;
        int level = 0;
        for (;;) {
            if (startNode(n, level, n == top ? extra : kNone)) {
                xml_node first = n.first_child();
                // An element whose one child is text stays on a single line, as in <a>hi</a>. With
                // a second child, or a child that is no text, each child gets its own line.
                bool breakLines = pretty_ && (first.next_sibling() || !isTextNode(first));
                open.push_back({n, level, breakLines});
                // The level counts spaces, not depth. Its cap keeps a very deep tree from writing
                // ever longer indents. An inline text child gets level 0, so startNode puts no
                // spaces before it.
                level = breakLines ? std::min(level + indent_, XML::kMaxIndent) : 0;
                if (breakLines) out_ += '\n';
                n = first;
                continue;
            }
            // `n` is done: go on with its next sibling, closing the elements it ends.
            for (;;) {
                // With no element open, `top` itself is done. Returning here, before next_sibling
                // is asked, keeps the siblings of `top` out of the result.
                if (open.empty()) return;
                const Open& parent = open.back();
                if (xml_node next = n.next_sibling()) {
                    if (parent.breakLines) out_ += '\n';
                    n = next;
                    break;
                }
                if (parent.breakLines) {
                    out_ += '\n';
                    out_.append(static_cast<std::size_t>(parent.level), ' ');
                }
                out_ += "</";
                out_ += parent.element.name();
                out_ += '>';
                // The closed element becomes the node that is done, and the loop looks for its
                // sibling at its own level. Both values are read before pop_back, which ends the
                // life of `parent`.
                n = parent.element;
                level = parent.level;
                open.pop_back();
            }
        }
    }

    // A byte-order mark that opens the markup is taken for the encoding's when it is read
    // again: the one a text begins with is written as a reference, so that it stays.
    std::string take() {
        if (out_.starts_with("\xEF\xBB\xBF")) out_.replace(0, 3, "&#xFEFF;");
        // Hands the buffer over instead of copying it, so call this once, after print().
        return std::move(out_);
    }

private:
    // Prints a node that has no children whole, and of an element with children its
    // start tag; true in the second case.
    bool startNode(const xml_node& n, int level, const std::vector<XML::Namespace>& extra) {
        // Written for every kind of node, before its markup. For a text on the same line as its
        // element the level is 0 and nothing is added.
        if (pretty_) out_.append(static_cast<std::size_t>(level), ' ');
        switch (n.type()) {
            case pugi::node_pcdata:
                // Pretty printing puts white space of its own around text, so the text's own is
                // trimmed. Otherwise the value goes out as it is.
                out_ += escapeText(pretty_ ? trimXmlSpace(n.value()) : std::string_view(n.value()));
                return false;
            case pugi::node_cdata: {
                std::string_view v = n.value();
                out_ += "<![CDATA[";
                // A CDATA section cannot hold "]]>", so it is split between the brackets and the
                // '>'. The value "a]]>b" prints as <![CDATA[a]]]]><![CDATA[>b]]>: at is 1, the
                // first section takes "a]]" and ">b" opens the second. joinChildText makes one
                // node of them when it is read again.
                for (std::size_t at; (at = v.find("]]>")) != std::string_view::npos;) {
                    out_.append(v.substr(0, at + 2));
                    out_ += "]]><![CDATA[";
                    v.remove_prefix(at + 2);
                }
                out_.append(v);
                out_ += "]]>";
                return false;
            }
            case pugi::node_comment:
                out_ += "<!--";
                out_ += n.value();
                out_ += "-->";
                return false;
            case pugi::node_pi:
                out_ += "<?";
                out_ += n.name();
                out_ += ' ';
                out_ += n.value();
                out_ += "?>";
                return false;
            case pugi::node_element: break;
            default: return false;
        }
        out_ += '<';
        out_ += n.name();
        for (const XML::Namespace& ns : extra) {
            // An empty URI would only undo an outer default namespace, and the printed element has
            // nothing around it.
            if (ns.uri.empty()) continue;
            out_ += ' ';
            out_ += declarationName(ns.prefix);
            out_ += "=\"" + escapeAttribute(ns.uri) + '"';
        }
        for (pugi::xml_attribute a : n.attributes()) {
            out_ += ' ';
            out_ += a.name();
            out_ += "=\"" + escapeAttribute(a.value()) + '"';
        }
        // False tells print() that the element is complete and must not be pushed; there will be
        // no end tag.
        if (!n.first_child()) {
            out_ += "/>";
            return false;
        }
        out_ += '>';
        return true;
    }

    bool pretty_;
    int indent_;
    std::string out_;
};

unsigned parseOptions(const XML::Settings& s) {
    // Fragment mode accepts markup with top-level text or without any element, which lets
    // XML::parse judge the top-level nodes itself. Line ends become line feeds, and white space
    // characters in attributes become spaces. Document types and XML declarations are not asked
    // for, so they leave no nodes.
    unsigned o =
        pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute | pugi::parse_eol | pugi::parse_fragment;
    if (!s.ignoreComments) o |= pugi::parse_comments;
    if (!s.ignoreProcessingInstructions) o |= pugi::parse_pi;
    // Text is trimmed once its pieces are joined (joinText).
    if (!s.ignoreWhitespace) o |= pugi::parse_ws_pcdata;
    return o;
}

// What the markup should have held where it failed, for whoever mends the file by hand.
std::string expectation(pugi::xml_parse_status status) {
    switch (status) {
        case pugi::status_unrecognized_tag: return " (expected a tag name after <)";
        case pugi::status_bad_pi: return " (expected ?> to end the processing instruction)";
        case pugi::status_bad_comment: return " (expected --> to end the comment)";
        case pugi::status_bad_cdata: return " (expected ]]> to end the CDATA section)";
        case pugi::status_bad_doctype: return " (expected > to end the document type)";
        case pugi::status_bad_pcdata: return " (expected text or a tag)";
        case pugi::status_bad_start_element: return " (expected an attribute, /> or > in the start tag)";
        case pugi::status_bad_attribute: return " (expected = and a quoted value after the attribute's name)";
        case pugi::status_bad_end_element: return " (expected > to end the end tag)";
        case pugi::status_end_element_mismatch: return " (expected the end tag of the element still open)";
        default: return "";
    }
}

std::string describeFailure(const pugi::xml_parse_result& r, std::string_view markup) {
    // The offset is held within 0 and the size of the markup, so the substr below cannot throw.
    auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, r.offset));
    offset = std::min(offset, markup.size());
    std::string_view before = markup.substr(0, offset);
    std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    std::size_t lineStart = before.rfind('\n');
    std::size_t column = offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
    return "XML parser failure: " + std::string(r.description()) + " at line " + std::to_string(line) + ", column " +
           std::to_string(column) + expectation(r.status);
}

// Chooses its method by the number of attributes: up to 16 are compared in pairs, at most 120
// comparisons and no allocation; more are sorted, which avoids quadratic time on an element with
// thousands.
bool hasRepeatedAttribute(const xml_node& e) {
    pugi::xml_attribute first = e.first_attribute();
    if (!first || !first.next_attribute()) return false;
    std::size_t count = 0;
    // Counting stops at 17, as that already settles which method is used.
    for (pugi::xml_attribute a = first; a && count <= 16; a = a.next_attribute()) ++count;
    if (count <= 16) {
        for (pugi::xml_attribute a = first; a; a = a.next_attribute())
            for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute())
                if (std::strcmp(a.name(), b.name()) == 0) return true;
        return false;
    }
    // The views point at names inside the tree, which stays unchanged while they are in use.
    std::vector<std::string_view> names;
    for (pugi::xml_attribute a : e.attributes()) names.emplace_back(a.name());
    std::sort(names.begin(), names.end());
    // Sorting brings equal names together, so looking at neighbours finds any repeat.
    return std::adjacent_find(names.begin(), names.end()) != names.end();
}

// What the parser lets through but the markup rules forbid, and nesting that would
// exhaust the stack of whoever walks the tree.
void checkParsed(const xml_node& doc) {
    // Depth is 1 for the top-level nodes and grows by one for each step down, whatever the kind of
    // node: in <a>t</a> the text has depth 2.
    int depth = 0;
    xml_node n = doc.first_child();
    if (n) depth = 1;
    while (n) {
        if (n.type() == pugi::node_element && hasRepeatedAttribute(n))
            throw TypeError("XML parser failure: element <" + std::string(n.name()) + "> has an attribute twice",
                            errorIds::XML_MALFORMED);
        if (n.first_child()) {
            n = n.first_child();
            if (++depth > XML::kMaxDepth)
                throw TypeError(
                    "XML parser failure: elements nested deeper than " + std::to_string(XML::kMaxDepth) + " levels",
                    errorIds::XML_MALFORMED);
            continue;
        }
        // Each step up takes back one step down, so depth is right again when the walk goes on to
        // a sibling.
        while (n && n != doc && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (!n || n == doc) break;
        n = n.next_sibling();
    }
}

// Text split only by a comment or an instruction the parser dropped (or by the end of a
// CDATA section that held "]]>", which prints as two) is one text, as it will be when the
// tree is printed and read again; ignoring white space, it is trimmed once joined. Text
// left empty goes, as it would when read again.
void joinChildText(xml_node parent, bool trim) {
    // Goes through the direct children once, merging runs of the same type and dropping plain text
    // that is left empty. The step to the next child is made by hand because nodes vanish on the
    // way.
    for (xml_node c = parent.first_child(); c;) {
        if (!isTextNode(c)) {
            c = c.next_sibling();
            continue;
        }
        xml_node next = c.next_sibling();
        // Just equal types merge. Plain text next to a CDATA section stays a node of its own.
        if (next && next.type() == c.type()) {
            // The pieces are gathered in one string and stored once, not after each piece. The
            // following node is asked for again from c after every removal, since the removed one
            // is gone.
            std::string joined = c.value();
            for (; next && next.type() == c.type(); next = c.next_sibling()) {
                joined += next.value();
                parent.remove_child(next);
            }
            c.set_value(joined.data(), joined.size());
        }
        // CDATA is neither trimmed nor dropped when empty: its white space was written on purpose
        // to be kept.
        if (c.type() == pugi::node_pcdata) {
            // A character reference to NUL ends the text where it stands: nothing may be left.
            const std::string_view value = c.value(), trimmed = trim ? trimXmlSpace(value) : value;
            if (trimmed.empty()) {
                // Its neighbours may now be joined.
                xml_node before = c.previous_sibling();
                parent.remove_child(c);
                // Goes back one node if it is text. With trimming on, a CDATA "x", a text made of
                // &#x20; and a CDATA "y" lose the middle one, and returning to "x" lets it merge
                // with "y". An element before the gap has nothing to merge, so the walk goes on
                // with `next`.
                c = before && isTextNode(before) ? before : next;
                continue;
            }
            // The trimmed view lies inside the very value being replaced and has no terminating
            // zero of its own, so a copy is passed.
            if (trimmed.size() != value.size()) c.set_value(std::string(trimmed).c_str());
        }
        c = c.next_sibling();
    }
}

// The document's own children come first, as forEachDescendant does not visit its top. Removing
// children during the walk works because each node is visited before its first child is read.
void joinText(xml_node doc, bool trim) {
    joinChildText(doc, trim);
    forEachDescendant(doc, [trim](const xml_node& n) {
        if (n.type() == pugi::node_element) joinChildText(n, trim);
    });
}

// The namespace URIs of the elements of one side of a comparison, kept as the walk goes
// down and up, so no look-up climbs the whole tree.
class NamespaceScope {
public:
    // Declarations above the compared element are not on the stack; they are looked up from its
    // parent when needed.
    explicit NamespaceScope(const xml_node& top) : outside_(realParent(top)) {}

    // Enters element `e` (its declarations now hold); call leave() when its subtree is done.
    void enter(const xml_node& e) {
        // Remembers how long the list was before `e`. If two declarations hold and `e` adds one,
        // leave() cuts the list from three back to two. An element without declarations leaves a
        // mark as well, so calls to enter() and leave() must pair up.
        marks_.push_back(declared_.size());
        for (pugi::xml_attribute a : e.attributes()) {
            // "xmlns:" has six characters, so substr(6) turns "xmlns:p" into "p"; a plain "xmlns"
            // stands for the empty prefix.
            std::string_view name = a.name();
            if (isDeclaration(name))
                declared_.push_back({std::string(name == "xmlns" ? std::string_view() : name.substr(6)), a.value()});
        }
    }
    void leave() {
        declared_.resize(marks_.back());
        marks_.pop_back();
    }
    // The URI of the element entered last.
    std::string uriOf(const xml_node& e) const {
        // The list is searched from its end, where the innermost declarations are, so an inner one
        // hides an outer one of the same prefix. The two built-in prefixes skip the list and get
        // their fixed URI from resolve.
        std::string_view prefix = prefixOf(e.name());
        if (prefix != "xml" && prefix != "xmlns")
            for (auto it = declared_.rbegin(); it != declared_.rend(); ++it)
                if (it->prefix == prefix) return it->uri;
        // Reached when nothing entered so far declares the prefix. outside_ may be null, which
        // yields the empty string for ordinary prefixes.
        return resolve(outside_, prefix).value_or(std::string());
    }

private:
    // The parent of the compared element, or null when it is top-level or parked.
    xml_node outside_;
    // Declarations now in force, outermost first.
    std::vector<XML::Namespace> declared_;
    // The length of declared_ at each enter(), one entry per element still open.
    std::vector<std::size_t> marks_;
};

// Whether two nodes match apart from their children.
bool sameNode(const xml_node& a, const xml_node& b, const NamespaceScope& scopeA, const NamespaceScope& scopeB) {
    // Text and CDATA with the same characters are equal, so how a text was written does not
    // matter.
    if (isTextNode(a) || isTextNode(b)) return isTextNode(a) && isTextNode(b) && std::strcmp(a.value(), b.value()) == 0;
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case pugi::node_comment: return std::strcmp(a.value(), b.value()) == 0;
        case pugi::node_pi: return std::strcmp(a.name(), b.name()) == 0 && std::strcmp(a.value(), b.value()) == 0;
        case pugi::node_element: break;
        default: return false;
    }
    // Elements compare by local name and URI: <p:a> equals <q:a> when both prefixes are bound to
    // the same URI. Both elements must have been entered in their scopes, as their own
    // declarations may bind their own prefix.
    if (localOf(a.name()) != localOf(b.name()) || scopeA.uriOf(a) != scopeB.uriOf(b)) return false;
    // Attributes match in any order but by their written names, prefix included. Declarations are
    // passed over, because their effect already shows in the URIs.
    std::size_t countA = 0, countB = 0;
    for (pugi::xml_attribute attr : a.attributes()) {
        if (isDeclaration(attr.name())) continue;
        ++countA;
        pugi::xml_attribute other = b.attribute(attr.name());
        if (!other || std::strcmp(other.value(), attr.value()) != 0) return false;
    }
    for (pugi::xml_attribute attr : b.attributes())
        if (!isDeclaration(attr.name())) ++countB;
    // The first loop found each attribute of a in b. The counts catch what b has beyond that:
    // x="1" against x="1" y="2" gives 1 and 2, so the nodes differ.
    return countA == countB;
}

// Walks both trees in document order side by side, without recursion.
bool deepEqual(const xml_node& a, const xml_node& b) {
    // Both walks take the same steps, and the first difference ends them. The scopes are entered
    // and left together, so they stay level with the nodes being compared.
    NamespaceScope scopeA(a), scopeB(b);
    xml_node x = a, y = b;
    for (;;) {
        bool element = x.type() == pugi::node_element;
        if (element) {
            // Entered before the nodes are compared, as uriOf needs their own declarations. If y
            // is no element this just adds a mark, and sameNode then returns false.
            scopeA.enter(x);
            scopeB.enter(y);
        }
        if (!sameNode(x, y, scopeA, scopeB)) return false;
        if (element && (x.first_child() || y.first_child())) {
            // One has children and the other has none.
            if (!x.first_child() || !y.first_child()) return false;
            x = x.first_child();
            y = y.first_child();
            continue;
        }
        if (element) {
            scopeA.leave();
            scopeB.leave();
        }
        // x and y are done: go on with their next siblings, leaving the elements they end.
        for (;;) {
            // Back at the start, all below has matched. This comes before the siblings are read,
            // since those of a and b are not part of the comparison.
            if (x == a) return true;
            xml_node nextX = x.next_sibling(), nextY = y.next_sibling();
            if (nextX || nextY) {
                // One parent has more children than the other.
                if (!nextX || !nextY) return false;
                x = nextX;
                y = nextY;
                break;
            }
            x = x.parent();
            y = y.parent();
            // The last child is done, so the parents entered on the way down are left as well.
            scopeA.leave();
            scopeB.leave();
        }
    }
}

}  // namespace

// Private access shared by XML and XMLList.
struct XMLAccess {
    // An empty XML gives a null pugixml node, which answers queries with null nodes, empty strings
    // and no children. Many methods rely on that and have no test for empty handles.
    static xml_node node(const XML& x) { return xml_node(x.node_.get()); }
    // A handle to `n`, which lives in the same document as `owner`.
    static XML wrap(const XML& owner, const xml_node& n) {
        if (!n) return XML();
        // The aliasing constructor shares the reference count of owner's document while pointing
        // at n. The document, and n with it, lives until the last handle into it is gone. The
        // owner must belong to the same document, or the wrong one is kept alive.
        return XML(std::shared_ptr<xml_node_struct>(owner.node_, n.internal_object()));
    }
    // Makes the first handle to a new document, whose ownership passes into it.
    static XML adopt(std::shared_ptr<pugi::xml_document> doc, const xml_node& n) {
        return XML(std::shared_ptr<xml_node_struct>(std::move(doc), n.internal_object()));
    }
    static XMLList collect(const XML& owner, const xml_node& parent,
                           bool (*keep)(const xml_node&, std::string_view, std::optional<std::string_view>),
                           std::string_view local, std::optional<std::string_view> uri) {
        // Gathers handles to the direct children that pass `keep`, in document order; a null
        // parent gives an empty list. The list is a snapshot of which nodes there were, while the
        // handles show later edits to those nodes.
        std::vector<XML> out;
        if (parent)
            for (xml_node c = parent.first_child(); c; c = c.next_sibling())
                if (keep(c, local, uri)) out.push_back(wrap(owner, c));
        return XMLList(std::move(out));
    }

    enum class Where { Append, Prepend, Before, After };

    // Used by the editing methods to refuse text, comments, instructions and empty handles before
    // anything changes.
    static void requireElement(const xml_node& n, const char* operation) {
        if (n.type() != pugi::node_element)
            throw TypeError(std::string(operation) + " is only possible on an element", errorIds::XML_WRONG_NODE_KIND);
    }

    // The one way in for child nodes; the append, prepend and insert methods end here. `ref`
    // matters just for Before and After and is a null node otherwise.
    static void place(const XML& parentXML, const XML& childXML, Where where, const xml_node& ref) {
        xml_node parent = node(parentXML), child = node(childXML);
        requireElement(parent, "Adding a child");
        // An empty child adds nothing, and a node placed next to itself is already where it
        // belongs.
        if (!child || child == ref) return;
        bool sameDocument = parent.root() == child.root();
        // Without this check a node could end up below itself. Nodes of different documents cannot
        // be ancestors of each other, so the climb is needed in the same document alone.
        if (sameDocument && isAncestorOrSelf(child, parent))
            throw TypeError("A node cannot be added to itself or to one of its descendants",
                            errorIds::XML_ILLEGAL_INSERT);
        // Taken before the move, as afterwards the old ancestors can no longer be asked.
        std::vector<XML::Namespace> bindings = outerBindings(child);
        xml_node placed;
        if (sameDocument) {
            // Within one document the node itself moves, leaving its old parent or the parking
            // element, and existing handles follow it.
            switch (where) {
                case Where::Append: placed = parent.append_move(child); break;
                case Where::Prepend: placed = parent.prepend_move(child); break;
                case Where::Before: placed = parent.insert_move_before(child, ref); break;
                case Where::After: placed = parent.insert_move_after(child, ref); break;
            }
        } else {
            // A node cannot move between documents, so a copy goes in. The original stays in its
            // own tree, and the child handle the caller holds still refers to that original, not
            // to the copy.
            switch (where) {
                case Where::Append: placed = parent.append_copy(child); break;
                case Where::Prepend: placed = parent.prepend_copy(child); break;
                case Where::Before: placed = parent.insert_copy_before(child, ref); break;
                case Where::After: placed = parent.insert_copy_after(child, ref); break;
            }
        }
        // pugixml returns a null node when it refuses the place or the kind of node.
        if (!placed) throw TypeError("This node cannot be added here", errorIds::XML_ILLEGAL_INSERT);
        keepBindings(placed, bindings);
    }

    static void detach(const xml_node& n) {
        // A top-level or parked node has no parent to leave, so removing it again does nothing.
        if (!realParent(n)) return;
        std::vector<XML::Namespace> bindings = outerBindings(n);
        // Moving instead of removing keeps handles valid. If <p:a/> is taken out of <r
        // xmlns:p="u">, the parking element knows no p, so keepBindings declares xmlns:p="u" on it
        // and its name still means the same.
        xml_node parked = parking(n).append_move(n);
        keepBindings(parked, bindings);
    }
};

XML XML::parse(std::string_view markup) { return parse(markup, settings()); }

// SIZE_MAX stands for no limit.
XML XML::parse(std::string_view markup, const Settings& s) { return parse(markup, s, SIZE_MAX); }

// Loads, checks, joins text and then picks the node to return; any failure throws and frees the
// document. maxTreeBytes bounds what pugixml allocates while loading, not the work done
// afterwards.
XML XML::parse(std::string_view markup, const Settings& s, std::size_t maxTreeBytes) {
    // The mark is dropped before loading, so error columns on the first line do not count it.
    if (markup.starts_with("\xEF\xBB\xBF")) markup.remove_prefix(3);
    auto doc = std::make_shared<pugi::xml_document>();
    pugi::xml_parse_result result;
    {
        // The inner block ends the budget right after loading; later allocations on this thread
        // are not charged to it.
        ParseBudget budget(maxTreeBytes);
        // load_buffer works on a copy of its own, so the caller's markup need not outlive the
        // call.
        result = doc->load_buffer(markup.data(), markup.size(), parseOptions(s), pugi::encoding_utf8);
    }
    // Without a limit, running out of memory is real and is reported like other failures below.
    if (result.status == pugi::status_out_of_memory && maxTreeBytes != SIZE_MAX)
        throw TypeError(
            "XML parser failure: the markup would take more than " + std::to_string(maxTreeBytes) + " bytes of memory",
            errorIds::XML_MALFORMED);
    if (!result) throw TypeError(describeFailure(result, markup), errorIds::XML_MALFORMED);
    // Runs before the text is joined, so a tree with forbidden nesting or repeated attributes is
    // refused without further work on it.
    checkParsed(*doc);
    joinText(*doc, s.ignoreWhitespace);
    // The first element wins over a comment or instruction before it. With comments kept,
    // <!--c--><a/> gives the element a and a lone comment gives the comment, while two comments,
    // two elements or "x<a/>" throw.
    xml_node chosen;
    int elements = 0, texts = 0, others = 0;
    for (xml_node c : doc->children()) {
        // Blank text between top-level nodes is there when white space is kept; it neither counts
        // nor can be chosen.
        if (c.type() == pugi::node_pcdata && trimXmlSpace(c.value()).empty()) continue;
        if (c.type() == pugi::node_element) {
            if (elements++ == 0) chosen = c;
        } else if (isTextNode(c)) {
            ++texts;
            if (!elements && !chosen) chosen = c;
        } else {
            ++others;
            if (!elements && !chosen) chosen = c;
        }
    }
    // Comments and instructions around the one element are dropped, as in a document.
    if (elements > 1 || (elements == 1 && texts > 0) || (elements == 0 && texts + others > 1))
        throw TypeError("XML parser failure: the markup must hold a single top-level node", errorIds::XML_NOT_ONE_ROOT);
    // Blank markup gives an empty text node, so a successful parse does not return an empty
    // handle.
    if (!chosen) chosen = doc->append_child(pugi::node_pcdata);
    return XMLAccess::adopt(std::move(doc), chosen);
}

// Makes an element without children in a document of its own. The name is copied into a string
// because pugixml wants it null-terminated.
XML XML::element(std::string_view name) {
    requireName(name);
    auto doc = std::make_shared<pugi::xml_document>();
    xml_node n = doc->append_child(std::string(name).c_str());
    return XMLAccess::adopt(std::move(doc), n);
}

// Returns a copy. A parse or print works from the copy it took at its start, so a setting changed
// meanwhile has no effect on it.
XML::Settings XML::settings() {
    const SettingsStore& s = settingsStore();
    return Settings{s.ignoreComments, s.ignoreProcessingInstructions, s.ignoreWhitespace, s.prettyPrinting,
                    s.prettyIndent};
}

void XML::setSettings(const Settings& settings) {
    SettingsStore& s = settingsStore();
    s.ignoreComments = settings.ignoreComments;
    s.ignoreProcessingInstructions = settings.ignoreProcessingInstructions;
    s.ignoreWhitespace = settings.ignoreWhitespace;
    s.prettyPrinting = settings.prettyPrinting;
    s.prettyIndent = settings.prettyIndent;
}

void XML::setIgnoreComments(bool on) { settingsStore().ignoreComments = on; }
void XML::setIgnoreProcessingInstructions(bool on) { settingsStore().ignoreProcessingInstructions = on; }
void XML::setIgnoreWhitespace(bool on) { settingsStore().ignoreWhitespace = on; }
void XML::setPrettyPrinting(bool on) { settingsStore().prettyPrinting = on; }
// Stored as given; Printer brings it into range when it prints.
void XML::setPrettyIndent(int spaces) { settingsStore().prettyIndent = spaces; }

// An empty handle gives the empty string, which callers can use to recognise one.
std::string XML::nodeKind() const {
    switch (XMLAccess::node(*this).type()) {
        case pugi::node_element: return "element";
        case pugi::node_pcdata:
        case pugi::node_cdata: return "text";
        case pugi::node_comment: return "comment";
        case pugi::node_pi: return "processing-instruction";
        default: return {};
    }
}

bool XML::isElement() const { return XMLAccess::node(*this).type() == pugi::node_element; }
bool XML::isText() const { return isTextNode(XMLAccess::node(*this)); }

// Gives the expanded name, without the prefix: <p:a> with p bound to "u" is "u::a". In no
// namespace it is just "a", and text or comments have no name.
std::string XML::name() const {
    xml_node n = XMLAccess::node(*this);
    if (n.type() == pugi::node_pi) return n.name();
    if (n.type() != pugi::node_element) return {};
    std::string uri = namespaceOf(n);
    std::string local(localOf(n.name()));
    return uri.empty() ? local : uri + "::" + local;
}

// Unlike prefix() and namespaceURI(), this answers for processing instructions as well.
std::string XML::localName() const {
    xml_node n = XMLAccess::node(*this);
    if (n.type() != pugi::node_element && n.type() != pugi::node_pi) return {};
    return std::string(localOf(n.name()));
}

std::string XML::prefix() const {
    xml_node n = XMLAccess::node(*this);
    if (n.type() != pugi::node_element) return {};
    return std::string(prefixOf(n.name()));
}

std::string XML::namespaceURI() const { return namespaceOf(XMLAccess::node(*this)); }

std::optional<std::string> XML::namespaceForPrefix(std::string_view prefix) const {
    xml_node n = XMLAccess::node(*this);
    if (!n) return std::nullopt;
    // Text, comments and instructions have no declarations, so the search starts at the element
    // that holds them.
    if (n.type() != pugi::node_element) n = realParent(n);
    return resolve(n, prefix);
}

// Lists what this element itself declares, in the order of its attributes; inherited declarations
// are left to inScopeNamespaces.
std::vector<XML::Namespace> XML::namespaceDeclarations() const {
    std::vector<Namespace> out;
    xml_node n = XMLAccess::node(*this);
    if (n.type() != pugi::node_element) return out;
    for (pugi::xml_attribute a : n.attributes()) {
        std::string_view name = a.name();
        if (isDeclaration(name))
            out.push_back({std::string(name == "xmlns" ? std::string_view() : name.substr(6)), a.value()});
    }
    return out;
}

std::vector<XML::Namespace> XML::inScopeNamespaces() const {
    std::vector<Namespace> out;
    xml_node n = XMLAccess::node(*this);
    if (n && n.type() != pugi::node_element) n = realParent(n);
    // Goes from the inside out, so the list starts with the nearest declarations.
    for (; n && n.type() == pugi::node_element && !isParking(n); n = n.parent()) {
        for (Namespace& ns : XMLAccess::wrap(*this, n).namespaceDeclarations()) {
            // A prefix already listed was declared closer in and hides this one: p bound to "a"
            // inside and "b" outside is listed once, with "a". An inner xmlns="" hides an outer
            // default the same way, listed with an empty URI.
            bool known = std::any_of(out.begin(), out.end(), [&](const Namespace& o) { return o.prefix == ns.prefix; });
            if (!known) out.push_back(std::move(ns));
        }
    }
    return out;
}

void XML::addNamespace(std::string_view prefix, std::string_view uri) {
    xml_node n = XMLAccess::node(*this);
    XMLAccess::requireElement(n, "Declaring a namespace");
    // The empty prefix may take an empty URI, since xmlns="" is how a default namespace is
    // switched off. For other prefixes XML has no such form.
    if (!prefix.empty() && (!isNCName(prefix) || uri.empty()))
        throw TypeError("A namespace prefix needs a valid name and a URI", errorIds::XML_INVALID_NAME);
    std::string attr = declarationName(prefix);
    pugi::xml_attribute a = n.attribute(attr.c_str());
    // An existing declaration is overwritten instead. Elements below that use the prefix then
    // belong to the new URI.
    if (!a) a = n.prepend_attribute(attr.c_str());
    a.set_value(uri.data(), uri.size());
}

// The prefix in the name need not be declared. Until it is, the element counts as being in no
// namespace.
void XML::setName(std::string_view name) {
    xml_node n = XMLAccess::node(*this);
    if (n.type() != pugi::node_element && n.type() != pugi::node_pi)
        throw TypeError("Only elements and processing instructions have a name", errorIds::XML_WRONG_NODE_KIND);
    requireName(name);
    n.set_name(std::string(name).c_str());
}

// Keeps the prefix: "b" on <p:a> gives <p:b>. An instruction has no prefix, so its whole name is
// replaced.
void XML::setLocalName(std::string_view localName) {
    std::string p = prefix();
    setName(p.empty() ? std::string(localName) : p + ":" + std::string(localName));
}

bool XML::hasAttribute(std::string_view name) const { return attributeIfPresent(name).has_value(); }

// A missing attribute and an empty one both give an empty string; hasAttribute tells them apart.
std::string XML::attribute(std::string_view name) const { return attributeIfPresent(name).value_or(std::string()); }

// Looks the attribute up by its written name, prefix included, not by namespace. Declarations are
// reported as absent here, as they are left out of attributes().
std::optional<std::string> XML::attributeIfPresent(std::string_view name) const {
    xml_node n = XMLAccess::node(*this);
    if (n.type() != pugi::node_element || isDeclaration(name)) return std::nullopt;
    pugi::xml_attribute a = n.attribute(std::string(name).c_str());
    if (!a) return std::nullopt;
    return std::string(a.value());
}

std::vector<XML::Attribute> XML::attributes() const {
    std::vector<Attribute> out;
    xml_node n = XMLAccess::node(*this);
    if (n.type() != pugi::node_element) return out;
    for (pugi::xml_attribute a : n.attributes())
        if (!isDeclaration(a.name())) out.push_back({a.name(), a.value()});
    return out;
}

// An existing attribute keeps its place and takes the new value; a new one goes last.
void XML::setAttribute(std::string_view name, std::string_view value) {
    xml_node n = XMLAccess::node(*this);
    XMLAccess::requireElement(n, "Setting an attribute");
    requireName(name);
    std::string key(name);
    pugi::xml_attribute a = n.attribute(key.c_str());
    if (!a) a = n.append_attribute(key.c_str());
    a.set_value(value.data(), value.size());
}

// False means that nothing was removed, either because there was no such attribute or because this
// is no element.
bool XML::removeAttribute(std::string_view name) {
    xml_node n = XMLAccess::node(*this);
    if (n.type() != pugi::node_element) return false;
    return n.remove_attribute(std::string(name).c_str());
}

XMLList XML::children() const {
    return XMLAccess::collect(
        *this, XMLAccess::node(*this),
        [](const xml_node&, std::string_view, std::optional<std::string_view>) { return true; }, "*", std::nullopt);
}

XMLList XML::child(std::string_view name) const {
    // Here "*" means every child, text and comments included, whereas elements("*") gives elements
    // alone. Any other name looks for elements in no namespace.
    if (name == "*") return children();
    return elements(name, "");
}

XMLList XML::child(std::string_view localName, std::string_view namespaceURI) const {
    return elements(localName, namespaceURI);
}

// Counts children of all kinds. Past the last child c is null, and the result is an empty handle.
XML XML::childAt(std::size_t index) const {
    xml_node c = XMLAccess::node(*this).first_child();
    for (; c && index > 0; --index) c = c.next_sibling();
    return XMLAccess::wrap(*this, c);
}

// A plain name finds elements in no namespace, while "*" finds those of any namespace.
XMLList XML::elements(std::string_view name) const {
    return XMLAccess::collect(*this, XMLAccess::node(*this), matches, name,
                              name == "*" ? std::nullopt : std::optional<std::string_view>(""));
}

XMLList XML::elements(std::string_view localName, std::string_view namespaceURI) const {
    return XMLAccess::collect(*this, XMLAccess::node(*this), matches, localName, namespaceURI);
}

XMLList XML::descendants(std::string_view name) const {
    // "*" takes in nodes of every kind, as in child(). The overload with a URI uses matches and so
    // finds elements alone.
    if (name == "*") {
        std::vector<XML> out;
        xml_node n = XMLAccess::node(*this);
        if (n) forEachDescendant(n, [&](const xml_node& d) { out.push_back(XMLAccess::wrap(*this, d)); });
        return XMLList(std::move(out));
    }
    return descendants(name, "");
}

// Searches all levels in document order; the node itself is not among the results.
XMLList XML::descendants(std::string_view localName, std::string_view namespaceURI) const {
    std::vector<XML> out;
    xml_node n = XMLAccess::node(*this);
    if (n)
        forEachDescendant(n, [&](const xml_node& d) {
            if (matches(d, localName, namespaceURI)) out.push_back(XMLAccess::wrap(*this, d));
        });
    return XMLList(std::move(out));
}

// Direct text and CDATA children alone; text inside child elements is not gathered.
XMLList XML::text() const {
    return XMLAccess::collect(
        *this, XMLAccess::node(*this),
        [](const xml_node& c, std::string_view, std::optional<std::string_view>) { return isTextNode(c); }, "*",
        std::nullopt);
}

XMLList XML::comments() const {
    return XMLAccess::collect(
        *this, XMLAccess::node(*this),
        [](const xml_node& c, std::string_view, std::optional<std::string_view>) {
            return c.type() == pugi::node_comment;
        },
        "*", std::nullopt);
}

XMLList XML::processingInstructions() const {
    return XMLAccess::collect(
        *this, XMLAccess::node(*this),
        [](const xml_node& c, std::string_view, std::optional<std::string_view>) { return c.type() == pugi::node_pi; },
        "*", std::nullopt);
}

// Empty for a top-level node and for a removed one, as realParent hides what holds them.
XML XML::parent() const { return XMLAccess::wrap(*this, realParent(XMLAccess::node(*this))); }

// The position among children of all kinds, matching childAt, or -1 without a parent. It counts
// from the first child on each call, so it is costly in a loop over many siblings.
int XML::childIndex() const {
    xml_node n = XMLAccess::node(*this);
    xml_node p = realParent(n);
    if (!p) return -1;
    int i = 0;
    for (xml_node c = p.first_child(); c && c != n; c = c.next_sibling()) ++i;
    return i;
}

// True for text and for an element without child elements, even an empty one. Comments and
// instructions inside do not count against it.
bool XML::hasSimpleContent() const {
    xml_node n = XMLAccess::node(*this);
    if (isTextNode(n)) return true;
    if (n.type() != pugi::node_element) return false;
    for (xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) return false;
    return true;
}

// Not the opposite of hasSimpleContent: for a comment, an instruction or an empty handle both are
// false.
bool XML::hasComplexContent() const {
    xml_node n = XMLAccess::node(*this);
    if (n.type() != pugi::node_element) return false;
    for (xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) return true;
    return false;
}

// A node already in this document is moved here, while one from another document is copied in.
XML& XML::appendChild(const XML& child) {
    XMLAccess::place(*this, child, XMLAccess::Where::Append, xml_node());
    return *this;
}

XML& XML::appendChild(const XMLList& children) {
    // Checked up front so that an empty list given to a non-element throws too.
    XMLAccess::requireElement(XMLAccess::node(*this), "Adding a child");
    for (const XML& c : children) appendChild(c);
    return *this;
}

XML& XML::prependChild(const XML& child) {
    XMLAccess::place(*this, child, XMLAccess::Where::Prepend, xml_node());
    return *this;
}

bool XML::insertChildBefore(const XML& reference, const XML& child) {
    xml_node ref = XMLAccess::node(reference);
    // The reference must be a direct child of this node. If not, the answer is false and nothing
    // has changed.
    if (!ref || ref.parent() != XMLAccess::node(*this)) return false;
    XMLAccess::place(*this, child, XMLAccess::Where::Before, ref);
    return true;
}

bool XML::insertChildAfter(const XML& reference, const XML& child) {
    xml_node ref = XMLAccess::node(reference);
    if (!ref || ref.parent() != XMLAccess::node(*this)) return false;
    XMLAccess::place(*this, child, XMLAccess::Where::After, ref);
    return true;
}

// Adds a text node of its own, even after another text or for an empty string; neighbouring texts
// are joined when markup is parsed, not here.
XML& XML::appendText(std::string_view text) {
    xml_node n = XMLAccess::node(*this);
    XMLAccess::requireElement(n, "Adding text");
    n.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
    return *this;
}

XML& XML::setChildren(const XML& child) { return setChildren(XMLList{child}); }

XML& XML::setChildren(const XMLList& children) {
    xml_node n = XMLAccess::node(*this);
    XMLAccess::requireElement(n, "Replacing the children");
    // place() makes the same check for each child, but only after the old children were taken out.
    // Checking the whole list first means this error leaves the tree as it was.
    for (const XML& c : children) {
        xml_node cn = XMLAccess::node(c);
        if (cn && cn.root() == n.root() && isAncestorOrSelf(cn, n))
            throw TypeError("A node cannot be added to itself or to one of its descendants",
                            errorIds::XML_ILLEGAL_INSERT);
    }
    // Children that are also in the new list stay in place for now. Parking them would write the
    // namespaces they inherit onto them as extra attributes. With a, b, c and the new list c, x, a
    // and b are parked, then c and x are appended.
    std::set<xml_node_struct*> kept;
    for (const XML& c : children) kept.insert(XMLAccess::node(c).internal_object());
    for (xml_node c = n.first_child(); c;) {
        // Read before detach, which moves c to the parking element and so gives it other siblings.
        xml_node next = c.next_sibling();
        if (!kept.count(c.internal_object())) XMLAccess::detach(c);
        c = next;
    }
    // Kept children are moved to the end in turn, so the result follows the order of the list.
    for (const XML& c : children) appendChild(c);
    return *this;
}

// removeChildren throws for a non-element, even when the text is empty. An empty text leaves the
// element without children.
XML& XML::setChildren(std::string_view text) {
    removeChildren();
    if (!text.empty()) appendText(text);
    return *this;
}

// The children are parked, so handles to them still work; their memory is freed with the document.
void XML::removeChildren() {
    xml_node n = XMLAccess::node(*this);
    XMLAccess::requireElement(n, "Removing the children");
    while (xml_node c = n.first_child()) XMLAccess::detach(c);
}

// Has no effect on an empty handle or on a node without a parent.
void XML::remove() {
    xml_node n = XMLAccess::node(*this);
    if (n) XMLAccess::detach(n);
}

// The copy has a document of its own, so edits to one do not reach the other.
XML XML::copy() const {
    xml_node n = XMLAccess::node(*this);
    if (!n) return XML();
    auto doc = std::make_shared<pugi::xml_document>();
    xml_node c = doc->append_copy(n);
    // Asked of the original, because the copy has no ancestors. Empty URIs are skipped, as there
    // is no outer default to undo in the new document.
    for (const Namespace& ns : outerBindings(n))
        if (!ns.uri.empty())
            c.prepend_attribute(declarationName(ns.prefix).c_str()).set_value(ns.uri.data(), ns.uri.size());
    return XMLAccess::adopt(std::move(doc), c);
}

bool XML::equals(const XML& other) const {
    xml_node a = XMLAccess::node(*this), b = XMLAccess::node(other);
    // Two empty handles are equal; an empty one equals nothing else.
    if (!a || !b) return !a && !b;
    return deepEqual(a, b);
}

// Text gives its value and an element without child elements the text inside it, so
// <a>x<!--c-->y</a> gives "xy". An element with child elements, a comment or an instruction gives
// its markup.
std::string XML::toString() const {
    xml_node n = XMLAccess::node(*this);
    if (!n) return {};
    if (isTextNode(n)) return n.value();
    if (n.type() == pugi::node_element && hasSimpleContent()) {
        std::string out;
        for (xml_node c = n.first_child(); c; c = c.next_sibling())
            if (isTextNode(c)) out += c.value();
        return out;
    }
    return toXMLString();
}

// Inherited bindings are printed on the node's start tag without changing the tree. <p:a/> inside
// <r xmlns:p="u"> prints as <p:a xmlns:p="u"/>, which can be parsed by itself.
std::string XML::toXMLString() const {
    xml_node n = XMLAccess::node(*this);
    if (!n) return {};
    Printer printer(settings());
    printer.print(n, outerBindings(n));
    return printer.take();
}

// Joins the children of the items in list order. An item listed twice contributes its children
// twice.
XMLList XMLList::children() const {
    std::vector<XML> out;
    for (const XML& x : items_)
        for (const XML& c : x.children()) out.push_back(c);
    return XMLList(std::move(out));
}

XMLList XMLList::child(std::string_view name) const {
    std::vector<XML> out;
    for (const XML& x : items_)
        for (const XML& c : x.child(name)) out.push_back(c);
    return XMLList(std::move(out));
}

XMLList XMLList::elements(std::string_view name) const {
    std::vector<XML> out;
    for (const XML& x : items_)
        for (const XML& c : x.elements(name)) out.push_back(c);
    return XMLList(std::move(out));
}

XMLList XMLList::text() const {
    std::vector<XML> out;
    for (const XML& x : items_)
        for (const XML& c : x.text()) out.push_back(c);
    return XMLList(std::move(out));
}

// An empty list is simple, and a single item decides for itself. Among several items one element
// is enough to make the list complex, even if it holds just text.
bool XMLList::hasSimpleContent() const {
    if (items_.empty()) return true;
    if (items_.size() == 1) return items_[0].hasSimpleContent();
    return std::none_of(items_.begin(), items_.end(), [](const XML& x) { return x.isElement(); });
}

// Two elements <a>x</a> and <a>y</a> are therefore printed as markup, while a list of texts runs
// together as plain text.
std::string XMLList::toString() const {
    if (!hasSimpleContent()) return toXMLString();
    std::string out;
    for (const XML& x : items_) {
        std::string kind = x.nodeKind();
        // Comments and instructions between texts add nothing. A list of one comment does not get
        // here: it is not simple, so its markup was returned above.
        if (kind != "comment" && kind != "processing-instruction") out += x.toString();
    }
    return out;
}

// Line feeds go between the items, not after the last one. Each item declares the namespaces it
// inherits, so the pieces can be read separately.
std::string XMLList::toXMLString() const {
    std::string out;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out += '\n';
        out += items_[i].toXMLString();
    }
    return out;
}

// Each copy gets a document of its own, so items that were siblings are not siblings in the copy,
// and their parent() is empty.
XMLList XMLList::copy() const {
    std::vector<XML> out;
    out.reserve(items_.size());
    for (const XML& x : items_) out.push_back(x.copy());
    return XMLList(std::move(out));
}

}  // namespace aeris
