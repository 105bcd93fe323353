#include "app/core/xml.h"

#include "app/core/console.h"
#include "app/core/file_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Reads records shaped like the collectable documents: one per top-level element.
class RecordReader : public KSLXmlProcessor {
public:
    struct Record {
        std::string element, type, id, assetName, kind;
        int members = 0;
    };
    void ProcessDocument(KSLXmlElement first) override {
        ++calls;
        for (KSLXmlElement e = first; e; e = e.NextSibling()) {
            Record r;
            r.element = e.Name();
            r.type = XmlFindChild(e, "type").Text();
            r.id = XmlFindChild(e, "ID").Text();
            r.assetName = XmlFindChild(XmlFindChild(e, "asset"), "name").Text();
            const char* kind = e.Attribute("kind");
            r.kind = kind ? kind : "<none>";
            for (KSLXmlElement c = e.FirstChild(); c; c = c.NextSibling())
                if (strcmp(c.Name(), "collectable") == 0) ++r.members;
            records.push_back(r);
        }
    }
    int calls = 0;
    std::vector<Record> records;
};

std::vector<std::string> g_messages;
void CaptureConsole(int, const char* text, int) { g_messages.emplace_back(text); }

const char* const kDocument =
    "<?xml version=\"1.0\"?>\n"
    "<!-- collectables of act 1 -->\n"
    "<Collectable kind=\"story\"><Type>JOURNAL</Type><id>17</id>"
    "<Asset><group>docs</group><Name>page_a</Name></Asset></Collectable>\n"
    "<collectable_group><type>EMAIL</type><id>20</id>"
    "<collectable><id>21</id></collectable><!-- x --><collectable><id>22</id></collectable>"
    "</collectable_group>\n";

}  // namespace

TEST(Xml, ProcessorWalksElementsAndFindsChildrenWithoutCase) {
    RecordReader reader;
    ASSERT_EQ(reader.ProcessBuffer(kDocument, strlen(kDocument), "act1.xml"), 1);
    EXPECT_EQ(reader.calls, 1);
    ASSERT_EQ(reader.records.size(), 2u);
    const RecordReader::Record& a = reader.records[0];
    EXPECT_EQ(a.element, "Collectable");
    EXPECT_EQ(a.type, "JOURNAL");
    EXPECT_EQ(a.id, "17");
    EXPECT_EQ(a.assetName, "page_a");
    EXPECT_EQ(a.kind, "story");
    const RecordReader::Record& g = reader.records[1];
    EXPECT_EQ(g.element, "collectable_group");
    EXPECT_EQ(g.type, "EMAIL");
    EXPECT_EQ(g.members, 2);
    EXPECT_EQ(g.assetName, "");
    EXPECT_EQ(g.kind, "<none>");
    EXPECT_FALSE(XmlFindChild(KSLXmlElement(), "type"));
}

TEST(Xml, BadDocumentsAreReportedAndNotProcessed) {
    const char* const documents[] = {
        "<a><b>unclosed</a>",
        "<a attr=\"x></a>",
        "",
        "<!-- only a comment -->",
    };
    ConsoleForwardHook previous = SetConsoleForwardHook(CaptureConsole);
    for (const char* doc : documents) {
        g_messages.clear();
        RecordReader reader;
        EXPECT_EQ(reader.ProcessBuffer(doc, strlen(doc), "bad.xml"), 0) << doc;
        EXPECT_EQ(reader.calls, 0) << doc;
        ASSERT_FALSE(g_messages.empty()) << doc;
        EXPECT_NE(g_messages.back().find("bad.xml"), std::string::npos);
    }
    SetConsoleForwardHook(previous);
}

TEST(Xml, ReadsDocumentsThroughTheFileLayer) {
    char tmpl[] = "/tmp/qentara_xml_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::filesystem::create_directories(dir + "/Data");
    FILE* f = fopen((dir + "/Data/Act1.XML").c_str(), "wb");
    fputs(kDocument, f);
    fclose(f);
    SetDataRoot(dir.c_str());

    RecordReader reader;
    EXPECT_EQ(reader.ProcessFile("data\\act1.xml"), 1);
    EXPECT_EQ(reader.records.size(), 2u);
    RecordReader missing;
    EXPECT_EQ(missing.ProcessFile("data\\act2.xml"), -1);
    EXPECT_EQ(missing.calls, 0);

    SetDataRoot("");
    std::filesystem::remove_all(dir);
}
