// `launcher manual`: the manual page (roff, section 1), made from the same table and options the
// help is made from, so the two cannot disagree. The build writes it as share/man/man1/launcher.1.
#include <CLI/CLI.hpp>

#include <iostream>
#include <sstream>
#include <string>

#include "Subcommand.h"

namespace launcher {
namespace {

/// `text` as roff prints it literally: backslashes and hyphens escaped, no line read as a request.
std::string Roff(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    lineStart = c == '\n';
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  return out;
}

/// A help text's paragraphs (split at blank lines) as roff paragraphs, its lines kept; indented
/// lines (a table) are set as they are.
std::string Paragraphs(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find("\n\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string paragraph = text.substr(at, end - at);
    std::string lines;
    bool filled = true;
    for (std::size_t from = 0; from < paragraph.size();) {
      auto feed = paragraph.find('\n', from);
      if (feed == std::string::npos) feed = paragraph.size();
      const std::string line = paragraph.substr(from, feed - from);
      from = feed + 1;
      if (line.empty()) continue;
      const bool table = line.front() == ' ';
      if (table && filled) lines += ".nf\n";
      if (!table && !filled) lines += ".fi\n";
      if (!table && filled && !lines.empty()) lines += ".br\n";
      filled = !table;
      lines += Roff(line) + "\n";
    }
    if (!filled) lines += ".fi\n";
    if (!lines.empty()) out += ".PP\n" + lines;
    at = end + 2;
  }
  return out;
}

/// One option as a tagged paragraph: its names, its value's kind and default, then what it does.
std::string OptionEntry(const CLI::Option& option) {
  std::ostringstream out;
  out << ".TP\n";
  if (option.nonpositional()) {
    out << "\\fB" << Roff(option.get_name(false, true)) << "\\fR";
  } else {
    out << "\\fI" << Roff(option.get_name(true)) << "\\fR";
  }
  if (option.nonpositional() && !option.get_type_name().empty())
    out << " \\fI" << Roff(option.get_type_name()) << "\\fR";
  out << "\n" << Roff(option.get_description());
  if (!option.get_default_str().empty() && !option.get_type_name().empty())
    out << " (default: " << Roff(option.get_default_str()) << ")";
  if (option.get_required()) out << " (required)";
  out << "\n";
  return out.str();
}

void PrintManual(const CLI::App& host) {
  std::ostringstream page;
  page << ".TH LAUNCHER 1 \"\" \"launcher " << TESSERA_HOST_VERSION << "\" \"User Commands\"\n"
       << ".SH NAME\nlauncher \\- " << Roff(host.get_description()) << "\n"
       << ".SH SYNOPSIS\n\\fBlauncher\\fR \\fISUBCOMMAND\\fR [\\fIOPTIONS\\fR]\n"
       << ".br\n\\fBlauncher help\\fR [\\fISUBCOMMAND\\fR]\n"
       << ".SH OPTIONS\n";
  for (const CLI::Option* option : host.get_options()) page << OptionEntry(*option);
  page << ".SH SUBCOMMANDS\n";
  for (const CLI::App* command : host.get_subcommands([](const CLI::App*) { return true; })) {
    if (command->get_group().empty()) continue;  // hidden
    page << ".SS \"launcher " << Roff(command->get_name());
    for (const CLI::Option* option : command->get_options())
      if (!option->nonpositional())
        page << " " << (option->get_required() ? "" : "[") << Roff(option->get_name(true))
             << (option->get_required() ? "" : "]");
    page << " [OPTIONS]\"\n" << Paragraphs(command->get_description());
    for (const CLI::Option* option : command->get_options())
      if (option != command->get_help_ptr()) page << OptionEntry(*option);
    page << Paragraphs(command->get_footer());
  }
  page << ".SH EXIT STATUS\n"
       << ".TP\n0\nSuccess.\n.TP\n1\nThe work failed; one line on standard error says why.\n"
       << ".TP\n2\nThe command line was wrong; one line on standard error says why.\n";
  std::cout << page.str();
}

Runner DeclareManual(CLI::App& command) {
  return [&command] { PrintManual(*command.get_parent()); };
}

}  // namespace

extern const Subcommand kManual{"manual", "Print the manual page (roff), made from the same table as the help",
                                DeclareManual, true};

}  // namespace launcher
