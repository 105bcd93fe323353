#include "app/core/xml.h"

#include "app/core/console.h"
#include "app/core/file_layer.h"

#include <new>
#include <pugixml.hpp>
#include <strings.h>

namespace {

pugi::xml_node NodeOf(void* p) { return pugi::xml_node(static_cast<pugi::xml_node_struct*>(p)); }

pugi::xml_node FirstElement(pugi::xml_node n) {
    while (n && n.type() != pugi::node_element) n = n.next_sibling();
    return n;
}

}  // namespace

const char* KSLXmlElement::Name() const { return m_node ? NodeOf(m_node).name() : ""; }

const char* KSLXmlElement::Text() const { return m_node ? NodeOf(m_node).text().get() : ""; }

KSLXmlElement KSLXmlElement::NextSibling() const {
    if (!m_node) return KSLXmlElement();
    return KSLXmlElement(FirstElement(NodeOf(m_node).next_sibling()).internal_object());
}

KSLXmlElement KSLXmlElement::FirstChild() const {
    if (!m_node) return KSLXmlElement();
    return KSLXmlElement(FirstElement(NodeOf(m_node).first_child()).internal_object());
}

const char* KSLXmlElement::Attribute(const char* name) const {
    if (!m_node || !name) return nullptr;
    pugi::xml_attribute a = NodeOf(m_node).attribute(name);
    return a ? a.value() : nullptr;
}

KSLXmlElement XmlFindChild(KSLXmlElement element, const char* name) {
    if (!name) return KSLXmlElement();
    for (KSLXmlElement c = element.FirstChild(); c; c = c.NextSibling())
        if (strcasecmp(c.Name(), name) == 0) return c;
    return KSLXmlElement();
}

int KSLXmlProcessor::ProcessBuffer(const void* data, size_t size, const char* name) {
    if (!name) name = "(memory)";
    pugi::xml_document doc;
    pugi::xml_parse_result result;
    try {
        result = doc.load_buffer(data, size);
    } catch (const std::bad_alloc&) {
        ConsolePrint("XML %s: out of memory while parsing", name);
        return 0;
    }
    if (!result) {
        ConsolePrint("XML %s: parse error at byte %lld: %s", name, static_cast<long long>(result.offset),
                     result.description());
        return 0;
    }
    pugi::xml_node first = FirstElement(doc.first_child());
    if (!first) {
        ConsolePrint("XML %s: no element in the document", name);
        return 0;
    }
    ProcessDocument(KSLXmlElement(first.internal_object()));
    return 1;
}

int KSLXmlProcessor::ProcessFile(const char* path) {
    const uint32_t size = EngineFileOpen(path);
    if (size == 0) {
        ConsolePrint("XML %s: file not found", path ? path : "(null)");
        return -1;
    }
    char* buffer = new (std::nothrow) char[size];
    if (!buffer) {
        EngineFileClose();
        ConsolePrint("XML %s: out of memory for %u bytes", path, size);
        return 0;
    }
    const uint32_t got = EngineFileRead(buffer, size);
    EngineFileClose();
    const int rc = got == size ? ProcessBuffer(buffer, size, path) : 0;
    if (got != size) ConsolePrint("XML %s: read %u of %u bytes", path, got, size);
    delete[] buffer;
    return rc;
}
