#include "qm_f_data_module.h"

#include <exception>
#include <vector>

#include "file_copy.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kLineBreakProbeBlock = 1 << 16;

bool has_high_byte(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

} // namespace

TFQmFDataModule::TFQmFDataModule() : m_xml(std::make_unique<TOrqSimpleXML>()) {
    // The module's own settings, applied over the component's defaults: no value or entity
    // coding, so every byte of the file passes through unchanged.
    m_xml->SetIndentString("  ");
    m_xml->SetOptions({sxoAutoIndent});
}

bool TFQmFDataModule::ReformatFile(const std::string& path, const std::string& indent,
                                   const std::string& backup_name, bool backup) {
    try {
        m_xml->LoadFromFile(path);
        prepare_save(indent, line_break_for_file(path));
        // Only a file that parsed is copied, and the copy must be complete before the file is
        // rewritten: a backup asked for but not made stops the job, since the user relies on it.
        if (backup && !backup_name.empty()) nivlo::copy_file(path, backup_name);
        m_xml->SaveToFile(path);
        return true;
    } catch (const EOrqSimpleXMLError& e) {
        show_error(e.what(), e.offset());
    } catch (const std::exception& e) {
        show_error(e.what(), -1);
    }
    return false;
}

std::optional<std::string> TFQmFDataModule::reformat_to_bytes(const std::string& path,
                                                              const std::string& indent) {
    try {
        m_xml->LoadFromFile(path);
        prepare_save(indent, line_break_for_file(path));
        nivlo::MemoryStream out;
        m_xml->SaveToStream(out);
        return out.take_data();
    } catch (const EOrqSimpleXMLError& e) {
        show_error(e.what(), e.offset());
    } catch (const std::exception& e) {
        show_error(e.what(), -1);
    }
    return std::nullopt;
}

std::optional<std::string> TFQmFDataModule::reformat_bytes(const std::string& input,
                                                           const std::string& indent) {
    try {
        // Input from memory meets the file load's rule: text after the root would vanish.
        nivlo::MemoryStream in(input);
        m_xml->load_whole_input(in);
        prepare_save(indent, line_break_for_bytes(input));
        nivlo::MemoryStream out;
        m_xml->SaveToStream(out);
        return out.take_data();
    } catch (const EOrqSimpleXMLError& e) {
        show_error(e.what(), e.offset());
    } catch (const std::exception& e) {
        show_error(e.what(), -1);
    }
    return std::nullopt;
}

void TFQmFDataModule::prepare_save(const std::string& indent, const std::string& line_break) {
    m_xml->set_line_break(line_break);
    m_xml->SetIndentString(indent);
    // A document without any prolog node is written with the default declaration, which names
    // iso-8859-1. For text holding a byte of 128 or above that claim is false (such bytes are
    // most likely UTF-8) and would make every reader change the text's meaning, so the
    // declaration then names no encoding. The tree is scanned rather than the file, because the
    // claim is about what gets written: the tree holds exactly the bytes the writers emit, while
    // what the reader dropped (white space between nodes, a byte-order mark) is never written.
    TOrqSimpleXMLElemsProlog& prolog = m_xml->Prolog();
    if (prolog.Count() == 0 && subtree_has_high_byte(m_xml->Root())) {
        auto header = std::make_unique<TOrqSimpleXMLElemHeader>(nullptr);
        header->Encoding.clear();
        prolog.add(std::move(header));
    }
}

std::string TFQmFDataModule::line_break_for_file(const std::string& path) const {
    if (m_line_end != LineEnd::keep) return line_break_for_bytes({});
    // The document drops the white space between nodes, where a file's first line break usually
    // stands, so it is looked up in the file itself; reading stops at the first one.
    nivlo::FileStream in(path, nivlo::FileStream::Mode::read);
    std::string head;
    std::string block(kLineBreakProbeBlock, '\0');
    for (;;) {
        std::int64_t got = in.read(block.data(), static_cast<std::int64_t>(block.size()));
        if (got <= 0) break;
        head.append(block.data(), static_cast<std::size_t>(got));
        std::size_t at = head.find_first_of("\r\n");
        if (at == std::string::npos) {
            head.clear();
            continue;
        }
        // A CR at the end of the block needs the next byte to tell CR LF from a lone CR.
        if (head[at] == '\n' || at + 1 < head.size()) break;
    }
    return first_line_break(head);
}

std::string TFQmFDataModule::line_break_for_bytes(std::string_view input) const {
    switch (m_line_end) {
    case LineEnd::crlf: return std::string(kCrLf);
    case LineEnd::lf: return "\n";
    case LineEnd::keep: return first_line_break(input);
    }
    return std::string(kCrLf);
}

void TFQmFDataModule::show_error(const std::string& message, std::int64_t offset) {
    if (m_show_error) m_show_error(JobError{error_display_text(message), offset});
}

std::string error_display_text(const std::string& message) {
    if (message.empty()) return message;
    // Messages are UTF-8: the last character begins at the last byte that is not a continuation
    // byte (0x80 to 0xBF).
    std::size_t lead = message.size() - 1;
    while (lead > 0 && (static_cast<unsigned char>(message[lead]) & 0xC0) == 0x80)
        --lead;
    if (static_cast<unsigned char>(message[lead]) > static_cast<unsigned char>('.')) return message + ".";
    return message;
}

std::string default_backup_name(const std::string& path) {
    std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && path.find_first_of("/\\:", dot) == std::string::npos)
        return path.substr(0, dot) + ".bak";
    return path + ".bak";
}

std::string first_line_break(std::string_view bytes) {
    std::size_t at = bytes.find_first_of("\r\n");
    if (at == std::string_view::npos) return std::string(kCrLf);
    if (bytes[at] == '\n') return "\n";
    return at + 1 < bytes.size() && bytes[at + 1] == '\n' ? std::string(kCrLf) : "\r";
}

bool subtree_has_high_byte(const TOrqSimpleXMLElem& element) {
    std::vector<const TOrqSimpleXMLElem*> pending{&element};
    while (!pending.empty()) {
        const TOrqSimpleXMLElem* node = pending.back();
        pending.pop_back();
        if (has_high_byte(node->Name()) || has_high_byte(node->Value()) || has_high_byte(node->NameSpace()))
            return true;
        if (const TOrqSimpleXMLProps* props = node->properties_if_any()) {
            for (std::int64_t i = 0; i < props->Count(); ++i) {
                const TOrqSimpleXMLProp* prop = props->Item(i);
                if (has_high_byte(prop->Name) || has_high_byte(prop->Value) || has_high_byte(prop->NameSpace))
                    return true;
            }
        }
        if (const TOrqSimpleXMLElems* items = node->items_if_any())
            for (std::int64_t i = 0; i < items->Count(); ++i)
                pending.push_back(items->Item(i));
    }
    return false;
}
