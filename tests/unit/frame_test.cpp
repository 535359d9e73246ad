// The frame's functions that a host cannot reach through the natives: MF_LogError's
// bound and quoting, and the generated version strings.
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>

#include <regex>
#include <string>

#include "versionlib.h"
#include "zorvenmodule.h"

void OnZorvenAttach() {}
void OnZorvenDetach() {}

namespace {

// Holds the texts as std::string copies, so a test can check them after MF_LogError has returned.
struct Received {
  AMX* amx;
  int err;
  std::string fmt, tag, message;
} g_received;

// Reads exactly two string arguments, the number that "[%s] %s" takes; a call passing fewer, or
// other types, would make va_arg undefined.
void recordLogError(AMX* amx, int err, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  g_received.amx = amx;
  g_received.err = err;
  g_received.fmt = fmt;
  g_received.tag = va_arg(ap, const char*);
  g_received.message = va_arg(ap, const char*);
  va_end(ap);
}

class LogErrorTest : public ::testing::Test {
 protected:
  // Clears the record too, so no test can pass on values left by an earlier one.
  void SetUp() override {
    g_fn_LogErrorFunc = &recordLogError;
    g_received = Received();
  }
  void TearDown() override { g_fn_LogErrorFunc = nullptr; }
};

TEST_F(LogErrorTest, PassesTheMessageAsDataUnderTheModulesTag) {
  AMX* amx = reinterpret_cast<AMX*>(0x1234);
  MF_LogError(amx, AMX_ERR_NATIVE, "Invalid regex handle %d", 5);
  EXPECT_EQ(g_received.amx, amx);
  // The literal also pins the value of AMX_ERR_NATIVE.
  EXPECT_EQ(g_received.err, 10);
  EXPECT_EQ(g_received.fmt, "[%s] %s");
  EXPECT_EQ(g_received.tag, "REGEX");
  EXPECT_EQ(g_received.message, "Invalid regex handle 5");

  // Percent signs in the finished message must arrive unchanged; read as a format again, its %s
  // and %d would ask for arguments nobody passed.
  MF_LogError(amx, AMX_ERR_NATIVE, "%s", "100%s %d done");
  EXPECT_EQ(g_received.message, "100%s %d done");
}

TEST_F(LogErrorTest, CutsTheMessageAt3070Characters) {
  const std::string longText(5000, 'x');
  MF_LogError(nullptr, AMX_ERR_NATIVE, "%s", longText.c_str());
  EXPECT_EQ(g_received.message, std::string(3070, 'x'));
  // A text of exactly the limit must arrive whole, which catches a bound that is one too small.
  const std::string exact(3070, 'y');
  MF_LogError(nullptr, AMX_ERR_NATIVE, "%s", exact.c_str());
  EXPECT_EQ(g_received.message, exact);
}

TEST(VersionStrings, HaveTheirDocumentedShape) {
  const std::string version = ZORVEN_VERSION;
  std::smatch m;
  // Asserts rather than expects, because m[4] below needs a successful match.
  ASSERT_TRUE(std::regex_match(version, m, std::regex("(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)")))
      << version;
  EXPECT_EQ(m[4].str(), ZORVEN_LOCAL_REV);
  EXPECT_TRUE(std::regex_match(std::string(ZORVEN_SHA), std::regex("[0-9a-f]{8}"))) << ZORVEN_SHA;
  // The day's first place may be a space, as __DATE__ pads one-digit days.
  EXPECT_TRUE(std::regex_match(std::string(ZORVEN_BUILD_TIME),
                               std::regex("[A-Z][a-z]{2} [ \\d]\\d \\d{4} \\d{2}:\\d{2}:\\d{2}")))
      << ZORVEN_BUILD_TIME;
  EXPECT_STREQ(g_ModuleInfo.version, ZORVEN_VERSION);
}

}  // namespace
