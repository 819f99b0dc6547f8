/*
 * Checks how ReadBridgeMessage turns a posted JavaScript value into a command and its argument
 * text. Each test evaluates short scripts in its own JavaScriptCore context, with no window or
 * webview, and compares the result byte for byte or expects a refusal.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/gtk/gtk_env.h"

namespace platform::gtk {
namespace {

using namespace std::string_literals;

// A message as the page's script would post it, made by JavaScriptCore itself.
class BridgeMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { context_ = jsc_context_new(); }
  void TearDown() override { g_object_unref(context_); }

  std::optional<BridgeMessage> Read(const char* script) {
    JSCValue* value = jsc_context_evaluate(context_, script, -1);
    auto read = ReadBridgeMessage(value);
    g_object_unref(value);
    return read;
  }

  JSCContext* context_ = nullptr;
};

TEST_F(BridgeMessageTest, TextsAreReadWholeWithTheirNulCharacters) {
  struct Case {
    const char* script;
    std::string command;
    // The s suffix keeps what follows a NUL: "app_info\0x"s has 10 characters, where a plain
    // literal would stop at 8. A command of 7 is no string, so it reads as empty, yet the message
    // still counts.
    std::string args;
  } cases[] = {
      {R"(({ command: "app_info\u0000x" }))", "app_info\0x"s, "{}"},
      {R"(({ command: "open_external\u0000zzz", args: '{"url":"https://a.example/"}' }))",
       "open_external\0zzz"s, R"({"url":"https://a.example/"})"},
      {R"(({ command: "open_external", args: '{"url":"https://a.example/"}\u0000anything' }))",
       "open_external", "{\"url\":\"https://a.example/\"}\0anything"s},
      {R"(({ command: "save_file", args: '{"name":"Caf\u00e9 \u2615 \ud83d\ude00.csv"}' }))",
       "save_file", "{\"name\":\"Caf\xc3\xa9 \xe2\x98\x95 \xf0\x9f\x98\x80.csv\"}"},
      {R"(({ command: "app_ready", args: "" }))", "app_ready", "{}"},
      {R"(({ command: 7 }))", "", "{}"},
  };
  for (const auto& c : cases) {
    const auto read = Read(c.script);
    ASSERT_TRUE(read) << c.script;
    EXPECT_EQ(read->command, c.command) << c.script;
    EXPECT_EQ(read->args_json, c.args) << c.script;
  }
}

TEST_F(BridgeMessageTest, AMessageThatIsNoObjectIsRefused) {
  EXPECT_FALSE(Read(R"("app_info")"));
  EXPECT_FALSE(Read("null"));
}

}  // namespace
}  // namespace platform::gtk
