// Saves a picture of each window as PNG, taken from the screen (run it on
// a virtual X display):  assocdump_qt_shots OUTPUT_DIR
// Not installed; the pictures illustrate the documentation.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "assocdump/qt/about_form.h"
#include "assocdump/qt/main_form.h"
#include "assocdump/qt/wait_form.h"

namespace {

bool Shoot(QWidget* window, const QString& path) {
    QTest::qWait(300);
    const QRect frame = window->frameGeometry();
    const QPixmap shot =
        window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    return shot.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = true;

    assocdump::qt::TMainForm mainForm([&](const std::string&, int) {
        // The wait box is on screen while the scan runs.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* wait = qobject_cast<assocdump::qt::TWaitForm*>(w);
                wait && wait->isVisible()) {
                ok = Shoot(wait, out.filePath("assocdump-qt-wait.png")) && ok;
            }
        }
    });
    mainForm.show();
    if (!QTest::qWaitForWindowExposed(&mainForm)) return 1;
    mainForm.activateWindow();
    (void)QTest::qWaitForWindowActive(&mainForm);  // without a window manager it may stay inactive
    ok = Shoot(&mainForm, out.filePath("assocdump-qt-main.png")) && ok;

    assocdump::qt::TAboutForm about(&mainForm);
    about.show();
    if (!QTest::qWaitForWindowExposed(&about)) return 1;
    ok = Shoot(&about, out.filePath("assocdump-qt-about.png")) && ok;
    about.hide();

    mainForm.BitBtn1Click();
    return ok ? 0 : 1;
}
