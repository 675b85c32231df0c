// A digest of a whole tree, for tests that compare two loads of the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "orq_simple_xml.h"

namespace nivlo::test {

// Folds text into a 64-bit FNV-1a state that each call takes and returns, so the order of calls is
// part of the result. Prolog values go in first, then the nodes from the root down. An explicit
// stack holds the nodes still to visit, so deep nesting costs no call depth.
inline std::uint64_t fnv1a(std::uint64_t h, std::string_view bytes) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

inline constexpr std::uint64_t kFnvBasis = 14695981039346656037ull;

// Every node in document order: its kind, depth, name, prefix, value and attributes.
inline std::uint64_t tree_digest(TOrqSimpleXML& doc) {
    std::uint64_t h = kFnvBasis;
    for (std::int64_t i = 0; i < doc.Prolog().Count(); ++i)
        h = fnv1a(h, doc.Prolog().Item(i)->Value());
    std::vector<std::pair<TOrqSimpleXMLElem*, int>> work{{&doc.Root(), 0}};
    while (!work.empty()) {
        auto [node, depth] = work.back();
        work.pop_back();
        // The type name is implementation-defined: compare digests within one build, not with
        // stored constants.
        h = fnv1a(h, typeid(*node).name());
        // Depth tells a sibling from a child: c is at 1 in <a><b/><c/></a>, at 2 in
        // <a><b><c/></b></a>.
        h = fnv1a(h, std::to_string(depth));
        for (std::string_view field : {node->Name(), node->NameSpace(), node->Value()}) {
            h = fnv1a(h, field);
            h = fnv1a(h, "|");
        }
        if (auto* props = node->properties_if_any())
            for (std::int64_t i = 0; i < props->Count(); ++i) {
                const TOrqSimpleXMLProp* p = props->Item(i);
                h = fnv1a(h, p->NameSpace);
                h = fnv1a(h, ":");
                h = fnv1a(h, p->Name);
                h = fnv1a(h, "=");
                h = fnv1a(h, p->Value);
            }
        // Pushed last to first, since the stack is taken from its back: the first child and its
        // subtree are hashed before the second.
        if (auto* items = node->items_if_any())
            for (std::int64_t i = items->Count(); i-- > 0;)
                work.push_back({items->Item(i), depth + 1});
    }
    return h;
}

} // namespace nivlo::test
