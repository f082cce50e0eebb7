// The Qt windows on the offscreen platform, with a scan that writes a fixed
// entry pair instead of reading a registry.
#include "assocdump/qt/main_form.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "assocdump/associations.h"
#include "assocdump/qt/about_form.h"
#include "assocdump/qt/wait_form.h"

namespace assocdump::qt {
namespace {

// Creates the one QApplication on the first call and returns the same one afterwards. It is never
// deleted, so it outlives the forms of all tests. The arguments are static because QApplication
// keeps referring to them.
QApplication* App() {
    static int argc = 1;
    static char name[] = "assocdump_qt_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// A comment line and an entry line, both ended by CR LF. The tests compare whole files with this
// text or with repeats of it.
constexpr const char* kEntries = ";txtfile\r\ntxt   {C:\\TOOLS\\VIEWER.EXE !.!}\r\n";

// Stands in for the registry scan: writes one entry pair by the write mode
// and reports a missing file in "Add" mode as the scan does.
void FakeExport(const std::string& fileName, int writeMode) {
    // The check must come before the file is opened, because opening for append would create the
    // missing file and hide the failure.
    if (writeMode == WriteModeAdd && !std::ifstream(fileName)) throw ExportError("File not found");
    // Both modes are binary so that the CR LF pairs reach the file unchanged on any platform.
    std::ofstream out(fileName, writeMode == WriteModeAdd ? std::ios::binary | std::ios::app
                                                          : std::ios::binary | std::ios::trunc);
    out << kEntries;
}

// Reads in binary to match FakeExport. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class MainFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A QApplication has to exist before the first widget is built.
        App();
        ASSERT_TRUE(dir_.isValid());
        // Logs the call as name, bar and mode, such as "out.ext|1", before FakeExport can throw,
        // so failed runs are recorded too.
        form_ = std::make_unique<TMainForm>([this](const std::string& name, int mode) {
            calls_.push_back(name + "|" + std::to_string(mode));
            // The wait box is on screen while the scan runs.
            waitShown_ = false;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* wait = qobject_cast<TWaitForm*>(w); wait && wait->isVisible()) {
                    // The flag needs a visible wait box at exactly this place and size. It is
                    // reset at the start of each run, so it speaks for the last run only.
                    waitShown_ = wait->geometry() == QRect(229, 168, 207, 31);
                }
            }
            FakeExport(name, mode);
        });
        form_->SetErrorReporter(
            [this](QWidget*, const QString& text) { errors_.push_back(text.toStdString()); });
        // By default an opened file dialog fails the test. Tests that click the "..." button
        // install their own function first.
        form_->SetOpenDialog([](QWidget*, QString*) {
            ADD_FAILURE() << "open-file dialog not expected";
            return false;
        });
        form_->show();
        form_->activateWindow();
        // Waiting matters because OK is enabled by the activation event, and the focus checks need
        // an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    }

    std::string Path(const char* name) const {
        return QDir(dir_.path()).filePath(name).toStdString();
    }

    // Declared before form_, the folder is removed only after the form is gone.
    QTemporaryDir dir_;
    std::unique_ptr<TMainForm> form_;
    std::vector<std::string> calls_;
    std::vector<std::string> errors_;
    bool waitShown_ = false;
};

TEST_F(MainFormTest, StartState) {
    EXPECT_EQ(form_->windowTitle(), QString("assocdump   "));
    EXPECT_EQ(form_->Edit1->text(), QString("fm.ext"));
    EXPECT_TRUE(form_->RadioItemRewrite->isChecked());
    EXPECT_FALSE(form_->RadioItemAdd->isChecked());
    EXPECT_TRUE(form_->BitBtn1->isEnabled());  // enabled once the window is active
    EXPECT_EQ(form_->Label1->text(), QString("Enter file  name:"));
    EXPECT_EQ(form_->BitBtn3->text(), QString("About..."));
    EXPECT_EQ(form_->BitBtn1->text(), QString("OK"));
    EXPECT_EQ(form_->BitBtn2->text(), QString("Cancel"));
    EXPECT_EQ(form_->Button1->text(), QString("..."));
    EXPECT_EQ(form_->size(), QSize(433, 162));
    EXPECT_EQ(form_->BitBtn1->geometry(), QRect(8, 96, 89, 25));
    EXPECT_EQ(form_->Edit1->geometry(), QRect(16, 40, 265, 21));
    EXPECT_EQ(form_->RadioGroup1->geometry(), QRect(16, 72, 297, 81));
}

// The form is never shown, so no activation event arrives and OK keeps its disabled start state
// although the edit box holds "fm.ext". The test does not use the fixture, so it calls App itself.
TEST(MainFormLoaded, OkDisabledUntilActive) {
    App();
    TMainForm form([](const std::string&, int) {});
    EXPECT_FALSE(form.BitBtn1->isEnabled());
}

// Follows Tab through six steps; the first button is listed again at the end to check that the
// focus wraps around. RadioItemAdd is absent because Tab stops only at the checked button of an
// exclusive group.
TEST_F(MainFormTest, TabOrder) {
    const std::vector<QWidget*> order = {form_->BitBtn1, form_->BitBtn2, form_->BitBtn3,
                                         form_->Edit1,   form_->Button1, form_->RadioItemRewrite,
                                         form_->BitBtn1};
    order[0]->setFocus();
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        // A wrong focus stops the test here, as the later steps would start from the wrong widget.
        ASSERT_EQ(QApplication::focusWidget(), order[i]) << "step " << i;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i + 1])
            << "after " << order[i]->objectName().toStdString();
    }
}

TEST_F(MainFormTest, DeletingTheTextDisablesOkAndOneCharacterEnablesIt) {
    form_->Edit1->setFocus();
    form_->Edit1->selectAll();
    // Deleting the selected text is a user edit, so the change runs through textChanged to
    // Edit1Change.
    QTest::keyClick(form_->Edit1, Qt::Key_Delete);
    EXPECT_EQ(form_->Edit1->text(), QString());
    EXPECT_FALSE(form_->BitBtn1->isEnabled());
    QTest::keyClicks(form_->Edit1, "a");
    EXPECT_TRUE(form_->BitBtn1->isEnabled());
}

TEST_F(MainFormTest, BlankIntoEmptyBoxIsDroppedButTakenAfterACharacter) {
    form_->Edit1->clear();
    QTest::keyClick(form_->Edit1, Qt::Key_Space);
    EXPECT_EQ(form_->Edit1->text(), QString());
    EXPECT_FALSE(form_->BitBtn1->isEnabled());
    // The same blank key is accepted here because "a" is already in the box when it arrives.
    QTest::keyClicks(form_->Edit1, "a b");
    EXPECT_EQ(form_->Edit1->text(), QString("a b"));
    // A blank that is already there counts as text.
    form_->Edit1->setText(" ");
    // setText does not pass through the key filter, so a lone blank can get in this way, and it
    // enables OK.
    EXPECT_TRUE(form_->BitBtn1->isEnabled());
}

TEST_F(MainFormTest, FileDialogPutsFullPathIntoTheBox) {
    const QString chosen = QDir(dir_.path()).filePath("chosen.ext");
    // Stands in for a user who picks a file: it fills in the name and returns true.
    form_->SetOpenDialog([&](QWidget*, QString* name) {
        *name = chosen;
        return true;
    });
    form_->Edit1->clear();
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    EXPECT_EQ(form_->Edit1->text(), chosen);
    EXPECT_TRUE(form_->BitBtn1->isEnabled());
}

TEST_F(MainFormTest, CancelledFileDialogChangesNothing) {
    // The name is filled in although the result is false, which proves that the window goes by the
    // result and not by the string.
    form_->SetOpenDialog([](QWidget*, QString* name) {
        *name = "ignored";
        return false;
    });
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    EXPECT_EQ(form_->Edit1->text(), QString("fm.ext"));
}

// The first run uses Rewrite because FakeExport refuses to append to a missing file. The two Add
// runs then bring the file to three copies of the entry pair.
TEST_F(MainFormTest, OkTwiceWithAddAppendsTwice) {
    const std::string out = Path("out.ext");
    form_->Edit1->setText(QString::fromStdString(out));
    QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);  // Rewrite creates the file
    // The click is aimed at the round mark near the left edge. The default spot, the middle of a
    // button 281 wide, would lie beyond the short caption and not select it.
    QTest::mouseClick(form_->RadioItemAdd, Qt::LeftButton, {}, QPoint(6, 15));
    ASSERT_TRUE(form_->RadioItemAdd->isChecked());
    QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);
    QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(calls_, (std::vector<std::string>{out + "|0", out + "|1", out + "|1"}));
    EXPECT_EQ(ReadAll(out), std::string(kEntries) + kEntries + kEntries);
    EXPECT_TRUE(waitShown_);
    EXPECT_TRUE(errors_.empty());
    // The wait box is freed after each run; the inputs stay as they were.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TWaitForm*>(w), nullptr);
    EXPECT_EQ(form_->Edit1->text(), QString::fromStdString(out));
    EXPECT_TRUE(form_->RadioItemAdd->isChecked());
}

// The old text is longer than nothing and differs from the entries, so a leftover of it would
// break the exact comparison.
TEST_F(MainFormTest, RewriteEmptiesAnExistingFile) {
    const std::string out = Path("old.ext");
    std::ofstream(out, std::ios::binary) << "old contents that must go\r\n";
    form_->Edit1->setText(QString::fromStdString(out));
    QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(ReadAll(out), kEntries);
}

// Add on a missing file makes FakeExport throw. The expected text has a full stop that the
// exception lacks, because ErrorBoxText appends it.
TEST_F(MainFormTest, FailureClosesWaitBoxAndShowsErrorBox) {
    const std::string out = Path("missing.ext");
    form_->Edit1->setText(QString::fromStdString(out));
    QTest::mouseClick(form_->RadioItemAdd, Qt::LeftButton, {}, QPoint(6, 15));
    QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(errors_, (std::vector<std::string>{"File not found."}));
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TWaitForm*>(w), nullptr);
    // The main window stays usable.
    EXPECT_TRUE(form_->isVisible());
    EXPECT_TRUE(form_->BitBtn1->isEnabled());
}

TEST_F(MainFormTest, AboutBoxOpensAnyNumberOfTimesEachTimeAnew) {
    std::vector<TAboutForm*> seen;
    for (int i = 0; i < 3; ++i) {
        // The click on "About..." blocks inside the modal run, so the checks are queued beforehand
        // and run in the box's own event loop. Their click on OK is what lets the outer click
        // return.
        QTimer::singleShot(0, [&] {
            auto* about = qobject_cast<TAboutForm*>(QApplication::activeModalWidget());
            ASSERT_NE(about, nullptr);
            seen.push_back(about);
            EXPECT_EQ(about->windowTitle(), QString("About"));
            EXPECT_EQ(about->BitBtn1->text(), QString("OK"));
            EXPECT_TRUE(about->Label2->text().startsWith("e-mail:"));
            QTest::mouseClick(about->BitBtn1, Qt::LeftButton);
        });
        QTest::mouseClick(form_->BitBtn3, Qt::LeftButton);
        // Back from the modal run, the box is gone.
        EXPECT_EQ(form_->findChildren<TAboutForm*>().size(), 0);
    }
    // The boxes are counted and not compared by address, since a new box may get the memory of a
    // freed one.
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(MainFormTest, CancelEndsTheProgram) {
    // The message loop ends when Cancel closes the main window; a watchdog
    // ends it with another code if it does not.
    QTimer::singleShot(0, [&] { QTest::mouseClick(form_->BitBtn2, Qt::LeftButton); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(7); });
    // If Cancel fails to end the loop, exec returns 7 after ten seconds and the comparison with 0
    // fails instead of the test hanging.
    watchdog.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(form_->isVisible());
}

// The key is sent to the edit box, yet the shortcut belongs to the whole window and still closes
// it.
TEST_F(MainFormTest, EscapeClicksCancel) {
    QTest::keyClick(form_->Edit1, Qt::Key_Escape);
    EXPECT_FALSE(form_->isVisible());
}

}  // namespace
}  // namespace assocdump::qt

namespace assocdump::qt {
namespace {

TEST(MainFormErrorBox, WithoutADisplayTheErrorGoesToStandardError) {
    App();
    ::testing::internal::CaptureStderr();
    // The null owner is not used on this path, which needs the offscreen or minimal platform; on
    // another one a message box would open and wait.
    TMainForm::ReportError(nullptr, "File not found.");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "assocdump: File not found.\n");
}

}  // namespace
}  // namespace assocdump::qt
