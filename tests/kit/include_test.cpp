// The Pawn include against what it describes. There is no Pawn compiler here, so the
// include is read as text: its natives against the natives the module file registers
// and against the parameter layouts below, its constants against the engine's header,
// the module's replace flags and the return codes the module really gives. The Pawn
// snippets of the docs are read the same way, against the include.
#include <ctype.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <pcre.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "plugin_contract.h"

namespace {

// How a plugin passes each parameter: a string the native reads, an array it writes,
// a plain value, a by-reference cell; a handle is a value, a handle variable a cell.
enum Kind { In, Out, Value, Ref, Handle, HandleRef };

struct Layout {
  const char* name;
  std::vector<Kind> params;
};

// The natives' parameter layouts: the one place the test keeps them. regex_free comes
// last, as it releases the handle the others are called with.
const std::vector<Layout> kLayouts = {
    {"regex_compile", {In, Ref, Out, Value, In}},
    {"regex_compile_ex", {In, Value, Out, Value, Ref}},
    {"regex_match", {In, In, Ref, Out, Value, In}},
    {"regex_match_c", {In, Handle, Ref}},
    {"regex_match_all", {In, In, Value, Out, Value, Ref}},
    {"regex_match_all_c", {In, Handle, Ref}},
    {"regex_substr", {Handle, Value, Out, Value}},
    {"regex_replace", {Handle, Out, Value, In, Value, Ref}},
    {"regex_match_count", {Handle}},
    {"regex_match_start", {Handle, Value}},
    {"regex_match_groups", {Handle, Value}},
    {"regex_substr_offset", {Handle, Value, Ref, Ref}},
    {"regex_substr_name", {Handle, Value, In, Out, Value}},
    {"regex_capture_count", {Handle}},
    {"regex_quote", {In, Out, Value}},
    {"regex_reply", {Handle, In}},
    {"regex_replace_fn", {Handle, Out, Value, In, Value, Ref}},
    {"regex_free", {HandleRef}},
};

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The include without its comments; string literals are kept as they are. An
// unterminated comment or string ends the text.
std::string withoutComments(const std::string& source) {
  std::string out;
  for (size_t i = 0; i < source.size(); i++) {
    size_t end = i;
    if (source[i] == '"') {
      end = source.find('"', i + 1);
      out += source.substr(i, end == std::string::npos ? end : end - i + 1);
    } else if (source.compare(i, 2, "/*") == 0) {
      end = source.find("*/", i + 2);
      end = end == std::string::npos ? end : end + 1;
      out += ' ';
    } else if (source.compare(i, 2, "//") == 0) {
      end = source.find('\n', i);
      end = end == std::string::npos ? end : end - 1;
    } else {
      out += source[i];
    }
    if (end == std::string::npos) break;
    i = end;
  }
  return out;
}

struct Parameter {
  std::string text;
  bool isConst, isArray, isRef, hasDefault;
};

struct Include {
  std::map<std::string, std::vector<Parameter>> natives;
  std::map<std::string, long> constants;
  std::map<std::string, std::string> stockBodies;             // each stock function's body
  std::map<std::string, std::vector<Parameter>> stockParams;  // and its parameters
};

std::vector<Parameter> parseParameters(const std::string& text) {
  std::vector<Parameter> params;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) {
    const std::string declared = item.substr(0, item.find('='));
    params.push_back(Parameter{item, std::regex_search(declared, std::regex(R"(^\s*const\s)")),
                               declared.find("[]") != std::string::npos,
                               declared.find('&') != std::string::npos,
                               item.find('=') != std::string::npos});
  }
  return params;
}

Include parseInclude(const std::string& path) {
  Include include;
  const std::string source = withoutComments(readFile(path));
  const std::regex native(R"(native\s+(\w+)\s*\(([^)]*)\)\s*;)");
  for (std::sregex_iterator it(source.begin(), source.end(), native), end; it != end; ++it) {
    include.natives[(*it)[1]] = parseParameters((*it)[2]);
  }
  // A stock's body runs from its opening brace to the first closing brace at the start
  // of a line.
  const std::regex stock(R"(stock\s+(\w+)\s*\(([^)]*)\)\s*\{([\s\S]*?)\n\})");
  for (std::sregex_iterator it(source.begin(), source.end(), stock), end; it != end; ++it) {
    include.stockParams[(*it)[1]] = parseParameters((*it)[2]);
    include.stockBodies[(*it)[1]] = (*it)[3];
  }
  const std::regex define(R"(#define\s+(\w+)\s+\(?(-?(?:0x[0-9A-Fa-f]+|\d+))\)?\s*(?:\n|$))");
  for (std::sregex_iterator it(source.begin(), source.end(), define), end; it != end; ++it) {
    include.constants[(*it)[1]] = std::stol((*it)[2], nullptr, 0);
  }
  return include;
}

// The engine's own definitions, read from its header.
std::map<std::string, long> engineConstants() {
  std::map<std::string, long> values;
  const std::string header = readFile(REGEX_PCRE_HEADER);
  const std::regex define(R"(#define\s+(PCRE_\w+)\s+\(?(-?(?:0x[0-9A-Fa-f]+|\d+))\)?)");
  for (std::sregex_iterator it(header.begin(), header.end(), define), end; it != end; ++it) {
    values.emplace((*it)[1], std::stol((*it)[2], nullptr, 0));
  }
  return values;
}

class IncludeTest : public ModuleTest {
 protected:
  long constant(const std::string& name) {
    EXPECT_EQ(include.constants.count(name), 1u) << name << " is not defined";
    return include.constants[name];
  }

  Include include = parseInclude(REGEX_INCLUDE_PATH);
};

TEST_F(IncludeTest, DeclaresExactlyTheNativesTheModuleRegisters) {
  std::set<std::string> registered, declared, layouts;
  for (const AMX_NATIVE_INFO& n : host.natives()) registered.insert(n.name);
  for (const auto& n : include.natives) declared.insert(n.first);
  for (const Layout& layout : kLayouts) layouts.insert(layout.name);
  EXPECT_EQ(declared, registered);
  EXPECT_EQ(layouts, registered);
}

TEST_F(IncludeTest, ParametersFollowTheLayouts) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::vector<Parameter>& params = include.natives[layout.name];
    ASSERT_EQ(params.size(), layout.params.size());
    for (size_t i = 0; i < params.size(); i++) {
      SCOPED_TRACE("parameter " + std::to_string(i + 1) + ": " + params[i].text);
      const Kind kind = layout.params[i];
      EXPECT_EQ(params[i].isArray, kind == In || kind == Out);
      EXPECT_EQ(params[i].isConst, kind == In);  // a written array must not be const
      EXPECT_EQ(params[i].isRef, kind == Ref || kind == HandleRef);
    }
  }
  // The optional flag letters of regex_match are a default argument.
  EXPECT_TRUE(include.natives["regex_match"].back().hasDefault);
}

// Calls every native with arguments built from its layout, once with strings that
// match and once with a string that is no valid pattern (the compile natives write
// their out-parameters only then). The stand-in aborts on any access outside a plugin
// array, so a layout that gives a value where the module reads an address, or an
// address where it reads a string, fails loudly here. regex_reply is called as it must
// be, from the callback of regex_replace_fn, whose text array holds a match then.
TEST_F(IncludeTest, LayoutsAreWhatTheModuleReads) {
  for (const char* text : {"a", "("}) {
    SCOPED_TRACE(text);
    const cell compiled = compileEx("(a)");
    ASSERT_GT(compiled, 0);
    std::vector<cell> replyArgs;
    int replies = 0;
    session.addPublic(text, [&](const std::vector<cell>& args, int*) {
      EXPECT_EQ(args, (std::vector<cell>{compiled, 0}));
      replies++;
      return host.call(plugin, "regex_reply", replyArgs);
    });
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE(layout.name);
      const bool reply = layout.name == std::string("regex_reply");
      std::vector<cell> args;
      Kind previous = Value;
      for (Kind kind : layout.params) {
        switch (kind) {
          case In:
            args.push_back(str(text));
            break;
          case Out:
            args.push_back(session.textArray("a", REGEX_MAX_STRING_LENGTH + 1));
            break;
          case Value:
            // The value after a written array is its maximum length.
            args.push_back(previous == Out ? REGEX_MAX_STRING_LENGTH : 0);
            break;
          case Ref:
            args.push_back(ref(0));
            break;
          case Handle:
            args.push_back(compiled);
            break;
          case HandleRef:
            args.push_back(ref(compiled));
            break;
        }
        previous = kind;
      }
      if (reply) {
        replyArgs = args;
      } else {
        host.call(plugin, layout.name, args);
      }
    }
    EXPECT_EQ(replies, 1);
  }
  EXPECT_TRUE(host.log().empty()) << host.log().front().text;
}

TEST_F(IncludeTest, EngineConstantsHaveTheHeadersValues) {
  const std::map<std::string, long> engine = engineConstants();
  ASSERT_EQ(engine.at("PCRE_CASELESS"), PCRE_CASELESS);  // the header was read
  int checked = 0;
  for (const auto& c : include.constants) {
    if (c.first.compare(0, 5, "PCRE_") != 0) continue;
    SCOPED_TRACE(c.first);
    ASSERT_EQ(engine.count(c.first), 1u) << "the engine has no such constant";
    EXPECT_EQ(c.second, engine.at(c.first));
    checked++;
  }
  EXPECT_GT(checked, 0);
}

// The include's REGEX_ constants are exactly the module's plugin-facing ones, value for
// value, and its text gives the module's longest string.
TEST_F(IncludeTest, ConstantsAreTheModules) {
  const std::map<std::string, long> module = {
      {"REGEX_PATTERN_REJECTED", REGEX_PATTERN_REJECTED},
      {"REGEX_MATCH_ERROR", REGEX_MATCH_ERROR},
      {"REGEX_NO_MATCH", REGEX_NO_MATCH},
      {"REGEX_ERROR_HANDLE_BUSY", REGEX_ERROR_HANDLE_BUSY},
      {"REGEX_ERROR_NO_CALLBACK", REGEX_ERROR_NO_CALLBACK},
      {"REGEX_ERROR_CALLBACK_FAILED", REGEX_ERROR_CALLBACK_FAILED},
      {"REGEX_ERROR_TOO_DEEP", REGEX_ERROR_TOO_DEEP},
      {"REGEX_REPLACE_FN_DEPTH", REGEX_REPLACE_FN_DEPTH},
      {"REGEX_FORMAT_DEFAULT", REGEX_FORMAT_DEFAULT},
      {"REGEX_FORMAT_NOCOPY", REGEX_FORMAT_NOCOPY},
      {"REGEX_FORMAT_FIRSTONLY", REGEX_FORMAT_FIRSTONLY},
      {"REGEX_FORMAT_CUT_AT_END", REGEX_FORMAT_CUT_AT_END},
  };
  std::map<std::string, long> declared;
  for (const auto& c : include.constants) {
    if (c.first.compare(0, 6, "REGEX_") == 0) declared.insert(c);
  }
  EXPECT_EQ(declared, module);

  static_assert(host::Host::kStringBufferSize == REGEX_MAX_STRING_LENGTH + 1,
                "the longest plugin string fills the host's buffer but for its terminator");
  const std::string longest =
      "more than " + std::to_string(REGEX_MAX_STRING_LENGTH) + " characters";
  EXPECT_NE(readFile(REGEX_INCLUDE_PATH).find(longest), std::string::npos) << longest;
}

// No Pawn compiler here: a stock helper is checked for calling natives the include
// declares, each with as many arguments as it declares.
TEST_F(IncludeTest, StockHelpersCallTheNativesAsDeclared) {
  ASSERT_EQ(include.stockBodies.count("regex_substr_match"), 1u);
  const std::regex callSite(R"((regex_\w+)\s*\(([^()]*)\))");
  for (const auto& stock : include.stockBodies) {
    SCOPED_TRACE(stock.first);
    int calls = 0;
    const std::string& body = stock.second;
    for (std::sregex_iterator it(body.begin(), body.end(), callSite), end; it != end; ++it) {
      const std::string native = (*it)[1];
      ASSERT_EQ(include.natives.count(native), 1u) << native << " is not declared";
      const std::string args = (*it)[2];
      EXPECT_EQ(static_cast<size_t>(std::count(args.begin(), args.end(), ',')) + 1,
                include.natives[native].size())
          << native << "(" << args << ")";
      calls++;
    }
    EXPECT_GT(calls, 0);
  }
}

TEST_F(IncludeTest, ReturnCodesAreWhatTheNativesReturn) {
  const cell ret = ref();
  EXPECT_EQ(call("regex_match", {str("a"), str("a("), ret, arr(64), 63}),
            constant("REGEX_PATTERN_REJECTED"));
  EXPECT_EQ(call("regex_match", {str("a"), str("b"), ret, arr(64), 63}),
            constant("REGEX_NO_MATCH"));
  // Deep enough to hit the module's recursion limit: the retry after the empty match at
  // the start runs in the interpreter.
  EXPECT_EQ(
      call("regex_match_all", {str(std::string(10000, 'a')), str("|(a|b)*c"), 0, arr(64), 63, ret}),
      constant("REGEX_MATCH_ERROR"));
  EXPECT_EQ(plugin.at(ret), constant("PCRE_ERROR_RECURSIONLIMIT"));
  // The JIT's stack exhausted: ten nested groups repeated along the whole subject (and
  // a "c" it cannot reach, without which the answer comes before the engine runs).
  EXPECT_EQ(call("regex_match", {str(std::string(16000, 'a') + "\nc"),
                                 str("^((((((((((a|b))))))))))*c"), ret, arr(64), 63}),
            constant("REGEX_MATCH_ERROR"));
  EXPECT_EQ(plugin.at(ret), constant("PCRE_ERROR_JIT_STACKLIMIT"));
}

// --- The Pawn snippets of the docs -------------------------------------------------
//
// Every ```pawn block of the README and of docs/ is read as the include is: each call
// of a regex_ function must name a native or stock of the include, with as many
// arguments as it takes (those with defaults may be left out), each of the kind its
// parameter needs; each REGEX_ or PCRE_ name must be defined there; and every
// backslash of a string literal must begin a Pawn escape, so that a pattern's \d is
// written \\d.

struct Snippet {
  std::string file;
  int line;  // of the block's first code line
  std::string code;
};

std::vector<Snippet> pawnSnippets(const std::string& path, const std::string& shownAs) {
  std::vector<Snippet> snippets;
  std::stringstream text(readFile(path));
  bool inBlock = false;
  int number = 0;
  for (std::string line; std::getline(text, line);) {
    number++;
    if (!inBlock && line == "```pawn") {
      inBlock = true;
      snippets.push_back(Snippet{shownAs, number + 1, ""});
    } else if (inBlock && line.compare(0, 3, "```") == 0) {
      inBlock = false;
    } else if (inBlock) {
      snippets.back().code += line + "\n";
    }
  }
  return snippets;
}

// A snippet with each string and character literal's body blanked, so that positions
// and quotes stay; `code` has its comments blanked as well. The literals' bodies are
// kept, as written, with their positions.
struct PawnText {
  std::string code;
  std::string withComments;
  std::vector<std::pair<size_t, std::string>> literals;
};

PawnText splitPawn(const std::string& source) {
  PawnText out{source, source, {}};
  for (size_t i = 0; i < source.size(); i++) {
    size_t end = std::string::npos;
    if (source[i] == '"' || source[i] == '\'') {
      end = i + 1;
      while (end < source.size() && source[end] != source[i] && source[end] != '\n') {
        end += source[end] == '\\' ? 2 : 1;
      }
      end = std::min(end, source.size() - 1);
      if (source[i] == '"') out.literals.emplace_back(i, source.substr(i + 1, end - i - 1));
      for (size_t k = i + 1; k < end; k++) out.code[k] = out.withComments[k] = ' ';
    } else if (source.compare(i, 2, "//") == 0 || source.compare(i, 2, "/*") == 0) {
      const bool line = source[i + 1] == '/';
      end = source.find(line ? "\n" : "*/", i);
      end = end == std::string::npos ? source.size() - 1 : line ? end - 1 : end + 1;
      for (size_t k = i; k <= end; k++) {
        if (out.code[k] != '\n') out.code[k] = ' ';
      }
    } else {
      continue;
    }
    i = end;
  }
  return out;
}

// The arguments of the call whose "(" is at `open`, as [begin, end) ranges without the
// blanks around them, split at the commas outside any brackets; `close` receives the
// position of its ")".
std::vector<std::pair<size_t, size_t>> callArguments(const std::string& code, size_t open,
                                                     size_t* close) {
  std::vector<std::pair<size_t, size_t>> args;
  int depth = 0;
  size_t begin = open + 1;
  size_t i = begin;
  for (; i < code.size(); i++) {
    const char c = code[i];
    if (depth == 0 && (c == ')' || c == ',')) {
      size_t first = begin, last = i;
      while (first < last && isspace(static_cast<unsigned char>(code[first]))) first++;
      while (last > first && isspace(static_cast<unsigned char>(code[last - 1]))) last--;
      args.emplace_back(first, last);
      begin = i + 1;
      if (c == ')') break;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') depth++;
    if (c == ')' || c == ']' || c == '}') depth--;
  }
  *close = i;
  if (args.size() == 1 && args[0].first == args[0].second) args.clear();
  return args;
}

// What is wrong with the snippet, one line per fault, each led by "FILE:LINE: ".
std::vector<std::string> checkSnippet(const Include& include, const Snippet& snippet,
                                      int* callsChecked) {
  std::vector<std::string> faults;
  const std::string& source = snippet.code;
  const PawnText text = splitPawn(source);
  auto where = [&](size_t position) {
    return snippet.file + ":" +
           std::to_string(snippet.line +
                          std::count(source.begin(), source.begin() + position, '\n')) +
           ": ";
  };
  const std::regex callSite(R"(\bregex_\w+(?=\s*\())");
  const std::regex variable(R"(^[A-Za-z_]\w*(\s*\[[^\]]*\])*$)");
  for (std::sregex_iterator it(text.code.begin(), text.code.end(), callSite), end; it != end;
       ++it) {
    const std::string name = it->str();
    const size_t at = static_cast<size_t>(it->position());
    const std::vector<Parameter>* params = nullptr;
    if (include.natives.count(name)) params = &include.natives.at(name);
    if (include.stockParams.count(name)) params = &include.stockParams.at(name);
    if (!params) {
      faults.push_back(where(at) + name + " is not declared in the include");
      continue;
    }
    size_t close = 0;
    const auto args = callArguments(text.code, text.code.find('(', at), &close);
    const std::string call = source.substr(at, close + 1 - at);
    size_t required = params->size();
    while (required > 0 && (*params)[required - 1].hasDefault) required--;
    if (args.size() < required || args.size() > params->size()) {
      faults.push_back(where(at) + name + " takes " + std::to_string(required) +
                       (required == params->size() ? "" : " to " + std::to_string(params->size())) +
                       " arguments, not " + std::to_string(args.size()) + ": " + call);
      continue;
    }
    (*callsChecked)++;
    for (size_t k = 0; k < args.size(); k++) {
      const Parameter& param = (*params)[k];
      const std::string arg = text.code.substr(args[k].first, args[k].second - args[k].first);
      const bool literal = arg[0] == '"' || arg.compare(0, 2, "!\"") == 0;
      const bool lvalue = std::regex_match(arg, variable);
      std::string need;
      if (param.isRef && !lvalue) {
        need = "a variable (it is by reference)";
      } else if (param.isArray && !lvalue && !(literal && param.isConst)) {
        need = param.isConst ? "an array or a string" : "an array (the native writes it)";
      } else if (!param.isArray && literal) {
        need = "a value, not a string";
      }
      if (!need.empty()) {
        faults.push_back(where(at) + name + " argument " + std::to_string(k + 1) + ", " +
                         source.substr(args[k].first, args[k].second - args[k].first) +
                         ", must be " + need + ": " + call);
      }
    }
  }
  const std::regex constant(R"(\b(?:REGEX|PCRE)_[A-Z0-9_]*[A-Z0-9]\b)");
  const std::string& named = text.withComments;
  for (std::sregex_iterator it(named.begin(), named.end(), constant), end; it != end; ++it) {
    if (!include.constants.count(it->str())) {
      faults.push_back(where(static_cast<size_t>(it->position())) + it->str() +
                       " is not defined in the include");
    }
  }
  // Pawn's escapes: \a \b \e \f \n \r \t \v \\ \' \" \% and character codes (\ddd; \xhh;).
  for (const auto& literal : text.literals) {
    const std::string& body = literal.second;
    for (size_t i = 0; i < body.size(); i++) {
      if (body[i] != '\\') continue;
      const char next = i + 1 < body.size() ? body[i + 1] : '\0';
      if (next == '\0' || !strchr("abefnrtv\\'\"%x0123456789", next)) {
        faults.push_back(where(literal.first) + "\"" + body + "\": \\" + std::string(1, next) +
                         " is no Pawn escape (a pattern's backslash is written \\\\)");
      }
      i++;
    }
  }
  return faults;
}

// The README and every page of docs/.
std::vector<Snippet> docSnippets() {
  std::vector<std::string> pages = {"README.md"};
  const std::string docs = std::string(REGEX_SOURCE_DIR) + "/docs";
  if (DIR* dir = opendir(docs.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".md") == 0) {
        pages.push_back("docs/" + name);
      }
    }
    closedir(dir);
  }
  std::sort(pages.begin() + 1, pages.end());
  std::vector<Snippet> snippets;
  for (const std::string& page : pages) {
    for (const Snippet& s : pawnSnippets(std::string(REGEX_SOURCE_DIR) + "/" + page, page)) {
      snippets.push_back(s);
    }
  }
  return snippets;
}

TEST(DocSnippets, CallTheIncludeAsItDeclares) {
  const Include include = parseInclude(REGEX_INCLUDE_PATH);
  const std::vector<Snippet> snippets = docSnippets();
  std::set<std::string> pages;
  int calls = 0;
  std::string faults;
  for (const Snippet& snippet : snippets) {
    pages.insert(snippet.file);
    for (const std::string& fault : checkSnippet(include, snippet, &calls)) faults += fault + "\n";
  }
  EXPECT_EQ(faults, "");
  // The docs were found and read: the README and the guide have snippets.
  EXPECT_EQ(pages.count("README.md"), 1u);
  EXPECT_EQ(pages.count("docs/guide.md"), 1u);
  EXPECT_GT(calls, 0);
}

// The checker on a snippet that holds each fault it looks for, and the correct forms
// beside them.
TEST(DocSnippets, CheckerFindsEachFault) {
  const Include include = parseInclude(REGEX_INCLUDE_PATH);
  const Snippet snippet{"fixture", 1, R"(new ret, error[64], offset, buf[32];
new h = regex_match("a", "\\d+", ret, error, sizeof(error) - 1);
regex_match("a", "b", ret, error);
regex_substr(h, 0, buf, sizeof(buf) - 1, 9);
regex_compile_ex("a", PCRE_UTF8 | PCRE_CASELESS, error, 63, 0);
regex_substr(h, 0, "buf", 31);
regex_free(h);
regex_frobnicate(h);
regex_replace(h, buf, 31, "$1", REGEX_FORMAT_NOCOPY | REGEX_FORMAT_CUT_AT_END, ret);
regex_match_c("a", h); // REGEX_NO_SUCH
new x = PCRE_NOTHING;
regex_compile("\d+", offset, error, 63, "i");
regex_substr_match(h, 0, 1, buf, 31);
)"};
  int calls = 0;
  const std::vector<std::string> faults = checkSnippet(include, snippet, &calls);
  const std::vector<std::string> expected = {
      "fixture:3: regex_match takes 5 to 6 arguments, not 4: regex_match(\"a\", \"b\", ret, error)",
      "fixture:4: regex_substr takes 4 arguments, not 5: regex_substr(h, 0, buf, sizeof(buf) - 1, "
      "9)",
      "fixture:5: regex_compile_ex argument 5, 0, must be a variable (it is by reference): "
      "regex_compile_ex(\"a\", PCRE_UTF8 | PCRE_CASELESS, error, 63, 0)",
      "fixture:6: regex_substr argument 3, \"buf\", must be an array (the native writes it): "
      "regex_substr(h, 0, \"buf\", 31)",
      "fixture:8: regex_frobnicate is not declared in the include",
      "fixture:10: REGEX_NO_SUCH is not defined in the include",
      "fixture:11: PCRE_NOTHING is not defined in the include",
      "fixture:12: \"\\d+\": \\d is no Pawn escape (a pattern's backslash is written \\\\)",
  };
  EXPECT_EQ(faults, expected);
  EXPECT_EQ(calls, 8);
}

}  // namespace
