// The ordered (key, object) list behind the child, attribute and prolog lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"
#include "messages.h"

namespace nivlo {

// Entries stay in the order appended; several may share a key. The list owns its objects.
template <class T> class NameList {
  public:
    std::int64_t count() const { return static_cast<std::int64_t>(m_entries.size()); }
    bool empty() const { return m_entries.empty(); }

    // The object at index; raises ListIndexError outside 0 .. count - 1.
    T* object(std::int64_t index) const { return m_entries[checked(index)].object.get(); }

    // Amortised O(1): appending never rebuilds an index.
    T* append(std::string_view key, std::unique_ptr<T> object) {
        T* raw = object.get();
        m_entries.push_back(Entry{std::string(key), std::move(object)});
        return raw;
    }

    // Destroys the objects from index 0 upwards, then empties the list.
    void clear() {
        for (auto& e : m_entries)
            e.object.reset();
        m_entries.clear();
    }

  private:
    struct Entry {
        std::string key;
        std::unique_ptr<T> object;
    };
    std::size_t checked(std::int64_t index) const {
        if (index < 0 || index >= count())
            throw ListIndexError(msg::format_message(msg::kListIndex, {std::to_string(index)}));
        return static_cast<std::size_t>(index);
    }
    std::vector<Entry> m_entries;
};

} // namespace nivlo
