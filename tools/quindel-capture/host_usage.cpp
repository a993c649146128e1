/*
 * host_usage.cpp - the help text of quindel-capture, written from the option
 * table and the prose below; the manual page (docs/) is written from the
 * same two.
 */
#include <string>

#include "host_option_table.h"
#include "host_options.h"

namespace {

// Builds the help text as one string: the usage line, the introduction, the options grouped by
// section, then the remaining prose. HostHelpProse supplies the prose in a small notation, where a
// newline ends a paragraph and a tab parts a term from its explanation, and HostUsage lays that
// out. WrapText does the line filling for prose and option descriptions alike, and the caller
// tells it at which column the output already stands.
constexpr int kWidth = 79;      // the help text's lines, at most
// A synopsis shares its line with the description only if two spaces still fit between them, so it
// may be 21 characters long with its own indent.
constexpr int kHelpColumn = 23; // where an option's description starts

} // namespace

// Fills lines greedily, with continuation lines indented by indent. firstColumn is where the
// caller's current line has got to: equal to indent when the text can start at once, 0 after a
// fresh newline, when the indent is added here. The result has no final newline.
std::string WrapText(const std::string &text, int indent, int width, int firstColumn) {
  std::string out;
  int column = firstColumn;
  bool first = true; // no word on the first line yet
  size_t at = 0;
  while (at < text.size()) {
    const size_t space = text.find(' ', at);
    const std::string word = text.substr(at, space == std::string::npos ? space : space - at);
    at = space == std::string::npos ? text.size() : space + 1;
    // Two spaces in a row give an empty word; skipping it reduces them to one.
    if (word.empty())
      continue;
    const int gap = first ? 0 : 1;
    // At width 79 and column 75 a four-letter word needs 75 + 1 + 4 = 80 and moves to the next
    // line. The test column > indent lets a word longer than the whole line stand on its own line,
    // past the width, instead of leaving an empty line before it.
    if (column > indent && column + gap + static_cast<int>(word.size()) > width) {
      out += '\n';
      out.append(static_cast<size_t>(indent), ' ');
      column = indent;
    } else if (column < indent) {
      out.append(static_cast<size_t>(indent - column), ' ');
      column = indent;
    } else if (gap && column > indent) {
      out += ' ';
      ++column;
    }
    out += word;
    column += static_cast<int>(word.size());
    first = false;
  }
  return out;
}

// A short name of 0 leaves out the "-x, " part, and an empty value name marks an option without a
// value. An optional value is shown attached, as "--name[=VALUE]", others after a space.
std::string OptionSynopsis(const OptionSpec &spec) {
  std::string text = spec.shortName ? std::string("-") + spec.shortName + ", " : "";
  text += std::string("--") + spec.name;
  if (*spec.valueName)
    text += spec.argument == OptionArgument::kOptional ? std::string("[=") + spec.valueName + "]"
                                                       : std::string(" ") + spec.valueName;
  return text;
}

// The first entry must stay the untitled introduction: HostUsage prints it above the options and
// gives the entries from index 1 on a heading after them.
std::vector<HelpSection> HostHelpProse() {
  std::vector<HelpSection> prose;
  prose.push_back(
      {"", "Captures audio through the Quindel library as a capture application does: MPEG-1 "
           "Layer II at 44100 Hz, kept in step with the clock, delivered to the multiplexer with "
           "silent frames where time must be covered.\n"
           "Options take their values as \"--seconds 5\", \"--seconds=5\" or, for the short "
           "ones, \"-o FILE\" and \"-oFILE\"; short options group (\"-qo FILE\"); a long option "
           "may be shortened to any unambiguous prefix (\"--sec 5\"); \"--\" ends the options."});
  // One "name, tab, meaning" line per setting, with newlines only between them, so that HostUsage
  // sets the table as terms and a new setting appears here by itself.
  std::string settings;
  for (int i = 0; i < kSettingCount; ++i)
    settings +=
        std::string(settings.empty() ? "" : "\n") + Setting(i).name + "\t" + Setting(i).meaning;
  prose.push_back({"Settings (--set NAME=VALUE)", settings});
  prose.push_back(
      {"The sync error",
       "The audio the multiplexer has received (1152 sample frames a frame, silent frames "
       "included, less those that stand for the start-up delay) against 44.1 sample frames per "
       "millisecond since recording started, taken each time a captured buffer's frames have "
       "arrived."});
  prose.push_back(
      {"The JSON summary",
       "\"status\" and \"status_name\" (the status variable at the end), \"error\" (the "
       "one-line message, or null), \"simulated\", \"interrupted\" (Ctrl-C), \"source\" "
       "(\"soundcard\" or \"card\"), \"device\" (as QUINDEL_WAVEIN or QUINDEL_CARD name it), "
       "\"bitrate\", \"seconds_requested\" (--seconds), \"seconds\" (from the start of "
       "recording to the stop), \"stream_seconds\" and \"stream_sample_frames\" (the audio the "
       "stream holds: 1152 sample frames a frame, encoded or silent: all that was recorded up "
       "to the stop), \"frames_encoded\", \"frames_silent\", \"frames_startup\", "
       "\"samples_inserted\", \"samples_dropped\", \"sync_error_ms_final\" and "
       "\"sync_error_ms_max\" (the largest by magnitude, with its sign: positive when the audio "
       "is ahead of the clock, negative when it is behind), \"monitor_output\" (what the "
       "monitor plays through, null when the run does not listen), \"monitor_frames_played\" "
       "(0 when its output did not open), \"monitor_frames_skipped\", \"video_frames_written\" "
       "and \"video_frames_dropped\" (the pictures the container took and dropped, null "
       "without --video), and \"outputs\": the path of each file written by role, \"stream\" "
       "(-o), \"dump\", \"report\", \"sync_csv\" and \"log\", null for one not written."});
  prose.push_back(
      {"Files",
       "/etc/quindel/registry.reg\tthe settings file the library reads at every open "
       "(QUINDEL_REGISTRY names another; --settings and --set change a run's settings)\n"
       "AudioErr.txt\tthe diagnostic log (--log, or DumpAudioData 1); the README "
       "(/usr/share/doc/quindel/README.md, \"The diagnostic log\") explains every line of it"});
  prose.push_back({"Exit status", "0 when the capture ended well (also after Ctrl-C, which stops "
                                  "it as a user stop), 1 when it failed, 2 for a usage error."});
  return prose;
}

std::string HostUsage(const char *program) {
  std::string text = std::string("Usage: ") + program + " [OPTION]...\n";
  const std::vector<HelpSection> prose = HostHelpProse();
  auto paragraphs = [&text](const std::string &body) {
    size_t at = 0;
    // The position may equal the size: an empty body, or one that ends in a newline, still gives
    // one empty line.
    while (at <= body.size()) {
      const size_t end = body.find('\n', at);
      const std::string line = body.substr(at, end == std::string::npos ? end : end - at);
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) {
        text += WrapText(line, 0, kWidth - 1, 0) + "\n\n";
      } else { // a term and what it is
        const std::string term = "  " + line.substr(0, tab);
        // The indented term plus a gap of two. "AudioBufferCount" makes 2 + 16 + 2 = 20 and just
        // fits, with its meaning starting at column 20; "/etc/quindel/registry.reg" makes 29, so
        // its text goes to the next line, where WrapText adds the indent.
        const int column = static_cast<int>(term.size()) + 2;
        text += term + (column <= 20 ? std::string(20 - column + 2, ' ') : "\n") +
                WrapText(line.substr(tab + 1), 20, kWidth, column <= 20 ? 20 : 0) + "\n";
      }
      if (end == std::string::npos)
        break;
      at = end + 1;
    }
  };
  paragraphs(prose[0].text);

  int count = 0;
  const OptionSpec *table = HostOptionTable(&count);
  const char *section = nullptr;
  for (int row = 0; row < count; ++row) {
    const OptionSpec &spec = table[row];
    // Compared as text, not as pointers. Rows of one section must be adjacent in the table, or the
    // heading is printed again.
    if (!section || std::string(section) != spec.section) {
      section = spec.section;
      // No blank line before the first heading, because the introduction already ends with one.
      text += std::string(row ? "\n" : "") + section + ":\n";
    }
    const std::string left = "  " + OptionSynopsis(spec);
    // With 21 characters the description follows after two spaces; with 22 it starts on the next
    // line, at the same column.
    const bool fits = static_cast<int>(left.size()) + 2 <= kHelpColumn;
    text += left + (fits ? std::string(kHelpColumn - left.size(), ' ') : "\n") +
            WrapText(spec.help, kHelpColumn, kWidth, fits ? kHelpColumn : 0) + "\n";
  }
  for (size_t i = 1; i < prose.size(); ++i) {
    text += "\n" + prose[i].title + ":\n";
    paragraphs(prose[i].text);
    // A paragraph ends with a blank line and a term does not. Cutting back to one newline gives
    // the same single blank line before each next heading and none at the end of the help.
    while (text.size() > 2 && text.compare(text.size() - 2, 2, "\n\n") == 0)
      text.pop_back();
  }
  return text;
}
