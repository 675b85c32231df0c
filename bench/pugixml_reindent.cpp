// pugixml-reindent: the second reference program. Parses FILE keeping the declaration, the
// document type, comments and processing instructions, and saves it indented.
// Usage: pugixml-reindent FILE OUT [SPACES]   (SPACES defaults to 2)
#include <cstdio>
#include <cstdlib>
#include <string>

#include <pugixml.hpp>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: pugixml-reindent FILE OUT [SPACES]\n");
        return 2;
    }
    const std::string indent(argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 2, ' ');
    pugi::xml_document doc;
    const unsigned flags = pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype |
                           pugi::parse_comments | pugi::parse_pi;
    const pugi::xml_parse_result parsed = doc.load_file(argv[1], flags);
    if (!parsed) {
        std::fprintf(stderr, "%s: %s at byte %lld\n", argv[1], parsed.description(),
                     static_cast<long long>(parsed.offset));
        return 1;
    }
    if (!doc.save_file(argv[2], indent.c_str(), pugi::format_indent)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
