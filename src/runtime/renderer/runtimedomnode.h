#pragma once
// A snapshot of the focused element that a page reported: its tag and
// whether it takes text input.

#include "cef_dom.h"

class RuntimeDOMNode : public CefDOMNode
{
public:
    RuntimeDOMNode(cef_dom_node_type_t type, const CefString &tagName, bool editable)
        : m_type(type), m_tagName(tagName), m_editable(editable) {}

    cef_dom_node_type_t GetType() override { return m_type; }
    bool IsElement() override { return m_type == DOM_NODE_TYPE_ELEMENT; }
    bool IsEditable() override { return m_editable; }
    CefString GetElementTagName() override { return IsElement() ? m_tagName : CefString(); }

private:
    const cef_dom_node_type_t m_type;
    const CefString m_tagName;
    const bool m_editable;

    IMPLEMENT_REFCOUNTING(RuntimeDOMNode);
};
