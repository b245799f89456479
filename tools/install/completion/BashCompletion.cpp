/*
 * Turns the options of a CLI11 parser into a bash completion script. PrintIfAsked recognises the
 * request, fetches the hints with HintsOf and prints what BashScript returns. BashScript works out
 * one reply for each shown option that needs a value and groups the options by reply, so that each
 * reply becomes one branch of a shell case. Words are checked before any script text is handed
 * back, so a failure yields a reason and no partial script.
 */
#include "BashCompletion.h"

#include <cstdio>
#include <map>

namespace completion {

namespace {

// Where serial ports show up on Linux, most specific names first.
const char* const kSerialPortGlobs = "/dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyAMA* /dev/ttyS*";

// Words go into the script unquoted inside "...": only characters that need no quoting there.
bool PlainWord(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string(":._=/,+-").find(c) != std::string::npos;
    if (!plain) return false;
  }
  return true;
}

std::string Joined(const std::vector<std::string>& words, const char* between) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : between) + w;
  return text;
}

// The choices a parser check lists in the option's type text, as in "TEXT:{json,csv,jsonl}".
std::vector<std::string> Choices(const CLI::Option& option) {
  const std::string type = option.get_type_name();
  // For "TEXT:{json,csv}" open is 5 and close is 14, so the text between them is the 8 characters
  // "json,csv".
  const size_t open = type.find('{'), close = type.find('}', open);
  std::vector<std::string> choices;
  if (open == std::string::npos || close == std::string::npos) return choices;
  std::string item;
  // The added comma closes the last item, which would otherwise not be pushed.
  for (char c : type.substr(open + 1, close - open - 1) + ",") {
    if (c != ',') {
      item += c;
    } else if (!item.empty()) {
      choices.push_back(item);
      item.clear();
    }
  }
  return choices;
}

// Every option the program shows: those of the App and of its option groups, hidden ones left out.
std::vector<const CLI::Option*> ShownOptions(const CLI::App& app) {
  std::vector<const CLI::Option*> options =
      app.get_options([](const CLI::Option* o) { return !o->get_group().empty(); });
  // CLI11 keeps option groups as subcommands without a name; named subcommands are passed over,
  // and the recursion reaches groups inside groups.
  for (const CLI::App* group : app.get_subcommands([](const CLI::App* s) { return s->get_name().empty(); })) {
    for (const CLI::Option* o : ShownOptions(*group)) options.push_back(o);
  }
  return options;
}

// Short names come before long ones, so back() is a long name whenever the option has one;
// BashScript looks up hints and words its errors by that name.
std::vector<std::string> NamesOf(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& s : option.get_snames()) names.push_back("-" + s);
  for (const std::string& l : option.get_lnames()) names.push_back("--" + l);
  return names;
}

std::string WordsReply(const std::vector<std::string>& words) {
  return "COMPREPLY=($(compgen -W \"" + Joined(words, " ") + "\" -- \"$cur\"))";
}

}  // namespace

kalvera::Result<std::string> BashScript(const CLI::App& app, const std::string& command,
                                        const std::vector<ValueHint>& hints) {
  // Hints still in this map after the loop over the options matched nothing and cause a failure.
  // When two hints name the same option, the later one replaces the earlier.
  std::map<std::string, const ValueHint*> hint_of;
  for (const ValueHint& h : hints) hint_of[h.option] = &h;
  std::vector<std::string> all_names;
  std::map<std::string, std::vector<std::string>> cases;  // the reply -> the options that give it
  for (const CLI::Option* option : ShownOptions(app)) {
    const std::vector<std::string> names = NamesOf(*option);
    all_names.insert(all_names.end(), names.begin(), names.end());
    // A flag takes no value, and an option whose value may be left out is followed by anything.
    if (option->get_expected_max() == 0 || option->get_expected_min() == 0) continue;
    std::string reply = "return";  // a value the script cannot guess
    const std::vector<std::string> choices = Choices(*option);
    const auto hint = hint_of.find(names.back());
    // Choices listed by the parser win over a hint; the hint is still erased below and so counts
    // as matched.
    if (!choices.empty()) {
      reply = WordsReply(choices) + "; return";
    } else if (hint != hint_of.end()) {
      switch (hint->second->kind) {
        case Values::Files:
          reply = "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\")); return";
          break;
        case Values::Directories:
          reply = "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\")); return";
          break;
        case Values::SerialPorts:
          // The ls runs when the user completes a word, not when the script is made, so the ports
          // offered are those present then; its errors for patterns without a match are dropped.
          reply = std::string("COMPREPLY=($(compgen -W \"$(ls -d ") + kSerialPortGlobs +
                  " 2>/dev/null)\" -- \"$cur\")); return";
          break;
        case Values::Words:
          reply = WordsReply(hint->second->words) + "; return";
          break;
      }
    }
    if (hint != hint_of.end()) hint_of.erase(hint);
    cases[reply].insert(cases[reply].end(), names.begin(), names.end());
    for (const std::string& w : choices) {
      if (!PlainWord(w)) return kalvera::Unexpected(names.back() + ": the choice \"" + w + "\" needs quoting");
    }
  }
  for (const ValueHint& h : hints) {
    // A hint is matched only by the option's last name and only if a value is required: one for
    // "-c" when the option also has "--config", or one for a flag, ends here too.
    if (hint_of.count(h.option) != 0)
      return kalvera::Unexpected("a completion hint for " + h.option + ", which the command line does not have");
    for (const std::string& w : h.words) {
      if (!PlainWord(w)) return kalvera::Unexpected(h.option + ": the word \"" + w + "\" needs quoting");
    }
  }

  std::string function = "_" + command;
  for (char& c : function) c = c == '-' ? '_' : c;
  std::string text = "# bash completion for " + command + ", made from its command line by `" + command +
                     " --bash-completion`.\n" + function +
                     "() {\n"
                     "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                     "  case $prev in\n";
  // Options sharing a reply become one pattern such as --config|--save. Each reply ends in return,
  // so the option names after esac are offered only when no branch matched.
  for (const auto& [reply, options] : cases) text += "    " + Joined(options, "|") + ") " + reply + " ;;\n";
  text += "  esac\n  " + WordsReply(all_names) + "\n}\ncomplete -F " + function + " " + command + "\n";
  return text;
}

std::optional<int> PrintIfAsked(const CLI::App& app, const std::string& command, int argc, const char* const* argv) {
  if (argc != 2 || std::string(argv[1]) != "--bash-completion") return std::nullopt;
  const kalvera::Result<std::string> script = BashScript(app, command, HintsOf(command));
  if (!script) {
    std::fprintf(stderr, "%s: bash completion: %s\n", command.c_str(), script.Error().c_str());
    return 1;
  }
  std::fputs(script->c_str(), stdout);
  // A write error may show only when the buffer is flushed, so both the flush and the stream's
  // error flag decide the exit code.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace completion
