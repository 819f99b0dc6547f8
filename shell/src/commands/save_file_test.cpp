/*
 * Tests save_file from the bridge call to the file on disk, and its helpers by themselves. A
 * SaveFileTest case queues the dialog's answers first, then makes the call, then checks the reply,
 * the suggested name and the files in its own folder. The WriteAll tests replace the system's
 * write with scripted functions, so that interruptions, short writes and a full disk happen on
 * demand.
 */
#include "commands/save_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "commands/test_loop.h"

namespace commands {
namespace {

namespace fs = std::filesystem;
using platform::SaveDialog;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Rejected;
using testing::Resolved;
using testing::ShellLoop;

// Binary mode and stream-buffer iterators keep NUL bytes and white space. A file that cannot be
// opened reads as an empty string, so existence has to be checked separately.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a folder named after the process and the test, so that tests running at the same
// time do not share files. SetUp also clears what an earlier run may have left under that name.
class SaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("save-file-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Adds an answer to the fake dialog's list on the loop's thread. It has to be there before the
  // call whose dialog uses it is started.
  void Answer(SaveDialog::Answer answer) {
    loop_.OnMain([&] {
      loop_.env().dialog_answers.push_back(answer);
      return 0;
    });
  }
  void AnswerPath(const fs::path& path) {
    Answer({.kind = SaveDialog::Answer::Kind::kPath, .value = path.string()});
  }
  std::vector<std::string> DialogNames() {
    return loop_.OnMain([&] { return loop_.env().dialog_names; });
  }

  fs::path folder_;
  // TearDown removes the folder while this loop is still running, so a test must wait for its
  // calls before it ends, or a late write would find the folder gone.
  ShellLoop loop_;
};

TEST(CleanFileName, RemovesTheNineCharactersAndKeepsEverythingElse) {
  struct Case {
    const char* name;
    const char* cleaned;
  } cases[] = {
      {"Budget: March/April?.csv", "Budget MarchApril.csv"},
      {R"(a"b*c/d:e<f>g?h\i|j)", "abcdefghij"},
      {"  spaces . dots .. ", "  spaces . dots .. "},
      {"tab\there\x01", "tab\there\x01"},
      {"Ünïcödé £ 💷.csv", "Ünïcödé £ 💷.csv"},
      {"\"*/:<>?\\|", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanFileName(c.name), c.cleaned) << c.name;
}

TEST_F(SaveFileTest, SuggestsTheCleanedNameAndWritesTheBytes) {
  // The file is written where the dialog answered, out.csv, and not under the suggested name,
  // which the call only passes to the dialog.
  const fs::path path = folder_ / "out.csv";
  AnswerPath(path);
  EXPECT_EQ(loop_.Call("main", "save_file",
                       R"({"name": "Transactions: 2026/03?.csv", "bytes": [97, 0, 255, 10]})"),
            Resolved("null"));
  EXPECT_THAT(DialogNames(), ElementsAre("Transactions 202603.csv"));
  // The length is given because the text holds a NUL; from the pointer alone the string would end
  // after the first letter.
  EXPECT_EQ(ReadAll(path), std::string("a\0\xff\n", 4));
}

TEST_F(SaveFileTest, EmptyBytesWriteAnEmptyFile) {
  const fs::path path = folder_ / "empty.csv";
  AnswerPath(path);
  EXPECT_EQ(loop_.Call("main", "save_file", R"({"name": "empty.csv", "bytes": []})"),
            Resolved("null"));
  // Checked first because ReadAll cannot tell an empty file from a missing one and file_size
  // throws when there is no file.
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(SaveFileTest, AnExistingFileIsReplacedNotAppendedTo) {
  const fs::path path = folder_ / "old.csv";
  // The temporary stream closes at the end of this statement, so the old text is on disk before
  // the call. It is longer than the new three bytes; without truncation its tail would remain
  // after them.
  std::ofstream(path) << "a much longer old content that must go";
  AnswerPath(path);
  EXPECT_EQ(loop_.Call("main", "save_file", R"({"name": "old.csv", "bytes": [110, 101, 119]})"),
            Resolved("null"));
  EXPECT_EQ(ReadAll(path), "new");
}

TEST_F(SaveFileTest, BadBytesAreRefusedBeforeAnyDialog) {
  // The values lie just above and just below the range of a byte, and one is a fraction. No dialog
  // answer is queued, since the call must fail before it needs one.
  for (const char* bytes : {"[256]", "[-1]", "[1.5]"}) {
    const auto answer = loop_.Call("main", "save_file",
                                   std::string(R"({"name": "x.csv", "bytes": )") + bytes + "}");
    EXPECT_EQ(answer, Rejected("invalid argument \"bytes\" of command save_file: expected an "
                               "array of integers from 0 to 255"))
        << bytes;
  }
  EXPECT_THAT(DialogNames(), IsEmpty());
}

TEST_F(SaveFileTest, ACancelledDialogAnswersNullAndWritesNothing) {
  Answer({.kind = SaveDialog::Answer::Kind::kCancelled, .value = ""});
  EXPECT_EQ(loop_.Call("main", "save_file", R"({"name": "x.csv", "bytes": [1]})"),
            Resolved("null"));
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(SaveFileTest, AFailedWriteRejectsWithTheSystemsTextAndNumber) {
  // Opening creates a file but not the folders above it, so the missing folder makes the open
  // fail.
  AnswerPath(folder_ / "missing-folder" / "x.csv");
  EXPECT_EQ(loop_.Call("main", "save_file", R"({"name": "x.csv", "bytes": [1]})"),
            Rejected("No such file or directory (os error 2)"));
  AnswerPath(folder_);  // a folder cannot be opened for writing
  EXPECT_EQ(loop_.Call("main", "save_file", R"({"name": "x.csv", "bytes": [1]})"),
            Rejected("Is a directory (os error 21)"));
}

TEST_F(SaveFileTest, ALocationThatIsNotALocalFileRejectsWithTheConversionText) {
  // For this kind, value holds the error text and not a path, and SaveFile passes it on unchanged.
  Answer({.kind = SaveDialog::Answer::Kind::kNotLocal,
          .value = "the chosen location is not a local file: sftp://host/x.csv"});
  EXPECT_EQ(loop_.Call("main", "save_file", R"({"name": "x.csv", "bytes": [1]})"),
            Rejected("the chosen location is not a local file: sftp://host/x.csv"));
}

TEST_F(SaveFileTest, CallsRunSideBySide) {
  const fs::path first = folder_ / "first.csv";
  const fs::path second = folder_ / "second.csv";
  AnswerPath(first);
  AnswerPath(second);
  // Both calls are started before either is waited for, so they can overlap. The bytes 49 and 50
  // are the digits 1 and 2, which tell the two files apart.
  auto a = loop_.Start("main", "save_file", R"({"name": "1", "bytes": [49]})");
  auto b = loop_.Start("main", "save_file", R"({"name": "2", "bytes": [50]})");
  EXPECT_EQ(ShellLoop::Wait(std::move(a)), Resolved("null"));
  EXPECT_EQ(ShellLoop::Wait(std::move(b)), Resolved("null"));
  // The runtime may show the two dialogs in either order; each call writes its own bytes to the
  // place its dialog answered.
  std::set<std::string> written = {ReadAll(first), ReadAll(second)};
  EXPECT_EQ(written, (std::set<std::string>{"1", "2"}));
}

// The system's write, scripted: interrupted once, then short writes of at most three bytes.
std::string g_written;
// WriteFunction is a plain function pointer and cannot carry captured state, so the script keeps
// its state in globals, which the test resets before use.
int g_calls = 0;
ssize_t InterruptedThenShort(int /*fd*/, const void* data, std::size_t size) {
  if (g_calls++ == 0) {
    errno = EINTR;
    return -1;
  }
  const std::size_t n = std::min<std::size_t>(size, 3);
  g_written.append(static_cast<const char*>(data), n);
  return static_cast<ssize_t>(n);
}
ssize_t NoSpace(int /*fd*/, const void* /*data*/, std::size_t /*size*/) {
  errno = ENOSPC;
  return -1;
}

TEST(WriteAll, RepeatsInterruptedWritesAndGoesOnAfterShortOnes) {
  g_written.clear();
  g_calls = 0;
  const std::vector<std::uint8_t> bytes = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  // The descriptor is invalid on purpose: the scripted function ignores it, and the system's write
  // is not reached.
  EXPECT_TRUE(WriteAll(-1, bytes, InterruptedThenShort).ok());
  EXPECT_EQ(g_written, "abcdefgh");
  // One interrupted call, then abc, def and gh: the interruption is repeated without losing or
  // doubling a byte.
  EXPECT_EQ(g_calls, 4);
}

TEST(WriteAll, OtherFailuresStopWithTheSystemsText) {
  const std::vector<std::uint8_t> bytes = {1};
  auto status = WriteAll(-1, bytes, NoSpace);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace commands
