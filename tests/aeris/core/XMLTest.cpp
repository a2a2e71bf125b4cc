/*
 * Parses short markup strings into trees, then reads, edits, prints and compares them against
 * literal text, names or errors. Many tests hold a local table of cases and run it in one loop,
 * with the markup as the failure message. Two comparisons recur: equals() looks at content, while
 * == asks whether two handles mean the same node. The settings are shared state: parsing reads
 * them for whitespace, comments and instructions, printing for the layout, so a change in the
 * middle of a test governs its later lines. Edits within one document move a node, whereas a node
 * from another document is copied in.
 */
#include "aeris/core/XML.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "aeris/core/Errors.h"
#include "aeris/core/XMLList.h"

namespace aeris {
namespace {

// The settings are class-wide; every test starts from the defaults and leaves them so.
class XMLTest : public ::testing::Test {
protected:
    void SetUp() override { XML::setSettings(XML::defaultSettings()); }
    // GoogleTest runs this after a failed ASSERT as well, so a test that stops halfway still hands
    // on the defaults.
    void TearDown() override { XML::setSettings(XML::defaultSettings()); }
};

// Turns a list into names that one comparison can check for order and kind together. Elements give
// their local name, without prefix or namespace; other nodes give "#" and their kind, so a text
// between two elements shows up as "#text".
std::vector<std::string> localNames(const XMLList& list) {
    std::vector<std::string> out;
    for (const XML& x : list) out.push_back(x.isElement() ? x.localName() : "#" + x.nodeKind());
    return out;
}

TEST_F(XMLTest, PrintsMarkupPrettyWithTwoSpaces) {
    struct Case {
        const char* markup;
        const char* printed;
    };
    // An element holding only text stays on one line, but text beside an element gets a line of
    // its own. Line feeds and tabs in an attribute are printed as references, because an XML
    // parser turns the literal characters there into spaces. Comments, instructions, the XML
    // declaration and the doctype are gone under the default settings.
    const Case cases[] = {
        {"<a/>", "<a/>"},
        {"<a></a>", "<a/>"},
        {"<a>text</a>", "<a>text</a>"},
        {"<a>  padded  </a>", "<a>padded</a>"},
        {"<a><b/></a>", "<a>\n  <b/>\n</a>"},
        {"<a>\n  <b x=\"1\">t</b>\n  <c><d/></c>\n</a>", "<a>\n  <b x=\"1\">t</b>\n  <c>\n    <d/>\n  </c>\n</a>"},
        {"<a>one<b/>two</a>", "<a>\n  one\n  <b/>\n  two\n</a>"},
        {"<a q='x&amp;&lt;&quot;y'>&lt;&amp;&gt;</a>", "<a q=\"x&amp;&lt;&quot;y\">&lt;&amp;&gt;</a>"},
        {"<a q='line&#10;next&#9;tab'/>", "<a q=\"line&#xA;next&#x9;tab\"/>"},
        {"<a><![CDATA[<raw> & ]]></a>", "<a><![CDATA[<raw> & ]]></a>"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE a>\n<a/>", "<a/>"},
        {"\xEF\xBB\xBF<a>\xC3\xA4</a>", "<a>\xC3\xA4</a>"},
        {"<a><!-- dropped --><?pi dropped?><b/></a>", "<a>\n  <b/>\n</a>"},
        {"<a>&#x41;&#66;</a>", "<a>AB</a>"},
    };
    for (const auto& c : cases) {
        XML x = XML::parse(c.markup);
        EXPECT_EQ(c.printed, x.toXMLString()) << c.markup;
        // The trees are compared, not the strings. For <a>one<b/>two</a> the printer adds line
        // breaks and indentation around "one" and "two"; the second parse has to trim them again
        // for the trees to be equal.
        EXPECT_TRUE(XML::parse(x.toXMLString()).equals(x)) << "round trip of " << c.markup;
    }
}

TEST_F(XMLTest, PrintingFollowsTheSettings) {
    XML x = XML::parse("<a><b>t</b><c/></a>");
    // The layout is looked up when printing, not stored at the parse: the same x prints in three
    // lines with indent 4 here and in one line after pretty printing is switched off.
    XML::setPrettyIndent(4);
    EXPECT_EQ("<a>\n    <b>t</b>\n    <c/>\n</a>", x.toXMLString());
    XML::setPrettyPrinting(false);
    EXPECT_EQ("<a><b>t</b><c/></a>", x.toXMLString());
    // Whitespace is decided at the parse, so this needs a new tree. Pretty printing is still off
    // from above; otherwise the printer's own line breaks would mix with the blanks being tested.
    XML::setIgnoreWhitespace(false);
    XML spaced = XML::parse("<a> <b> t </b> </a>");
    EXPECT_EQ("<a> <b> t </b> </a>", spaced.toXMLString());
    // The blank before <b>, the element itself and the blank after it.
    EXPECT_EQ(3u, spaced.children().length());
}

TEST_F(XMLTest, WhitespaceCommentsAndInstructionsOnParse) {
    const char* markup = "<a>\n  <!-- note -->\n  <?go now?>\n  <b> x </b>\n</a>";
    XML plain = XML::parse(markup);
    EXPECT_EQ((std::vector<std::string>{"b"}), localNames(plain.children()));
    EXPECT_EQ("x", plain.childAt(0).toString());

    // These settings go to parse() as an argument and leave the class-wide ones alone, which is
    // why toXMLString() below still prints pretty with two spaces.
    XML::Settings keep = XML::defaultSettings();
    keep.ignoreComments = false;
    keep.ignoreProcessingInstructions = false;
    XML full = XML::parse(markup, keep);
    EXPECT_EQ((std::vector<std::string>{"#comment", "#processing-instruction", "b"}), localNames(full.children()));
    // Printed, the comment is "<!-- note -->"; skipping the 4 characters of "<!--" and taking 6
    // leaves " note " with both blanks, so the text of a comment is not trimmed.
    EXPECT_EQ(" note ", full.comments()[0].toXMLString().substr(4, 6));
    EXPECT_EQ("go", full.processingInstructions()[0].name());
    EXPECT_EQ("<a>\n  <!-- note -->\n  <?go now?>\n  <b>x</b>\n</a>", full.toXMLString());

    // Only the whitespace rule changes now, and the text of <b> keeps the blanks that the first
    // parse in this test had trimmed to "x".
    keep.ignoreWhitespace = false;
    XML raw = XML::parse(markup, keep);
    EXPECT_EQ(" x ", raw.elements("b")[0].toString());
}

// What the parser drops or prints in two pieces leaves one text, so printed markup reads
// back to a tree that prints the same again, with the default settings and with
// everything kept and printed as it is.
TEST_F(XMLTest, PrintedMarkupReadsBackAndPrintsTheSame) {
    XML::Settings kept = XML::defaultSettings();
    // Pretty printing has to go off together with the three ignore rules: with whitespace kept,
    // indentation added by the printer would come back as text on the second parse.
    kept.ignoreComments = kept.ignoreProcessingInstructions = kept.ignoreWhitespace = kept.prettyPrinting = false;
    struct Case {
        const char* markup;
        bool keep;
        const char* printed;
    };
    // In "te <!-- c --> <?p v?> xt" the blank between the comment and the instruction is dropped,
    // and the pieces "te " and " xt" join with two blanks. The text "x]]>y" has to be printed as
    // two CDATA sections, since "]]>" would end a single one early. A carriage return is printed
    // as &#xD; because a parser reads a literal one as a line feed.
    const Case cases[] = {
        {"<a>te<?xml version='1.0'?>xt</a>", false, "<a>text</a>"},
        {"<a>te <!-- c --> <?p v?> xt</a>", false, "<a>te  xt</a>"},
        {"<a>te<?xml version='1.0'?>xt<b/></a>", true, "<a>text<b/></a>"},
        {"<a><![CDATA[x]]]]><![CDATA[>y]]></a>", false, "<a><![CDATA[x]]]]><![CDATA[>y]]></a>"},
        {"<a><![CDATA[z]]>&#32;<![CDATA[w]]></a>", false, "<a><![CDATA[zw]]></a>"},
        {"<a>&#xD;x&#13;</a>", true, "<a>&#xD;x&#xD;</a>"},
        {"<a>&#0;y</a>", true, "<a/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        // The settings are set for the class instead of being passed to parse(), so that both
        // parses and both prints of a case follow the same rules.
        XML::setSettings(c.keep ? kept : XML::defaultSettings());
        const std::string once = XML::parse(c.markup).toXMLString();
        EXPECT_EQ(once, c.printed);
        // Comparing the second print with the first shows that printing has settled: reading the
        // output back loses and adds nothing.
        EXPECT_EQ(XML::parse(once).toXMLString(), once);
    }
}

TEST_F(XMLTest, ToStringGivesTextOfSimpleContentAndMarkupOtherwise) {
    struct Case {
        const char* markup;
        const char* text;
        bool simple;
    };
    // Content is simple as long as there is no element among the children; toString() then gives
    // the joined text, so "x", a comment and "y" read as "xy". One element child is enough to
    // switch to printed markup, as in <a>x<b/></a>.
    const Case cases[] = {
        {"<a>hello</a>", "hello", true},
        {"<a/>", "", true},
        {"<a>x<!--c-->y</a>", "xy", true},
        {"<a><b>1</b></a>", "<a>\n  <b>1</b>\n</a>", false},
        {"<a>x<b/></a>", "<a>\n  x\n  <b/>\n</a>", false},
        {"just text", "just text", true},
        {"", "", true},
    };
    // With the default settings the comment between "x" and "y" would be dropped by the parser,
    // and the case would not show that toString() passes over it.
    XML::Settings keepComments = XML::defaultSettings();
    keepComments.ignoreComments = false;
    for (const auto& c : cases) {
        XML x = XML::parse(c.markup, keepComments);
        EXPECT_EQ(c.text, x.toString()) << c.markup;
        EXPECT_EQ(c.simple, x.hasSimpleContent()) << c.markup;
    }
    // Markup without an element parses to a bare text node that has no element around it.
    XML textNode = XML::parse("just text");
    EXPECT_EQ("text", textNode.nodeKind());
    EXPECT_TRUE(textNode.parent().isNull());
}

TEST_F(XMLTest, MalformedMarkupRaisesTypeError) {
    struct Case {
        const char* markup;
        const char* place;
    };
    const Case cases[] = {
        {"<a>", "line 1"},
        {"<a></b>", "line 1"},
        {"<a>\n<b>\n</a>", "line 3"},
        {"<a x='1' x='2'/>", "attribute twice"},
        {"<a x=1/>", "line 1"},
        {"<a/><b/>", ""},
        {"<a/>text", ""},
        {"text<a/>", ""},
        {"<", "line 1"},
        {"<a><!-- open </a>", "line 1"},
    };
    for (const auto& c : cases) {
        try {
            XML::parse(c.markup);
            // ADD_FAILURE records the failure and goes on, so one markup that is wrongly accepted
            // does not hide the cases after it.
            ADD_FAILURE() << "no error for " << c.markup;
        } catch (const TypeError& e) {
            std::string message = e.what();
            EXPECT_NE(std::string::npos, message.find("XML parser failure")) << message;
            EXPECT_NE(std::string::npos, message.find(c.place)) << message;
            EXPECT_NE(e.errorID(), aeris::errorIds::NONE);
        }
    }
}

TEST_F(XMLTest, NestingBeyondTheLimitIsRefused) {
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "<n>";
        for (int i = 0; i < depth; ++i) s += "</n>";
        return s;
    };
    // The limit counts elements inside each other with the root as the first: kMaxDepth of them
    // parse and one more is refused. The 200000 levels below must end in the same TypeError and
    // not in an exhausted stack.
    EXPECT_NO_THROW(XML::parse(nested(XML::kMaxDepth)));
    EXPECT_THROW(XML::parse(nested(XML::kMaxDepth + 1)), TypeError);
    EXPECT_THROW(XML::parse(nested(200000)), TypeError);
}

TEST_F(XMLTest, ATreeBeyondItsMemoryBoundIsRefused) {
    // About 64 bytes of tree for each four bytes of markup.
    std::string many = "<r>";
    for (int i = 0; i < 20000; ++i) many += "<a/>";
    many += "</r>";
    try {
        // The third argument bounds the bytes a tree may take. The markup has 3 + 20000 · 4 + 4 =
        // 80007 bytes, so the bound is 320028, while the elements need about 20000 · 64 = 1280000.
        XML::parse(many, XML::settings(), 4 * many.size());
        ADD_FAILURE() << "parsed beyond its bound";
    } catch (const TypeError& e) {
        EXPECT_NE(std::string(e.what()).find("bytes of memory"), std::string::npos) << e.what();
    }
    EXPECT_EQ(XML::parse(many).elements().length(), 20000u);
    // At 32 times the markup the bound is 2560224 bytes, about twice the need, and the same markup
    // parses. The call above passes no bound and has to accept it too.
    EXPECT_EQ(XML::parse(many, XML::settings(), 32 * many.size()).elements().length(), 20000u);
}

TEST_F(XMLTest, Attributes) {
    XML x = XML::parse("<a xmlns:p='urn:p' id='1' empty='' p:q='2' xml:lang='de'/>");
    EXPECT_TRUE(x.hasAttribute("id"));
    EXPECT_TRUE(x.hasAttribute("empty"));
    EXPECT_FALSE(x.hasAttribute("missing"));
    EXPECT_FALSE(x.hasAttribute("xmlns:p")) << "declarations are not attributes";
    // A missing attribute reads as empty text, just like the attribute "empty" that is there. Only
    // hasAttribute() and attributeIfPresent() tell the two apart.
    EXPECT_EQ("", x.attribute("missing"));
    EXPECT_EQ(std::nullopt, x.attributeIfPresent("missing"));
    EXPECT_EQ("2", x.attribute("p:q"));
    EXPECT_EQ("de", x.attribute("xml:lang"));
    EXPECT_EQ((std::vector<XML::Attribute>{{"id", "1"}, {"empty", ""}, {"p:q", "2"}, {"xml:lang", "de"}}),
              x.attributes());

    // Setting an existing attribute keeps its place, so "id" is still printed first, whereas a new
    // one goes to the end.
    x.setAttribute("id", "one");
    x.setAttribute("added", "a\"b<c");
    EXPECT_TRUE(x.removeAttribute("empty"));
    EXPECT_FALSE(x.removeAttribute("empty"));
    EXPECT_EQ("<a xmlns:p=\"urn:p\" id=\"one\" p:q=\"2\" xml:lang=\"de\" added=\"a&quot;b&lt;c\"/>", x.toXMLString());
    EXPECT_EQ("a\"b<c", XML::parse(x.toXMLString()).attribute("added"));
    EXPECT_THROW(x.setAttribute("bad name", "v"), TypeError);
    // The element has no children, so childAt(0) gives a null node instead of failing; the error
    // comes from the attempt to write to it.
    EXPECT_THROW(x.childAt(0).setAttribute("a", "v"), TypeError) << "a null node has no attributes";
}

TEST_F(XMLTest, ChildrenInDocumentOrderByName) {
    XML x = XML::parse("<font><glyph n='1'/>text<kern/><glyph n='2'/><missing-glyph/></font>");
    EXPECT_EQ((std::vector<std::string>{"glyph", "#text", "kern", "glyph", "missing-glyph"}), localNames(x.children()));
    EXPECT_EQ((std::vector<std::string>{"glyph", "kern", "glyph", "missing-glyph"}), localNames(x.elements()));
    XMLList glyphs = x.child("glyph");
    ASSERT_EQ(2u, glyphs.length());
    EXPECT_EQ("2", glyphs[1].attribute("n"));
    // "*" matches the text node as well, hence 5 here against the 4 that elements() returns.
    EXPECT_EQ(5u, x.child("*").length());
    EXPECT_TRUE(x.child("none").empty());
    // An index past the end gives a null node, so a caller can test the result instead of checking
    // the length first.
    EXPECT_TRUE(glyphs[7].isNull());
    EXPECT_EQ("text", x.text().toString());
    // The index counts all children, text included: glyph 0, text 1, kern 2, glyph 3.
    EXPECT_EQ(3, glyphs[1].childIndex());
    EXPECT_EQ(x, glyphs[1].parent());
    EXPECT_EQ(-1, x.childIndex());
    EXPECT_TRUE(x.parent().isNull());

    XML deep = XML::parse("<r><a><b/><a><b/></a></a></r>");
    EXPECT_EQ(2u, deep.descendants("b").length());
    // The two <a> and the two <b> below the root; the node that is asked does not count itself.
    EXPECT_EQ(4u, deep.descendants().length());
}

TEST_F(XMLTest, Namespaces) {
    XML app = XML::parse(
        "<application xmlns='urn:app/3.1' xmlns:x='urn:extra'>"
        "<name>Lumora</name><x:version>2</x:version><version>1.0</version></application>");
    std::string ns = app.namespaceURI();
    EXPECT_EQ("urn:app/3.1", ns);
    EXPECT_EQ("urn:app/3.1", app.namespaceForPrefix("").value());
    EXPECT_EQ("urn:app/3.1::application", app.name());
    EXPECT_EQ("application", app.localName());
    EXPECT_TRUE(app.child("version").empty()) << "plain names find elements in no namespace only";
    XMLList versions = app.child("version", ns);
    // Two elements have the local name "version". The default namespace selects the one without a
    // prefix, "urn:extra" the one with x, and "*" below finds both.
    ASSERT_EQ(1u, versions.length());
    EXPECT_EQ("1.0", versions[0].toString());
    EXPECT_EQ("2", app.child("version", "urn:extra")[0].toString());
    EXPECT_EQ(2u, app.elements("version", "*").length());

    XML prefixed = app.child("version", "urn:extra")[0];
    EXPECT_EQ("x", prefixed.prefix());
    EXPECT_EQ("urn:extra", prefixed.namespaceURI());
    // Both declarations stand on the root and are inherited: they are in scope for this node,
    // though its own list of declarations is empty.
    EXPECT_EQ((std::vector<XML::Namespace>{{"", "urn:app/3.1"}, {"x", "urn:extra"}}), prefixed.inScopeNamespaces());
    EXPECT_TRUE(prefixed.namespaceDeclarations().empty());
    EXPECT_EQ(std::nullopt, prefixed.namespaceForPrefix("nope"));

    // A node printed or copied out of its tree carries the declarations it relies on.
    EXPECT_EQ("<x:version xmlns:x=\"urn:extra\">2</x:version>", prefixed.toXMLString());
    EXPECT_EQ("<name xmlns=\"urn:app/3.1\">Lumora</name>", app.childAt(0).toXMLString());
    XML copied = prefixed.copy();
    EXPECT_EQ("urn:extra", copied.namespaceURI());
    EXPECT_TRUE(copied.equals(prefixed));

    XML plain = XML::parse("<a><b/></a>");
    EXPECT_EQ("", plain.namespaceURI());
    EXPECT_EQ("a", plain.name());
}

TEST_F(XMLTest, MovingANodeKeepsItsNamespace) {
    XML source = XML::parse("<s xmlns='urn:s'><item/></s>");
    XML target = XML::parse("<t xmlns='urn:t'/>");
    XML item = source.childAt(0);
    target.appendChild(item);  // another document: copied in
    EXPECT_EQ("urn:s", target.childAt(0).namespaceURI());
    EXPECT_EQ("urn:t", target.namespaceURI());

    XML doc = XML::parse("<r><p:a xmlns:p='urn:p'><p:b/></p:a><c xmlns='urn:c'/></r>");
    // The prefix p is declared on <p:a> alone. Under <c> nothing binds it, so the move has to
    // bring a declaration along for b to stay in "urn:p".
    XML b = doc.descendants("b", "urn:p")[0];
    XML c = doc.childAt(1);
    c.appendChild(b);  // same document: moved, declaration added where it is needed
    EXPECT_EQ("urn:p", b.namespaceURI());
    EXPECT_EQ(c, b.parent());
    XML plainChild = XML::parse("<r><plain/><d xmlns='urn:d'/></r>");
    XML plainNode = plainChild.childAt(0);
    // The new parent declares a default namespace, which would take in any child without a prefix.
    // The move has to keep <plain> out of it.
    plainChild.childAt(1).appendChild(plainNode);
    EXPECT_EQ("", plainNode.namespaceURI()) << "a node in no namespace stays in none";
}

TEST_F(XMLTest, CopyIsDeepAndIndependent) {
    XML original = XML::parse("<a k='1'><b>t</b></a>");
    XML copy = original.copy();
    EXPECT_TRUE(copy.equals(original));
    // The two hold equal content but are different nodes, and the operator asks for the node.
    EXPECT_FALSE(copy == original);
    copy.setAttribute("k", "2");
    copy.childAt(0).setChildren("changed");
    copy.appendChild(XML::element("new"));
    EXPECT_EQ("1", original.attribute("k"));
    EXPECT_EQ("t", original.childAt(0).toString());
    EXPECT_EQ(1u, original.children().length());
    EXPECT_FALSE(copy.equals(original));
    EXPECT_TRUE(copy.parent().isNull());

    XML child = original.childAt(0).copy();
    EXPECT_TRUE(child.parent().isNull()) << "a copied child stands alone";
}

TEST_F(XMLTest, NodesOutliveTheirTree) {
    XML kept;
    {
        XML tree = XML::parse("<a><b x='1'><c/></b></a>");
        // A handle to the child is all that remains after this block, yet its attributes and even
        // its parent can still be reached below.
        kept = tree.childAt(0);
    }
    EXPECT_EQ("1", kept.attribute("x"));
    EXPECT_EQ("a", kept.parent().localName());

    XML removed;
    {
        XML tree = XML::parse("<a><b/><c/></a>");
        removed = tree.childAt(1);
        // remove() takes the node out of its tree while the handle stays usable: it has no parent
        // afterwards and can take children like any other root.
        removed.remove();
        EXPECT_EQ(1u, tree.children().length());
        tree.setChildren(XMLList());
        EXPECT_TRUE(tree.children().empty());
    }
    EXPECT_EQ("c", removed.localName());
    EXPECT_TRUE(removed.parent().isNull());
    removed.appendChild(XML::element("d"));
    EXPECT_EQ("<c>\n  <d/>\n</c>", removed.toXMLString());
}

TEST_F(XMLTest, BuildingAnElementAndMovingChildrenIntoIt) {
    // A window's declared children go into a new "view" element that becomes its
    // only child.
    XML window = XML::parse("<window title='T'><button id='1'/><label id='2'/>note</window>");
    XML view = XML::parse("<view />");
    // The children come from another document than <view>, so they are copied in. The next call
    // then replaces all children of the window, the originals included, with the filled view.
    view.setChildren(window.children());
    window.setChildren(view);
    EXPECT_EQ(
        "<window title=\"T\">\n  <view>\n    <button id=\"1\"/>\n    <label id=\"2\"/>\n    note\n  </view>\n</window>",
        window.toXMLString());

    // Within one document the nodes move and keep their identity.
    XML tree = XML::parse("<popup><item n='1'/><item n='2'/></popup>");
    XML first = tree.childAt(0);
    XML menu = XML::element("menu");
    tree.appendChild(menu);
    // The menu element was made as a document of its own, so appendChild() put a copy into the
    // tree. The node that now belongs to the popup has to be looked up again; "menu" still means
    // the one outside.
    XML placed = tree.child("menu")[0];
    placed.setChildren(tree.child("item"));
    EXPECT_EQ(placed, first.parent());
    EXPECT_EQ((std::vector<std::string>{"menu"}), localNames(tree.children()));
    EXPECT_EQ(2u, placed.children().length());
}

TEST_F(XMLTest, TreeEditsRefuseCyclesAndNonElements) {
    XML tree = XML::parse("<a><b><c/></b></a>");
    XML b = tree.childAt(0);
    // The tree is an ancestor of b and would end up inside itself. Adding b to itself is refused
    // as well, and so is the indirect case, in which <c> is to take its parent through
    // setChildren().
    EXPECT_THROW(b.appendChild(tree), TypeError);
    EXPECT_THROW(b.appendChild(b), TypeError);
    EXPECT_THROW(b.childAt(0).setChildren(XMLList{b}), TypeError);
    XML text = XML::parse("<a>t</a>").childAt(0);
    EXPECT_THROW(text.appendChild(XML::element("x")), TypeError);
    EXPECT_EQ("<a>\n  <b>\n    <c/>\n  </b>\n</a>", tree.toXMLString()) << "a refused edit changes nothing";
}

TEST_F(XMLTest, InsertingAndPrepending) {
    XML list = XML::parse("<l><m/></l>");
    XML m = list.childAt(0);
    list.prependChild(XML::element("first"));
    // The node m serves as the fixed point: it keeps its place in the tree while siblings are put
    // on both sides of it.
    EXPECT_TRUE(list.insertChildAfter(m, XML::element("last")));
    EXPECT_TRUE(list.insertChildBefore(m, XML::element("before")));
    // A reference node that is no child of the list gives false, and nothing is inserted; the list
    // of names below has no "x".
    EXPECT_FALSE(list.insertChildBefore(XML::element("stranger"), XML::element("x")));
    list.appendText("tail");
    EXPECT_EQ((std::vector<std::string>{"first", "before", "m", "last", "#text"}), localNames(list.children()));
}

TEST_F(XMLTest, RenamingAndBuilding) {
    XML item = XML::parse("<item/>");
    item.setName("int");
    item.setAttribute("name", "zoom");
    item.setAttribute("value", "2");
    EXPECT_EQ("<int name=\"zoom\" value=\"2\"/>", item.toXMLString());
    XML p = XML::parse("<p:a xmlns:p='urn:p'/>");
    // Only the local part changes: the prefix p and the namespace bound to it stay.
    p.setLocalName("b");
    EXPECT_EQ("p:b", p.prefix() + ":" + p.localName());
    EXPECT_EQ("urn:p", p.namespaceURI());
    EXPECT_THROW(XML::element("1abc"), TypeError);
    EXPECT_THROW(XML::element(""), TypeError);
    EXPECT_THROW(item.setName("a b"), TypeError);
    XML ns = XML::element("root");
    // Declaring the empty prefix puts the element itself into the namespace. The child made
    // without one must not follow, so it is printed with xmlns="", which takes the default back
    // for its subtree.
    ns.addNamespace("", "urn:r");
    ns.appendChild(XML::element("kid"));
    EXPECT_EQ("urn:r", ns.namespaceURI());
    EXPECT_EQ("", ns.childAt(0).namespaceURI()) << "the kid came from a document without namespace";
    EXPECT_EQ("<root xmlns=\"urn:r\">\n  <kid xmlns=\"\"/>\n</root>", ns.toXMLString());
    EXPECT_TRUE(XML::parse(ns.toXMLString()).equals(ns));
}

TEST_F(XMLTest, DeepEqualityIgnoresAttributeOrderAndPrefixes) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Names are compared by namespace and local part, so a prefix and a default declaration of the
    // same URI are equal. Attributes may come in any order but children may not, and a CDATA
    // section counts as the text it holds.
    const Case cases[] = {
        {"<a x='1' y='2'/>", "<a y='2' x='1'/>", true},
        {"<a x='1'/>", "<a x='1' y='2'/>", false},
        {"<p:a xmlns:p='urn:z'/>", "<a xmlns='urn:z'/>", true},
        {"<a xmlns='urn:1'/>", "<a xmlns='urn:2'/>", false},
        {"<a><b/>t</a>", "<a><b/>t</a>", true},
        {"<a><b/>t</a>", "<a>t<b/></a>", false},
        {"<a>t</a>", "<a><![CDATA[t]]></a>", true},
        // A declaration holds for its element's subtree only.
        {"<a xmlns:p='urn:1'><p:b><c xmlns:p='urn:2'><p:d/></c><p:e/></p:b></a>",
         "<a xmlns:q='urn:1'><q:b><c xmlns:q='urn:2'><q:d/></c><q:e/></q:b></a>", true},
        {"<a><b xmlns='urn:1'/><c/></a>", "<a><b xmlns='urn:1'/><c xmlns='urn:1'/></a>", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.equal, XML::parse(c.a).equals(XML::parse(c.b))) << c.a << " vs " << c.b;
    // A node inside a tree keeps the namespace it has there.
    EXPECT_TRUE(XML::parse("<r xmlns='urn:1'><a/></r>").childAt(0).equals(XML::parse("<a xmlns='urn:1'/>")));
}

// A chain of `depth` elements <n>, built from parsed pieces (a single parse stops at
// kMaxDepth); the innermost one carries `leaf` as its attribute "v".
XML chain(int depth, const std::string& leaf) {
    // Half the limit keeps each parsed piece clearly below the depth that parse() refuses.
    const int piece = XML::kMaxDepth / 2;
    auto nested = [](int levels) {
        std::string s;
        for (int i = 0; i < levels; ++i) s += "<n>";
        for (int i = 0; i < levels; ++i) s += "</n>";
        return s;
    };
    XML root = XML::parse(nested(std::min(depth, piece)));
    XML innermost = root;
    // With a piece of 2 and a depth of 5, the levels built go 2, 4, 5. The walk continues from the
    // last innermost node and not from the root, so the whole chain is passed only once.
    for (int built = std::min(depth, piece);;) {
        while (innermost.childAt(0)) innermost = innermost.childAt(0);
        // Leaving the loop only here, after the walk down, makes sure that "innermost" is the last
        // element when the leaf attribute is set.
        if (built == depth) break;
        int more = std::min(depth - built, piece);
        // The piece comes from another document and is copied in, so the next walk has to find its
        // innermost element inside the tree.
        innermost.appendChild(XML::parse(nested(more)));
        built += more;
    }
    innermost.setAttribute("v", leaf);
    return root;
}

TEST_F(XMLTest, DeepTreesPrintAndCompareWithoutExhaustingTheStack) {
    const int depth = 50000;
    XML tree = chain(depth, "x");
    struct Case {
        const char* what;
        XML other;
        bool equal;
    };
    const Case cases[] = {
        {"copy", tree.copy(), true},
        {"another leaf", chain(depth, "y"), false},
        {"one level less", chain(depth - 1, "x"), false},
    };
    for (const auto& c : cases) {
        // Compared in both directions, since with unequal depths either side may be the one that
        // runs out of children first.
        EXPECT_EQ(c.equal, tree.equals(c.other)) << c.what;
        EXPECT_EQ(c.equal, c.other.equals(tree)) << c.what;
    }

    XML::setPrettyPrinting(false);
    std::string flat = tree.toXMLString();
    // The 49999 outer elements take 7 characters each and the leaf takes 10, which makes 350003.
    // The leaf starts after 49999 opening tags of 3 characters, at 149997.
    EXPECT_EQ(flat.size(), (depth - 1) * std::string("<n></n>").size() + std::string("<n v=\"x\"/>").size());
    EXPECT_EQ(flat.find("<n v=\"x\"/></n>"), (depth - 1) * std::string("<n>").size());
    XML::setPrettyPrinting(true);
    std::string pretty = tree.toXMLString();
    EXPECT_EQ(pretty.find("<n>\n  <n>\n    <n>"), 0u);
    // Each outer element fills a line for its start tag and one for its end tag, the leaf a single
    // line: 99999 lines with 99998 line breaks between them.
    EXPECT_EQ(std::count(pretty.begin(), pretty.end(), '\n'), 2 * (depth - 1));
    // Indentation stops growing at its limit, so the text stays proportional to the tree.
    std::size_t widest = 0;
    // Measures the run of blanks after each line break: the distance from the break to the first
    // character that is no blank, less one.
    for (std::size_t line = pretty.find('\n'); line != std::string::npos; line = pretty.find('\n', line + 1))
        widest = std::max(widest, pretty.find_first_not_of(' ', line + 1) - line - 1);
    EXPECT_EQ(widest, std::size_t{XML::kMaxIndent});
    std::size_t leaf = pretty.find("<n v=");
    // Guards the subtraction below: both values are unsigned, and a leaf too near the start would
    // wrap to a huge position.
    ASSERT_GT(leaf, std::size_t{XML::kMaxIndent});
    EXPECT_EQ(pretty.substr(leaf - XML::kMaxIndent - 1, XML::kMaxIndent + 1), "\n" + std::string(XML::kMaxIndent, ' '));
}

TEST_F(XMLTest, IndentationIsBounded) {
    XML x = XML::parse("<a><b><c/><c/></b></a>");
    auto printed = [](int outer, int inner) {
        std::string b(static_cast<std::size_t>(outer), ' '), c(static_cast<std::size_t>(inner), ' ');
        return "<a>\n" + b + "<b>\n" + c + "<c/>\n" + c + "<c/>\n" + b + "</b>\n</a>";
    };
    struct Case {
        int prettyIndent;
        std::string printed;
    };
    // The depth times the indent is cut to the range from 0 to kMaxIndent. An indent of 3 gives 3
    // and 6, and -5 gives none. For 1 << 30 the second level would need 2^31 blanks, more than a
    // 32-bit int holds, so the limit has to apply without overflow on the way.
    const Case cases[] = {
        {3, printed(3, 6)},
        {-5, printed(0, 0)},
        {XML::kMaxIndent - 1, printed(XML::kMaxIndent - 1, XML::kMaxIndent)},
        {1 << 30, printed(XML::kMaxIndent, XML::kMaxIndent)},
        {std::numeric_limits<int>::max(), printed(XML::kMaxIndent, XML::kMaxIndent)},
    };
    for (const auto& c : cases) {
        XML::setPrettyIndent(c.prettyIndent);
        EXPECT_EQ(x.toXMLString(), c.printed) << c.prettyIndent;
    }
}

TEST_F(XMLTest, ListText) {
    XML x = XML::parse("<r><v>1</v><v>2</v><w><v>3</v></w></r>");
    XMLList vs = x.child("v");
    // Several elements print as markup, one below the other. A list of one behaves like its single
    // node and gives the text, and the text nodes from text() are joined without a break.
    EXPECT_EQ("<v>1</v>\n<v>2</v>", vs.toString());
    EXPECT_EQ("1", XMLList{vs[0]}.toString());
    EXPECT_EQ("12", vs.text().toString());
    EXPECT_EQ("3", x.child("w").child("v").toString());
    // One text from each of the two <v> and the inner <v> of <w>: children() on a list gathers the
    // children of all its nodes.
    EXPECT_EQ(3u, x.children().children().length());
    XMLList copies = vs.copy();
    copies[0].setChildren("9");
    EXPECT_EQ("1", vs[0].toString());
}

}  // namespace
}  // namespace aeris
