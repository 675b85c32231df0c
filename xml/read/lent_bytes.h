// A token's name or value: a view of bytes someone else holds (the tokenizer's window on its
// input, or a tree node's string), or a copy of its own.
//
// The tokenizer lends what it can: a name or value that stands whole in the bytes it holds is a
// view of them. A reader that changes the bytes (a run of spaces made one, a name the lenient
// reading grows after the attribute list) or that reads across the end of what is held gets a
// copy; and before the tokenizer moves or lets go of the held bytes it has every token that
// still views them keep a copy (see Tokenizer), so a view never outlives its bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "perf/compact_string.h"

namespace nivlo {

class LentBytes {
  public:
    LentBytes() = default;
    LentBytes(const LentBytes&) = delete;
    LentBytes& operator=(const LentBytes&) = delete;

    std::string_view view() const noexcept { return m_view; }
    operator std::string_view() const noexcept { return m_view; }
    std::size_t size() const noexcept { return m_view.size(); }
    bool empty() const noexcept { return m_view.empty(); }
    friend bool operator==(const LentBytes& a, std::string_view b) noexcept { return a.m_view == b; }
    // A view of someone else's bytes, not a copy.
    bool lent() const noexcept { return m_lent; }

    void clear() noexcept {
        m_view = {};
        m_lent = false;
        m_own.clear();
    }
    // Bytes of the tokenizer's held window that follow these in the input: while the view ends
    // where they start it grows over them, and otherwise they are copied.
    // Inline, as every reader calls it for every name and value; the copy is out of line.
    [[gnu::always_inline]] void borrow(std::string_view held) {
        if (!m_lent) {
            if (m_view.empty()) {
                m_own.clear();
                m_view = held;
                m_lent = true;
            } else {
                // Already a copy (a text whose runs of spaces were made one): it grows in place.
                m_own.append(held);
                m_view = m_own.view();
            }
        } else if (m_view.data() + m_view.size() == held.data() || m_view.empty()) {
            m_view = {m_view.empty() ? held.data() : m_view.data(), m_view.size() + held.size()};
        } else {
            copy_in(held);
        }
    }
    // Points at bytes that stay as they are for as long as the token is used (a tree's strings
    // while it is written).
    void lend(std::string_view bytes) noexcept {
        m_own.clear();
        m_view = bytes;
        m_lent = true;
    }
    // The same bytes as other, a view where other is one.
    void share(const LentBytes& other) {
        if (other.m_lent)
            lend(other.m_view);
        else
            assign(other.m_view);
    }
    // Copies, whatever the bytes are.
    void assign(std::string_view bytes) {
        if (!m_lent && !m_view.empty() && bytes.data() >= m_view.data() && bytes.data() < m_view.data() + m_view.size()) {
            // A part of the own copy: copied out first, as the copy is rewritten.
            const std::string part(bytes);
            m_own.clear();
            m_own.append(part);
        } else {
            m_own.clear();
            m_own.append(bytes);
        }
        m_lent = false;
        m_view = m_own.view();
    }
    void append(std::string_view bytes) {
        keep();
        m_own.append(bytes);
        m_view = m_own.view();
    }
    void push_back(char c) {
        keep();
        m_own.push_back(c);
        m_view = m_own.view();
    }
    // Only part of the bytes, part being a view of them.
    void narrow(std::string_view part) {
        if (m_lent)
            m_view = part;
        else
            assign(part);
    }
    void remove_prefix(std::size_t n) { narrow(m_view.substr(n)); }
    void remove_suffix(std::size_t n) { narrow(m_view.substr(0, m_view.size() - n)); }
    [[gnu::noinline]] void copy_in(std::string_view bytes) { append(bytes); }
    // For a reader that adds many runs to the copy: the copy's builder, which it appends to
    // directly, then settle() before the bytes are looked at again.
    ByteBuilder& own() {
        keep();
        return m_own;
    }
    void settle() noexcept {
        if (!m_lent) m_view = m_own.view();
    }
    // Copies what is still a view into the own buffer.
    void keep() {
        if (!m_lent) return;
        m_lent = false;
        m_own.clear();
        m_own.append(m_view);
        m_view = m_own.view();
    }
    // Drops a view without copying it: what the token no longer uses.
    void forget() noexcept {
        if (m_lent) {
            m_view = {};
            m_lent = false;
        }
    }
    // The bytes as a string; empty afterwards. An own copy is handed over without copying.
    CompactString take() {
        if (!m_lent) {
            m_view = {};
            return m_own.take();
        }
        CompactString s(m_view);
        clear();
        return s;
    }

  private:
    std::string_view m_view;
    bool m_lent = false;
    ByteBuilder m_own;
};

// The bytes as a string, as take_bytes gives a builder's.
inline CompactString take_bytes(LentBytes& bytes) { return bytes.take(); }

} // namespace nivlo
