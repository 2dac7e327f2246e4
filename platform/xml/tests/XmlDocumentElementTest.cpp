/*
 * Checks the XML component on its own: its serializer brings every text and attribute back
 * exactly, child handles edit one shared tree, saving writes an owner-only file in a fixed layout,
 * failures set lastErrorText, loading stops past a fixed depth, and compressAndEncrypt seals a
 * subtree. Elements come from createElement, as the configuration code gets them; the concrete
 * class is used only where a test needs toXml or loadXmlText.
 */
#include "platform/xml/XmlDocumentElement.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "foundation/tests/TempFolder.h"
#include "foundation/vb/VbError.h"

using platform::xml::XmlDocumentElement;

namespace {

// A new element from the installed factory with the given tag and text.
std::unique_ptr<foundation::XmlElement> element(const std::string& tag, const std::string& text = {})
{
    auto e = platform::xml::createElement();
    e->setTag(tag);
    e->setContent(text);
    return e;
}

// Each text is one that a reader would fold or that needs escaping: blanks at either end, a lone
// tab, each line-break form, markup characters, a CDATA terminator, bytes above 0x7F, control
// characters, and an entity that must not be unescaped.
const char* const Texts[] = {
    "",
    " ",
    "  leading",
    "trailing  ",
    "tab\there",
    "\t",
    "line\r\nbreak",
    "lf\nonly",
    "cr\ronly",
    "<&>\"'",
    "]]>",
    "\xC3\xBC\xE2\x82\xAC",
    "a  b",
    "\x01\x1F",
    "&amp;",
};

} // namespace

// Each text goes in both as content and as an attribute value, so both escaping paths are checked.
TEST(XmlDocumentElement, TextsAndAttributesRoundTripExactly)
{
    XmlDocumentElement root;
    root.setTag("root");
    for (const char* text : Texts) {
        auto child = element("v", text);
        child->addAttribute("a", text);
        root.addChildTree(*child);
    }
    XmlDocumentElement loaded;
    ASSERT_TRUE(loaded.loadXmlText(root.toXml())) << loaded.lastErrorText();
    ASSERT_EQ(loaded.childCount(), std::size(Texts));
    for (size_t i = 0; i < std::size(Texts); ++i) {
        // PrintToString shows the escapes of the failing text in the trace.
        SCOPED_TRACE(testing::PrintToString(std::string(Texts[i])));
        EXPECT_EQ(loaded.child(i)->content(), Texts[i]);
        EXPECT_EQ(loaded.child(i)->attribute("a"), Texts[i]);
    }
}

// The test expects edits made after addChildTree, through data or through a fresh handle from
// childWithTag, to show through root.
TEST(XmlDocumentElement, ChildHandlesShareTheDocument)
{
    auto root = element("root");
    auto data = element("data");
    root->addChildTree(*data);
    data->addChildTree(*element("A", "1"));
    data->childWithTag("A")->setContent("2");

    auto found = root->childWithTag("data");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->hasChildWithTag("A"));
    // Tag lookup is case-sensitive.
    EXPECT_FALSE(found->hasChildWithTag("a"));
    EXPECT_EQ(found->childWithTag("A")->content(), "2");
    // A missing child gives a null pointer, not an empty element.
    EXPECT_EQ(root->childWithTag("missing"), nullptr);

    root->addAttribute("version", "1");
    // updateAttribute replaces the value, so the old one no longer matches.
    root->updateAttribute("version", "2");
    EXPECT_TRUE(root->hasAttributeWithValue("version", "2"));
    EXPECT_FALSE(root->hasAttributeWithValue("version", "1"));
}

TEST(XmlDocumentElement, SaveReplacesTheFileWithOwnerOnlyModeAndLoadsBack)
{
    TempFolder folder;
    const std::string path = folder.file("doc.xml");
    // An existing file must be replaced whole.
    writeWholeFile(path, "old content");
    auto root = element("root");
    root->addChildTree(*element("child", "value\n"));
    ASSERT_TRUE(root->saveXml(path)) << root->lastErrorText();

    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Lines end in LF, as the other text files of a Linux system do; a line break of a value is a character
    // reference, so it reads back whatever line ends an editor gives the file.
    const std::string text = readWholeFile(path);
    // rfind at position 0 tests that the file starts with this text; two-space indentation and LF
    // line ends are part of the expected layout.
    EXPECT_EQ(
        text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <child>value&#10;</child>\n</root>\n", 0), 0u)
        << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);

    auto loaded = platform::xml::createElement();
    ASSERT_TRUE(loaded->loadXmlFile(path));
    EXPECT_EQ(loaded->tag(), "root");
    EXPECT_EQ(loaded->childWithTag("child")->content(), "value\n");
    // The folder's first listed entry must be doc.xml itself.
    EXPECT_EQ(std::filesystem::directory_iterator(folder.path())->path().filename(), "doc.xml");
}

TEST(XmlDocumentElement, FailuresReportALastErrorText)
{
    TempFolder folder;
    auto doc = platform::xml::createElement();
    EXPECT_FALSE(doc->loadXmlFile(folder.file("missing.xml")));
    EXPECT_NE(doc->lastErrorText(), "");

    writeWholeFile(folder.file("cut.xml"), "<root><a>1</a><b>");
    EXPECT_FALSE(doc->loadXmlFile(folder.file("cut.xml")));
    EXPECT_NE(doc->lastErrorText(), "");

    // A tag with a space is not a valid name: the save fails, the error names the tag, and no file
    // is created.
    auto bad = element("not valid");
    EXPECT_FALSE(bad->saveXml(folder.file("bad.xml")));
    EXPECT_NE(bad->lastErrorText().find("not valid"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.file("bad.xml")));

    auto root = element("root");
    EXPECT_FALSE(root->saveXml(folder.file("no/such/folder/x.xml")));
}

TEST(XmlDocumentElement, NestingIsRefusedPastAFixedDepth)
{
    const auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) {
            text += "<a>";
        }
        text += "x";
        for (int i = 0; i < levels; ++i) {
            text += "</a>";
        }
        return text;
    };
    auto doc = platform::xml::createElement();
    auto* xml = dynamic_cast<platform::xml::XmlDocumentElement*>(doc.get());
    // 512 levels load and 513 are refused.
    ASSERT_TRUE(xml->loadXmlText(nested(512)));
    EXPECT_FALSE(xml->loadXmlText(nested(513)));
    EXPECT_NE(xml->lastErrorText().find("nested deeper than 512"), std::string::npos) << xml->lastErrorText();
    // Deep enough to overflow the stack of a recursive copy.
    EXPECT_FALSE(xml->loadXmlText(nested(200000)));
    EXPECT_EQ(xml->child(0)->tag(), "a"); // the earlier document stays
}

// Sealing replaces the children by a text, and any change to that text, a wrong key or bad input
// must throw and leave the content as it was.
TEST(XmlDocumentElement, EncryptedSubtreeRestoresAndTamperingFails)
{
    auto data = element("data");
    auto options = element("OPTIONS");
    data->addChildTree(*options);
    options->addChildTree(*element("SECRET", "hunter2 \t"));
    // After sealing, the tag stays and the children are gone; their text appears nowhere in the
    // sealed content.
    data->compressAndEncrypt("0123456789");
    EXPECT_EQ(data->childCount(), 0u);
    EXPECT_EQ(data->tag(), "data");
    EXPECT_EQ(data->content().find("hunter2"), std::string::npos);
    const std::string sealed = data->content();

    struct Case
    {
        const char* name;
        std::string text;
        std::string key;
    };
    std::string flipped = sealed;
    // Flips the middle character; swapping A and B always changes it.
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
    const Case broken[] = {
        {"one character changed", flipped, "0123456789"},
        {"truncated", sealed.substr(0, sealed.size() - 8), "0123456789"},
        {"another key", sealed, "9876543210"},
        {"not base64", "plain text!", "0123456789"},
        {"empty", "", "0123456789"},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.name);
        auto copy = element("data", c.text);
        EXPECT_THROW(copy->decryptAndDecompress(c.key), vb::VbError);
        EXPECT_EQ(copy->content(), c.text);
    }

    // The right key brings back the nested tree, including the trailing blank and tab.
    data->decryptAndDecompress("0123456789");
    EXPECT_EQ(data->childWithTag("OPTIONS")->childWithTag("SECRET")->content(), "hunter2 \t");

    // Each sealing draws a fresh salt and nonce.
    auto again = element("data", "x");
    auto twice = element("data", "x");
    // The same input and key sealed twice must give different texts.
    again->compressAndEncrypt("k");
    twice->compressAndEncrypt("k");
    EXPECT_NE(again->content(), twice->content());
}
