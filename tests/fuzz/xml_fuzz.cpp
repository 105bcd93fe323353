// XML documents, walked the way the game's processors walk them: every element, its text and its attributes.
#include <cstring>

#include "app/core/xml.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class Walker : public KSLXmlProcessor {
public:
    void ProcessDocument(KSLXmlElement first) override { Walk(first, 0); }

private:
    size_t m_seen = 0;
    void Walk(KSLXmlElement e, int depth) {
        for (; e && depth < 256; e = e.NextSibling()) {
            m_seen += std::strlen(e.Name()) + std::strlen(e.Text());
            for (const char* a : {"name", "id", "count", "type"})
                if (const char* v = e.Attribute(a)) m_seen += std::strlen(v);
            XmlFindChild(e, "collectable");
            Walk(e.FirstChild(), depth + 1);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Walker walker;
    walker.ProcessBuffer(data, size, "fuzz.xml");
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("collectables.xml",
                  "<?xml version=\"1.0\"?>\n<collectable_group name=\"deck\">\n"
                  "  <collectable id=\"1\" type=\"log\" count=\"2\">Captain's log</collectable>\n"
                  "  <collectable id=\"2\"><![CDATA[a <b> text]]></collectable>\n</collectable_group>\n");
    seeds.AddText("objectives.xml", "<objectives><objective name=\"escape\" id=\"7\"/><!-- c --><objective/></objectives>");
}
