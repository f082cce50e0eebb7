/*
 * Checks the main window's rules with plain strings and a fake wait box, so no window or registry
 * is needed. The RunOk tests share one method: the box and the exporter write to the same log, and
 * the order of its entries shows whether the box was up around the scan.
 */
#include "assocdump/main_behaviour.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "assocdump/associations.h"

namespace assocdump {
namespace {

// One row of the key filter table: the key typed, the text already in the box, and the character
// that must come back.
struct KeyCase {
    char key;
    const char* text;
    char expected;
};

TEST(MainBehaviour, EditKeyFilter) {
    const KeyCase cases[] = {
        {' ', "", DroppedKey},  // a blank into the empty box is dropped
        {' ', "a", ' '},        // after a character a blank is taken
        {' ', " ", ' '},        // a box holding a pasted blank is not empty
        {'a', "", 'a'},         // other keys pass into the empty box
        {'\t', "", '\t'},      {'\b', "", '\b'}, {'x', "fm.ext", 'x'},
    };
    for (const KeyCase& c : cases) {
        // The key is printed as a number because a tab or backspace would be unreadable in the
        // message.
        EXPECT_EQ(FilterEditKey(c.key, c.text), c.expected)
            << "key " << int(c.key) << " into \"" << c.text << "\"";
    }
}

TEST(MainBehaviour, OkEnabledExactlyWhileTextIsNotEmpty) {
    EXPECT_FALSE(OkEnabled(""));
    EXPECT_TRUE(OkEnabled(" "));
    EXPECT_TRUE(OkEnabled("fm.ext"));
}

TEST(MainBehaviour, RadioItemsGiveWriteModes) {
    EXPECT_EQ(WriteModeForItem(0), WriteModeRewrite);
    EXPECT_EQ(WriteModeForItem(1), WriteModeAdd);
}

// Records the order of wait-box calls and scan calls.
class RecordingWaitBox : public WaitBox {
  public:
    // The log is borrowed, so the test's vector must outlive the box.
    explicit RecordingWaitBox(std::vector<std::string>* log) : log_(log) {}
    void Show() override { log_->push_back("show"); }
    void Free() override { log_->push_back("free"); }

  private:
    std::vector<std::string>* log_;
};

// Item 1 must reach the exporter as mode 1, between "show" and "free".
TEST(MainBehaviour, OkShowsWaitBoxAroundTheScan) {
    std::vector<std::string> log;
    RecordingWaitBox box(&log);
    const std::string failure =
        RunOk([&](const std::string& name,
                  int mode) { log.push_back("scan " + name + " " + std::to_string(mode)); },
              "out.ext", 1, box);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(log, (std::vector<std::string>{"show", "scan out.ext 1", "free"}));
}

// The exporter throws after logging, so "free" in the log can only come from the guard's
// destructor during unwinding.
TEST(MainBehaviour, FailureFreesWaitBoxFirstAndIsReported) {
    std::vector<std::string> log;
    RecordingWaitBox box(&log);
    const std::string failure = RunOk(
        [&](const std::string&, int) {
            log.push_back("scan");
            throw ExportError("File not found");
        },
        "missing.ext", 1, box);
    EXPECT_EQ(failure, "File not found");
    EXPECT_EQ(log, (std::vector<std::string>{"show", "scan", "free"}));
}

// An exception with an empty text and a thrown int take the two fallback texts. Both runs use one
// box, hence two show and free pairs in the log.
TEST(MainBehaviour, AnyOtherFailureIsReportedToo) {
    std::vector<std::string> log;
    RecordingWaitBox box(&log);
    EXPECT_EQ(RunOk([](const std::string&, int) { throw std::runtime_error(""); }, "x", 0, box),
              "I/O error");
    EXPECT_EQ(RunOk([](const std::string&, int) { throw 42; }, "x", 0, box), "Unexpected failure");
    EXPECT_EQ(log, (std::vector<std::string>{"show", "free", "show", "free"}));
}

// The empty message stays empty instead of becoming a lone full stop.
TEST(MainBehaviour, ErrorBoxTextEndsWithFullStop) {
    EXPECT_EQ(ErrorBoxText("File not found"), "File not found.");
    EXPECT_EQ(ErrorBoxText("Disk full."), "Disk full.");
    EXPECT_EQ(ErrorBoxText(""), "");
}

}  // namespace
}  // namespace assocdump
