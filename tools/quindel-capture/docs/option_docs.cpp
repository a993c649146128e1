/*
 * option_docs.cpp - quindel-capture-docs: the manual page quindel-capture(1)
 * and the bash completion, written from the option table and the help's
 * prose (host_option_table.h), so that they say what --help says.
 *
 *   quindel-capture-docs man PATH          the page, in man(7) roff
 *   quindel-capture-docs completion PATH   a bash completion script
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_option_table.h"
#include "host_options.h"

#ifndef QUINDEL_VERSION
// Has to be a string literal, because ManPage joins it to its neighbours at compile time.
#define QUINDEL_VERSION "unknown"
#endif

namespace {

/* Text for roff: backslashes escaped, hyphens as minus signs (options are
 * typed as they are shown), a line never starting with a control
 * character. */
std::string Roff(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // Only the start of text is looked at, so callers pass one line at a time. The zero-width \&
  // goes in after the escaping loop, which would otherwise double its backslash.
  if (!out.empty() && (out[0] == '.' || out[0] == '\''))
    out = "\\&" + out;
  return out;
}

/* A section's text: paragraphs, and "TERM\tWHAT" as tagged paragraphs. */
std::string RoffBody(const std::string &body) {
  std::string out;
  size_t at = 0;
  // The comparison includes body.size(), so an empty body, or the end of one with a final newline,
  // still gives a paragraph with no text.
  while (at <= body.size()) {
    const size_t end = body.find('\n', at);
    const std::string line = body.substr(at, end == std::string::npos ? end : end - at);
    // The first tab splits the line: "TERM\tWHAT" becomes .TP, the term in bold as the tag, and
    // the description on the line below. Further tabs stay in the description.
    const size_t tab = line.find('\t');
    if (tab == std::string::npos)
      out += ".PP\n" + Roff(line) + "\n";
    else
      out += ".TP\n.B " + Roff(line.substr(0, tab)) + "\n" + Roff(line.substr(tab + 1)) + "\n";
    if (end == std::string::npos)
      break;
    at = end + 1;
  }
  return out;
}

// Builds the page in the order NAME, SYNOPSIS, DESCRIPTION, OPTIONS, the remaining prose, SEE
// ALSO. The literals here do not pass through Roff, so they carry their own \- and font escapes,
// while text from the table and the prose does.
std::string ManPage() {
  std::string page = ".\\\" quindel-capture(1), written from the command's option table\n";
  page += ".TH QUINDEL-CAPTURE 1 \"\" \"quindel-capture " QUINDEL_VERSION "\" \"User Commands\"\n";
  page += ".SH NAME\nquindel\\-capture \\- capture audio through the Quindel library\n";
  page += ".SH SYNOPSIS\n.B quindel\\-capture\n[\\fIOPTION\\fR]...\n";
  const std::vector<HelpSection> prose = HostHelpProse();
  // The first section of the prose serves as the description, so HostHelpProse must return at
  // least one; the loop after the options starts at 1 for the same reason.
  page += ".SH DESCRIPTION\n" + RoffBody(prose[0].text);
  page += ".SH OPTIONS\n";
  int count = 0;
  const OptionSpec *table = HostOptionTable(&count);
  const char *section = nullptr;
  for (int row = 0; row < count; ++row) {
    const OptionSpec &spec = table[row];
    // A heading is written whenever the section differs from that of the row before, so the rows
    // of one section must stand together in the table or its heading repeats. The texts are
    // compared because equal literals need not share an address.
    if (!section || std::strcmp(section, spec.section) != 0) {
      section = spec.section;
      page += ".SS " + Roff(section) + "\n";
    }
    page += ".TP\n";
    if (spec.shortName)
      page += "\\fB\\-" + std::string(1, spec.shortName) + "\\fR, ";
    page += "\\fB\\-\\-" + Roff(spec.name) + "\\fR";
    // An empty valueName marks an option without a value. An optional value is shown as
    // "--NAME[=VALUE]", a required one as "--NAME VALUE".
    if (*spec.valueName)
      page += spec.argument == OptionArgument::kOptional ? "[=\\fI" + Roff(spec.valueName) + "\\fR]"
                                                         : " \\fI" + Roff(spec.valueName) + "\\fR";
    page += '\n';
    page += Roff(spec.help);
    page += '\n';
  }
  for (size_t i = 1; i < prose.size(); ++i) {
    // Headings in capitals, up to what they quote: "SETTINGS (--set ...)".
    std::string title = prose[i].title;
    // Stops at the parenthesis because option names quoted there are case-sensitive. The cast is
    // needed because toupper is undefined for negative char values.
    for (size_t c = 0; c < title.size() && title[c] != '('; ++c)
      title[c] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[c])));
    page += ".SH " + Roff(title) + "\n" + RoffBody(prose[i].text);
  }
  page += ".SH SEE ALSO\n"
          "The README, /usr/share/doc/quindel/README.md: the command's usage, and in \"The "
          "diagnostic log\" a table of every line of AudioErr.txt, each field, what a healthy "
          "capture shows and what to look for when sync goes wrong.\n";
  return page;
}

/* The values the completion offers for spec's value. */
std::string Words(const OptionSpec &spec) {
  // Setting names are taken from the settings themselves, each with "=" attached and a space
  // between ("a= b="), so a new setting is offered without a change here. Other options bring
  // their own word list.
  if (spec.values != OptionValues::kSettingNames)
    return spec.words;
  std::string words;
  for (int i = 0; i < kSettingCount; ++i)
    words.append(i ? " " : "").append(Setting(i).name).append("=");
  return words;
}

/* The words after "--": the long options, "--NAME=" for one whose value
 * needs "=". */
std::string Completion() {
  // One pass over the table fills four strings: options is the list of option words, files and
  // values are case patterns joined by "|", and words holds complete case branches. The script is
  // put together from them afterwards.
  int count = 0;
  const OptionSpec *table = HostOptionTable(&count);
  std::string options, files, words, values;
  for (int row = 0; row < count; ++row) {
    const OptionSpec &spec = table[row];
    const std::string name = std::string("--") + spec.name;
    options += (options.empty() ? "" : " ") + name;
    if (spec.argument == OptionArgument::kOptional)
      options += " " + name + "=";
    if (spec.shortName)
      options += std::string(" -") + spec.shortName;
    // The case pattern for one option, such as "--name|-n", so that both spellings lead to the
    // same branch.
    const std::string names =
        name + (spec.shortName ? std::string("|-") + spec.shortName : std::string());
    // Only a required value can be the word after its option, which is what the script's test of
    // prev looks at. An optional one is attached with "=", so it gets no branch.
    if (spec.argument == OptionArgument::kRequired) {
      if (spec.values == OptionValues::kFile)
        files += (files.empty() ? "" : "|") + names;
      else if (spec.values == OptionValues::kWords || spec.values == OptionValues::kSettingNames)
        words.append("    ")
            .append(names)
            .append(")\n      COMPREPLY=($(compgen -W \"")
            .append(Words(spec))
            .append("\" -- \"$cur\"))\n      return ;;\n");
      else
        values += (values.empty() ? "" : "|") + names;
    }
  }
  std::string script = "# bash completion for quindel-capture, written from its option table\n"
                       "_quindel_capture() {\n"
                       "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                       "  case $prev in\n";
  // A case branch with an empty pattern is a syntax error in bash, so the table needs at least one
  // option that takes a file, and likewise one for the values branch below.
  script += "    " + files + ")\n      COMPREPLY=($(compgen -f -- \"$cur\"))\n      return ;;\n";
  script += words;
  script += "    " + values + ")\n      return ;; # a number or a name: nothing to offer\n";
  // Reached when the previous word is no option with a required value; then the options themselves
  // are offered.
  script += "  esac\n"
            "  COMPREPLY=($(compgen -W \"" +
            options +
            "\" -- \"$cur\"))\n"
            "}\n"
            "complete -o default -F _quindel_capture quindel-capture\n";
  return script;
}

} // namespace

int main(int argc, char **argv) {
  // Exit code 2 means wrong usage and 1 a failed write, so a build that runs this stops on either.
  if (argc != 3 || (std::strcmp(argv[1], "man") != 0 && std::strcmp(argv[1], "completion") != 0)) {
    std::fprintf(stderr, "usage: %s man|completion PATH\n", argv[0]);
    return 2;
  }
  // The check above leaves only two possible words, so anything but "man" is "completion". The
  // text is complete before the output file is opened and emptied.
  const std::string text = std::strcmp(argv[1], "man") == 0 ? ManPage() : Completion();
  FILE *f = std::fopen(argv[2], "w");
  // The tests run from left to right, so nothing is written or closed without an open file. fclose
  // is checked as well because buffered text may reach the disk only there, and a full disk would
  // otherwise go unnoticed.
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
