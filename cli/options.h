// The command line of nivlo-cli: what it asks for, read from the arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qm_f_data_module.h"

struct CliOptions {
    std::string indent = "\t";
    // --backup: each FILE's window backup name.
    bool backup = false;
    // --backup-to NAME; empty when not given.
    std::string backup_to;
    LineEnd line_end = LineEnd::crlf;
    // --keep-text: no text changes (see TOrqSimpleXML::keep_text).
    bool keep_text = false;
    // --blank-lines N and --keep-attribute-breaks: the input's layout kept (see
    // TOrqSimpleXML::set_blank_lines and set_keep_attribute_breaks).
    std::uint32_t blank_lines = 0;
    bool keep_attribute_breaks = false;
    // --strict: refuse what XML with namespaces does not allow (see TOrqSimpleXML::strict).
    bool strict = false;
    bool check = false;
    bool to_stdout = false;
    // -r: a FILE that is a folder stands for the files in it and its subfolders whose names
    // match include (the default pattern when empty).
    bool recursive = false;
    std::string include;
    // -j N: how many files are re-indented at once; 0: as many as there are processors.
    unsigned jobs = 0;
    // As given, in order; "-" stands for standard input.
    std::vector<std::string> files;
};

enum class CliAction { run, help, version, usage_error };

struct CliParse {
    CliAction action = CliAction::run;
    CliOptions options;
    // Why the command line was refused (CliAction::usage_error).
    std::string error;
};

// Reads the arguments after the program name. Options and files may be mixed; "--" ends the
// options; short options may be grouped ("-tb", "-s4").
CliParse parse_command_line(const std::vector<std::string>& args);

// The text of --help.
const char* usage_text();
