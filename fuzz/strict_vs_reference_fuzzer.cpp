// The strict reading against a conforming parser: Debian's libexpat, with namespaces, reading no
// external entity. Whatever one accepts the other accepts; the streaming job and the tree's load
// refuse the same documents; and a document accepted strictly is written exactly as without the
// strict reading.
//
// Inputs the two may judge apart by design are left out, each for its reason:
// - an encoding declared other than UTF-8, US-ASCII or ISO-8859-1: libexpat knows no other, and
//   our reader passes the bytes of any encoding through;
// - a text form other than plain bytes (UTF-16, UTF-32, EBCDIC): the UTF-16 converter and the
//   refusal of the others are checked by the job target;
// - an ATTLIST declaration: a non-validating parser still applies the defaults it declares
//   (namespace declarations among them) and normalises tokenized values, which our reader
//   does not;
// - a name holding a byte of 128 or above that libexpat refuses: our reader takes such bytes as
//   name characters in whatever encoding, libexpat judges the character by its own tables;
// - the limits on entity expansion, libexpat's and ours, which refuse a document for its size
//   alone;
// - a version number other than "1." and digits, which libexpat takes;
// - whatever the lenient reading refuses too, which the strict reading cannot take: a processing
//   instruction whose target starts with "xml-stylesheet" and whose data is not pseudo-attributes
//   (XML allows any text there), nesting deeper than the readers' limit, and the like.
//
// Input: one byte (unused; the other document targets read settings from it), then the document.
#include <expat.h>

#include <optional>
#include <string>

#include "encoding/forms.h"
#include "fuzz_support.h"
#include "qm_f_data_module.h"

namespace {

struct Reference {
    bool accepted = false;
    XML_Error error = XML_ERROR_NONE;
    std::int64_t at = -1;
};

Reference expat_reads(const std::string& doc) {
    XML_Parser p = XML_ParserCreateNS(nullptr, '\x01');
    XML_SetHashSalt(p, 1);
    Reference r;
    r.accepted = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), XML_TRUE) == XML_STATUS_OK;
    if (!r.accepted) {
        r.error = XML_GetErrorCode(p);
        r.at = XML_GetCurrentByteIndex(p);
    }
    XML_ParserFree(p);
    return r;
}

struct Ours {
    std::optional<std::string> streamed, through_tree;
    std::string error;
};

Ours strict_reads(const std::string& doc, bool strict) {
    TFQmFDataModule job;
    job.FXml().set_strict(strict);
    Ours out;
    job.set_error_handler([&](const JobError& e) { out.error = e.text; });
    out.streamed = job.reformat_bytes(doc, "  ");
    out.through_tree = job.reformat_bytes_through_tree(doc, "  ");
    return out;
}

bool names_foreign_encoding(std::string doc) {
    if (doc.compare(0, 3, "\xEF\xBB\xBF") == 0) doc.erase(0, 3);
    if (doc.compare(0, 5, "<?xml") != 0) return false;
    const std::size_t end = doc.find("?>");
    const std::size_t at = doc.find("encoding", 0);
    if (at == std::string::npos || at > end) return false;
    const std::size_t quote = doc.find_first_of("\"'", at);
    if (quote == std::string::npos || quote > end) return false;
    const std::size_t close = doc.find(doc[quote], quote + 1);
    if (close == std::string::npos) return false;
    std::string name = doc.substr(quote + 1, close - quote - 1);
    for (char& c : name)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return name != "UTF-8" && name != "US-ASCII" && name != "ISO-8859-1";
}

// libexpat refused a name character at or right after where it stopped.
bool refused_high_byte(const std::string& doc, const Reference& r) {
    if (r.error != XML_ERROR_INVALID_TOKEN && r.error != XML_ERROR_SYNTAX &&
        r.error != XML_ERROR_UNBOUND_PREFIX)
        return false;
    for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(r.at, 0)); i < doc.size(); ++i) {
        const auto c = static_cast<unsigned char>(doc[i]);
        if (c >= 0x80) return true;
        if (c == '>' || c == '=' || c == '"' || c == '\'' || c == ' ' || c == '\n') break;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string doc = nivlo::fuzz::bytes_of(data + 1, size - 1);
    try {
        const nivlo::InputForm form = nivlo::input_form_of(doc);
        if (form.is_utf16()) return 0;
    } catch (const EOrqSimpleXMLError&) {
        return 0;
    }
    if (names_foreign_encoding(doc) || doc.find("<!ATTLIST") != std::string::npos) return 0;

    const Ours strict = strict_reads(doc, true);
    if (strict.streamed.has_value() != strict.through_tree.has_value())
        nivlo::fuzz::broken("the strict job and the strict tree disagree",
                            strict.streamed ? "the tree refused: " + strict.error
                                            : "the job refused: " + strict.error);
    const bool ours = strict.streamed.has_value();
    if (ours) {
        const Ours lenient = strict_reads(doc, false);
        if (lenient.streamed != strict.streamed || lenient.through_tree != strict.through_tree)
            nivlo::fuzz::broken("the strict reading changed the output", lenient.error);
    }
    const Reference reference = expat_reads(doc);
    if (ours == reference.accepted) return 0;
    if (!ours && !strict_reads(doc, false).streamed) return 0;
    if (!ours && strict.error.find("is not a valid version") != std::string::npos) return 0;
    if (!ours && strict.error.find("bytes in all") != std::string::npos) return 0;
    if (ours && refused_high_byte(doc, reference)) return 0;
    if (ours && reference.error == XML_ERROR_AMPLIFICATION_LIMIT_BREACH) return 0;
    nivlo::fuzz::broken(ours ? "accepted strictly, refused by the reference"
                             : "refused strictly, accepted by the reference",
                        ours ? XML_ErrorString(reference.error) : strict.error);
}
