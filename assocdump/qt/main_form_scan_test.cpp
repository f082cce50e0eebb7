// The Qt main window with the real scan, over the scan's registry fixture:
// what OK writes is what the scan writes on its own, and "Add" appends it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <QApplication>
#include <QRadioButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "assocdump/associations.h"
#include "assocdump/testing/machine_fixture.h"
#include "assocdump/qt/main_form.h"
#include "assocdump/testing/scan_cases.h"
#include "testing/files.h"

namespace {

using lexivo::test::ReadBytes;

TEST(MainFormWithScan, OkWritesTheScansEntriesAndAddAppendsThem) {
    static int argc = 1;
    static char name[] = "assocdump_qt_scan_test";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    std::string why;
    ASSERT_TRUE(assocdump_test::SetUpMachineFixture(assocdump_test::Cases(), &why)) << why;
    lexivo::test::ScratchFolder scratch("assocdump");
    const std::string folder = scratch.Root().string();
    const std::string alone = folder + "/alone.ext";
    const std::string out = folder + "/window.ext";
    assocdump::ExportAssociations(alone, assocdump::WriteModeRewrite);
    const std::string expected = ReadBytes(alone);
    EXPECT_NE(expected.find(";"), std::string::npos) << "the fixture gives entries";

    assocdump::qt::TMainForm form(&assocdump::ExportAssociations);
    std::string error;
    form.SetErrorReporter([&](QWidget*, const QString& text) { error = text.toStdString(); });
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Edit1->setText(QString::fromStdString(out));
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(ReadBytes(out), expected);
    QTest::mouseClick(form.RadioItemAdd, Qt::LeftButton, {}, QPoint(6, 15));
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(ReadBytes(out), expected + expected + expected);
    EXPECT_EQ(error, "");

    // "Add" to a file that does not exist: the scan's I/O failure in the error box.
    form.Edit1->setText(QString::fromStdString(folder + "/missing/none.ext"));
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(error.empty());

    // A prefix without a registry: the error box names the missing file, and
    // the file is left as it was.
    const std::string empty = folder + "/empty-prefix";
    std::filesystem::create_directories(empty);
    ::setenv("WINEPREFIX", empty.c_str(), 1);
    error.clear();
    form.Edit1->setText(QString::fromStdString(out));
    QTest::mouseClick(form.RadioItemRewrite, Qt::LeftButton, {}, QPoint(6, 15));
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(error, "Registry file \"" + empty + "/system.reg\" not found.");
    EXPECT_EQ(ReadBytes(out), expected + expected + expected);
    assocdump_test::TearDownMachineFixture(assocdump_test::Cases());
}

}  // namespace
