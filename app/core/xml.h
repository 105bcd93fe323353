#pragma once
// XML documents read through the engine file layer and handed to a processor.
#include <cstddef>

// A handle to one element of a parsed document; valid while the processor's
// ProcessDocument runs. A null handle answers "" for texts and null handles for links.
class KSLXmlElement {
public:
    KSLXmlElement() = default;
    explicit operator bool() const { return m_node != nullptr; }
    bool operator==(const KSLXmlElement& other) const { return m_node == other.m_node; }

    const char* Name() const;
    // The element's own text (its first text or CDATA child); "" when none.
    const char* Text() const;
    // The next sibling that is an element.
    KSLXmlElement NextSibling() const;
    // The first child that is an element.
    KSLXmlElement FirstChild() const;
    // The attribute's value, or null when the element has no such attribute (name matched exactly).
    const char* Attribute(const char* name) const;

private:
    friend class KSLXmlProcessor;
    explicit KSLXmlElement(void* node) : m_node(node) {}
    void* m_node = nullptr;
};

// First child element whose name equals name without regard to case; null when none.
KSLXmlElement XmlFindChild(KSLXmlElement element, const char* name);

// Base of the XML processors: a document is parsed and its first element handed to
// ProcessDocument, which walks the elements it wants.
class KSLXmlProcessor {
public:
    virtual ~KSLXmlProcessor() = default;
    virtual void ProcessDocument(KSLXmlElement firstElement) = 0;

    // Reads the document through EngineFileOpen; 1 when processed, -1 when the file is
    // missing, 0 when it does not parse (reported, ProcessDocument not called).
    int ProcessFile(const char* path);
    // Parses a document held in memory; name is used in messages.
    int ProcessBuffer(const void* data, size_t size, const char* name);
};
