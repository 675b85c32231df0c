// The node tree: nodes, child lists, attribute lists and attributes.
#include <algorithm>
#include <vector>

#include "messages.h"
#include "orq_simple_xml.h"

using nivlo::NameList;

namespace {

// Destroys nodes without recursing once per level: each node's children move to the worklist
// before the node itself goes, so a chain a million deep needs no machine stack.
void destroy_iteratively(std::vector<std::unique_ptr<TOrqSimpleXMLElem>> work) {
    std::reverse(work.begin(), work.end());
    while (!work.empty()) {
        std::unique_ptr<TOrqSimpleXMLElem> node = std::move(work.back());
        work.pop_back();
        if (TOrqSimpleXMLElems* items = node->items_if_any()) {
            std::vector<std::unique_ptr<TOrqSimpleXMLElem>> children = items->take_children();
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                work.push_back(std::move(*it));
        }
        node.reset();
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

TOrqSimpleXMLElem::TOrqSimpleXMLElem(TOrqSimpleXMLElem* owner)
    : m_parent(owner), m_reached_document(owner ? owner->m_reached_document : nullptr) {}

TOrqSimpleXMLElem::~TOrqSimpleXMLElem() {
    m_parent = nullptr;
    TOrqSimpleXMLElem::Clear();
    m_items.reset();
    m_properties.reset();
}

void TOrqSimpleXMLElem::Clear() {
    if (m_items) m_items->Clear();
    if (m_properties) m_properties->Clear();
}

void TOrqSimpleXMLElem::SetName(std::string_view name) {
    if (name.empty() || name == m_name) return;
    if (m_parent != nullptr && !m_name.empty()) m_parent->Items().RenameItem(this, name);
    m_name.assign(name);
}

TOrqSimpleXMLElems& TOrqSimpleXMLElem::Items() {
    if (!m_items) m_items = std::make_unique<TOrqSimpleXMLElems>(this);
    return *m_items;
}

TOrqSimpleXMLProps& TOrqSimpleXMLElem::Properties() {
    if (!m_properties) m_properties = std::make_unique<TOrqSimpleXMLProps>(this);
    return *m_properties;
}

TOrqSimpleXML* TOrqSimpleXMLElem::SimpleXML() const {
    return m_reached_document;
}

std::string TOrqSimpleXMLElem::FullName() const {
    if (m_namespace.empty()) return m_name;
    std::string full;
    full.reserve(m_namespace.size() + 1 + m_name.size());
    full.append(m_namespace).append(":").append(m_name);
    return full;
}

std::int64_t TOrqSimpleXMLElem::SubtreeCount() const {
    std::int64_t total = 0;
    std::vector<const TOrqSimpleXMLElem*> work{this};
    while (!work.empty()) {
        const TOrqSimpleXMLElem* node = work.back();
        work.pop_back();
        ++total;
        if (const TOrqSimpleXMLElems* items = node->m_items.get())
            for (std::int64_t i = 0; i < items->Count(); ++i)
                work.push_back(items->Item(i));
    }
    return total;
}

void TOrqSimpleXMLElem::Error(std::string_view message, std::int64_t offset) const {
    throw EOrqSimpleXMLError(std::string(message), offset);
}

void TOrqSimpleXMLElem::FmtError(std::string_view format, std::initializer_list<std::string_view> args,
                                 std::int64_t offset) const {
    throw EOrqSimpleXMLError(nivlo::msg::format_message(format, args), offset);
}

// ---------------------------------------------------------------------------------------------

TOrqSimpleXMLElems::~TOrqSimpleXMLElems() {
    m_parent = nullptr;
    TOrqSimpleXMLElems::Clear();
    m_list.reset();
}

void TOrqSimpleXMLElems::Clear() {
    if (!m_list) return;
    // Children without children of their own are destroyed in place; only deeper subtrees
    // need the worklist that keeps destruction off the machine stack.
    for (std::int64_t i = 0; i < m_list->count(); ++i) {
        TOrqSimpleXMLElems* grandchildren = m_list->object(i)->items_if_any();
        if (grandchildren != nullptr && grandchildren->Count() > 0) {
            destroy_iteratively(m_list->take_all());
            return;
        }
    }
    m_list->clear();
}

std::vector<std::unique_ptr<TOrqSimpleXMLElem>> TOrqSimpleXMLElems::take_children() {
    if (!m_list) return {};
    return m_list->take_all();
}

TOrqSimpleXMLElem* TOrqSimpleXMLElems::Item(std::int64_t index) const {
    if (!m_list) return nullptr;
    if (index >= m_list->count()) return nullptr;
    return m_list->object(index);
}

void TOrqSimpleXMLElems::add_node(std::unique_ptr<TOrqSimpleXMLElem> node) {
    if (!m_list) m_list.emplace();
    std::string_view key = node->Name();
    m_list->append(key, std::move(node));
}

void TOrqSimpleXMLElems::RenameItem(const TOrqSimpleXMLElem* node, std::string_view new_name) {
    if (!m_list || m_list->empty()) return;
    std::int64_t index = m_list->index_of(node);
    if (index >= 0) m_list->set_key(index, new_name);
}

void TOrqSimpleXMLElems::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                      TOrqSimpleXML* Document) {
    if (!m_list) return;
    for (std::int64_t i = 0; i < m_list->count(); ++i)
        m_list->object(i)->SaveToStream(Stream, IndentPrefix, Document);
}

// ---------------------------------------------------------------------------------------------

TOrqSimpleXML* TOrqSimpleXMLProp::SimpleXML() const {
    if (Parent == nullptr) return nullptr;
    return Parent->SimpleXML();
}

std::string TOrqSimpleXMLProp::SaveToString() const {
    std::string value = Value;
    if (TOrqSimpleXML* doc = SimpleXML()) doc->DoEncodeValue(value);
    // A value read between apostrophes may hold a double quote; written as is it would end the
    // value early and the file would no longer load.
    if (value.find('"') != std::string::npos) {
        std::string quoted;
        quoted.reserve(value.size() + 16);
        for (char c : value) {
            if (c == '"')
                quoted.append("&quot;");
            else
                quoted.push_back(c);
        }
        value.swap(quoted);
    }
    std::string out;
    out.reserve(NameSpace.size() + Name.size() + value.size() + 5);
    out.push_back(' ');
    if (!NameSpace.empty()) out.append(NameSpace).push_back(':');
    out.append(Name).append("=\"").append(value).push_back('"');
    return out;
}

// ---------------------------------------------------------------------------------------------

TOrqSimpleXMLProps::~TOrqSimpleXMLProps() {
    m_parent = nullptr;
    TOrqSimpleXMLProps::Clear();
    m_list.reset();
}

void TOrqSimpleXMLProps::Clear() {
    if (m_list) m_list->clear();
}

TOrqSimpleXMLProp* TOrqSimpleXMLProps::Add(std::string_view name, std::string_view value) {
    if (!m_list) m_list.emplace();
    auto prop = std::make_unique<TOrqSimpleXMLProp>();
    prop->Name.assign(name);
    prop->Value.assign(value);
    prop->Parent = this;
    return m_list->append(name, std::move(prop));
}

TOrqSimpleXMLProp* TOrqSimpleXMLProps::Item(std::int64_t index) const {
    if (!m_list) return nullptr;
    return m_list->object(index);
}

TOrqSimpleXMLProp* TOrqSimpleXMLProps::ItemByName(std::string_view name, std::string_view default_value) {
    if (m_list) {
        std::int64_t index = m_list->find_key_last(name);
        if (index >= 0) return m_list->object(index);
    }
    TOrqSimpleXML* doc = SimpleXML();
    if (doc != nullptr && doc->Options().contains(sxoAutoCreate)) return Add(name, default_value);
    return nullptr;
}

std::string TOrqSimpleXMLProps::ValueByName(std::string_view name, std::string_view default_value) {
    TOrqSimpleXMLProp* prop = ItemByName(name, default_value);
    return prop ? prop->Value : std::string(default_value);
}

TOrqSimpleXML* TOrqSimpleXMLProps::SimpleXML() const {
    return m_parent ? m_parent->SimpleXML() : nullptr;
}

void TOrqSimpleXMLProps::SaveToStream(nivlo::Stream& Stream) {
    if (!m_list || m_list->empty()) return;
    std::string text;
    for (std::int64_t i = 0; i < m_list->count(); ++i)
        text += m_list->object(i)->SaveToString();
    Stream.write_all(text);
}

void TOrqSimpleXMLProps::Error(std::string_view message, std::int64_t offset) const {
    throw EOrqSimpleXMLError(std::string(message), offset);
}

void TOrqSimpleXMLProps::FmtError(std::string_view format, std::initializer_list<std::string_view> args,
                                  std::int64_t offset) const {
    throw EOrqSimpleXMLError(nivlo::msg::format_message(format, args), offset);
}
