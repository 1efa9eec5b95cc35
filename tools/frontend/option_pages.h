// A program's option table written out for the documents that list the
// options, so that none of them states an option by hand: a manual page's
// OPTIONS section, the widgets of xscreensaver's settings file and a bash
// completion. The build runs each program with --print-options=FORMAT
// (frontend_options.h) and puts what it prints into the installed files.
#pragma once

#include <string>

#include "frontend_options.h"

enum class OptionPage { man, xscreensaver, bash };

// The formats' names, as --print-options takes them.
constexpr const char* OPTION_PAGE_NAMES = "man, xscreensaver or bash";
bool option_page_for(const std::string& name, OptionPage& page);

// `table` as the document `page` wants it, for the program `program`:
// - man: roff, one .TP paragraph an option, its help as sentences;
// - xscreensaver: a widget for each option whose `setting` names one;
// - bash: a completion function offering the options after a dash, file
//   names after an option whose value is a file and as operands.
std::string option_page(OptionPage page, const OptionTable& table, const std::string& program);
