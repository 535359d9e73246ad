// Randomised comparison of regex_replace with Perl's s///g, on the subset of patterns
// and templates that both read alike: patterns from a pool (empty matches included),
// templates of literals, $&, $1..$9 for groups the pattern has, and ${name}. Texts must
// be identical; counts too, under the module's rule that an empty replacement of an
// empty match at the end of the text is not counted (the Perl side applies it).
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "module_fixture.h"

namespace {

struct PoolPattern {
  const char* pattern;
  int groups;
  std::vector<std::string> names;
};
const PoolPattern kPool[] = {
    {"a", 0, {}},
    {"a*", 0, {}},
    {"b+", 0, {}},
    {"x*", 0, {}},
    {"(a)(b)?", 2, {}},
    {"(a|b)", 1, {}},
    {"[ab]+", 0, {}},
    {"\\d", 0, {}},
    {"\\b", 0, {}},
    {"^", 0, {}},
    {"$", 0, {}},
    {"(?i)A", 0, {}},
    {"a|", 0, {}},
    {"(a*)b", 1, {}},
    {"(?:ab)+", 0, {}},
    {"(a)|b", 1, {}},
    {"a{2}", 0, {}},
    {"(.)\\1", 1, {}},
    {"(?<x>a)|(?<y>b)", 2, {"x", "y"}},
    {"(?<w>\\w)(?<d>\\d)?", 2, {"w", "d"}},
    {"\\s*", 0, {}},
    {"(b)(a)(1)", 3, {}},
    {"a(?=b)", 0, {}},
};

std::string hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  }
  return out;
}

struct Case {
  const PoolPattern* pattern;
  std::string subject;
  std::string tmpl;      // the module's template
  std::string perlTmpl;  // the same in Perl's replacement syntax
};

// A template of up to six pieces. A reference is never followed by a digit, "{" or "[",
// which Perl would read as part of it.
Case randomCase(std::mt19937& rng) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  Case c;
  c.pattern = &kPool[pick(sizeof(kPool) / sizeof(kPool[0]))];
  const std::string subjectAlphabet = "ab1 xAb";
  const size_t length = pick(13);
  for (size_t i = 0; i < length; i++) c.subject += subjectAlphabet[pick(subjectAlphabet.size())];
  const std::string literals = "xyz-[];";
  bool afterReference = false;
  const size_t pieces = pick(7);
  for (size_t i = 0; i < pieces; i++) {
    const size_t kind = pick(4);
    if (kind == 0 || (kind == 2 && c.pattern->groups == 0) ||
        (kind == 3 && c.pattern->names.empty())) {
      char ch = literals[pick(literals.size())];
      if (afterReference && ch == '[') ch = ']';  // Perl would read $1[ as a subscript
      c.tmpl += ch;
      c.perlTmpl += ch;
      afterReference = false;
      continue;
    }
    if (kind == 1) {
      c.tmpl += "$&";
      c.perlTmpl += "$&";
    } else if (kind == 2) {
      const std::string n = std::to_string(1 + pick(static_cast<size_t>(c.pattern->groups)));
      c.tmpl += "$" + n;
      c.perlTmpl += "$" + n;
    } else {
      const std::string& name = c.pattern->names[pick(c.pattern->names.size())];
      c.tmpl += "${" + name + "}";
      c.perlTmpl += "$+{" + name + "}";
    }
    afterReference = true;
  }
  return c;
}

class ReplaceAgainstPerl : public ModuleTest {};

TEST_F(ReplaceAgainstPerl, RandomSubstitutionsAgree) {
  ASSERT_EQ(system("perl -e 1 >/dev/null 2>&1"), 0) << "perl is needed for this test";
  std::mt19937 rng(20261220);
  std::vector<Case> cases;
  for (int i = 0; i < 6000; i++) cases.push_back(randomCase(rng));

  const std::string pathTemplate = ::testing::TempDir() + "regex_perl_cases_XXXXXX";
  std::vector<char> path(pathTemplate.begin(), pathTemplate.end());
  path.push_back('\0');
  const int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0) << path.data();
  close(fd);
  const std::string inputPath = path.data();
  {
    std::ofstream input(inputPath);
    for (const Case& c : cases) {
      input << hex(c.pattern->pattern) << ' ' << hex(c.subject) << ' ' << hex(c.perlTmpl) << '\n';
    }
  }
  const std::string command = std::string("perl ") + REGEX_PERL_SUBSTITUTE + " < " + inputPath;
  FILE* perl = popen(command.c_str(), "r");
  ASSERT_NE(perl, nullptr);
  std::string output;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), perl)) > 0) output.append(chunk, n);
  ASSERT_EQ(pclose(perl), 0);
  unlink(inputPath.c_str());

  std::istringstream lines(output);
  size_t failures = 0;
  for (const Case& c : cases) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << "perl gave fewer results than cases";
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const std::string expected = unhex(line.substr(0, space));
    const int expectedCount = std::stoi(line.substr(space + 1));

    plugin.reset();
    const cell handle = compile(c.pattern->pattern);
    ASSERT_GE(handle, 1) << c.pattern->pattern;
    const Replaced replaced = replace(handle, c.subject, 200, c.tmpl);
    const std::string actual = replaced.rc > 0 ? replaced.text : c.subject;
    const int actualCount = replaced.rc > 0 ? replaced.rc : 0;
    if (actual != expected || actualCount != expectedCount) {
      ADD_FAILURE() << "pattern " << c.pattern->pattern << " subject \"" << c.subject
                    << "\" template \"" << c.tmpl << "\": module \"" << actual << "\" ("
                    << actualCount << "), perl \"" << expected << "\" (" << expectedCount << ")";
      if (++failures > 10) break;
    }
    session.free(handle);
  }
}

}  // namespace
