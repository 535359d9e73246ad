// The Pawn include against what it describes. There is no Pawn compiler here, so the
// include is read as text: its natives against the natives the module file registers
// and against the parameter layouts below, its constants against the engine's header,
// the module's replace flags and the return codes the module really gives.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CRegEx.h"
#include "module_fixture.h"

namespace {

// How a plugin passes each parameter: a string the native reads, an array it writes,
// a plain value, a by-reference cell; a handle is a value, a handle variable a cell.
enum Kind { In, Out, Value, Ref, Handle, HandleRef };

struct Layout {
  const char* name;
  std::vector<Kind> params;
};

// The natives' parameter layouts: the one place the test keeps them.
const std::vector<Layout> kLayouts = {
    {"regex_compile", {In, Ref, Out, Value, In}},
    {"regex_compile_ex", {In, Value, Out, Value, Ref}},
    {"regex_match", {In, In, Ref, Out, Value, In}},
    {"regex_match_c", {In, Handle, Ref}},
    {"regex_match_all", {In, In, Value, Out, Value, Ref}},
    {"regex_match_all_c", {In, Handle, Ref}},
    {"regex_substr", {Handle, Value, Out, Value}},
    {"regex_replace", {Handle, Out, Value, In, Value, Ref}},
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
};

Include parseInclude(const std::string& path) {
  Include include;
  const std::string source = withoutComments(readFile(path));
  const std::regex native(R"(native\s+(\w+)\s*\(([^)]*)\)\s*;)");
  for (std::sregex_iterator it(source.begin(), source.end(), native), end; it != end; ++it) {
    std::vector<Parameter>& params = include.natives[(*it)[1]];
    std::stringstream list((*it)[2].str());
    for (std::string item; std::getline(list, item, ',');) {
      const std::string declared = item.substr(0, item.find('='));
      params.push_back(Parameter{item, std::regex_search(declared, std::regex(R"(^\s*const\s)")),
                                 declared.find("[]") != std::string::npos,
                                 declared.find('&') != std::string::npos,
                                 item.find('=') != std::string::npos});
    }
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
// address where it reads a string, fails loudly here.
TEST_F(IncludeTest, LayoutsAreWhatTheModuleReads) {
  for (const char* text : {"a", "("}) {
    SCOPED_TRACE(text);
    const cell compiled = compileEx("(a)");
    ASSERT_GT(compiled, 0);
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE(layout.name);
      std::vector<cell> args;
      for (Kind kind : layout.params) {
        switch (kind) {
          case In: args.push_back(str(text)); break;
          case Out: args.push_back(arr(16384)); break;
          case Value: args.push_back(0); break;
          case Ref: args.push_back(ref(0)); break;
          case Handle: args.push_back(compiled); break;
          case HandleRef: args.push_back(ref(compiled)); break;
        }
      }
      host.call(plugin, layout.name, args);
    }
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

TEST_F(IncludeTest, ReplaceFlagsAreTheModules) {
  EXPECT_EQ(constant("REGEX_FORMAT_DEFAULT"), REGEX_FORMAT_DEFAULT);
  EXPECT_EQ(constant("REGEX_FORMAT_NOCOPY"), REGEX_FORMAT_NOCOPY);
  EXPECT_EQ(constant("REGEX_FORMAT_FIRSTONLY"), REGEX_FORMAT_FIRSTONLY);
}

TEST_F(IncludeTest, ReturnCodesAreWhatTheNativesReturn) {
  const cell ret = ref();
  EXPECT_EQ(call("regex_match", {str("a"), str("a("), ret, arr(64), 63}),
            constant("REGEX_PATTERN_REJECTED"));
  EXPECT_EQ(call("regex_match", {str("a"), str("b"), ret, arr(64), 63}), constant("REGEX_NO_MATCH"));
  // Deep enough to hit the module's recursion limit: the retry after the empty match at
  // the start runs in the interpreter.
  EXPECT_EQ(call("regex_match_all",
                 {str(std::string(10000, 'a')), str("|(a|b)*c"), 0, arr(64), 63, ret}),
            constant("REGEX_MATCH_ERROR"));
  EXPECT_EQ(plugin.at(ret), constant("PCRE_ERROR_RECURSIONLIMIT"));
  // The JIT's stack exhausted: ten nested groups repeated along the whole subject.
  EXPECT_EQ(call("regex_match", {str(std::string(16000, 'a')), str("^((((((((((a|b))))))))))*c"),
                                 ret, arr(64), 63}),
            constant("REGEX_MATCH_ERROR"));
  EXPECT_EQ(plugin.at(ret), constant("PCRE_ERROR_JIT_STACKLIMIT"));
}

}  // namespace
