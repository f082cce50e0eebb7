// assocdump: exports the registered Open commands into the file manager's
// extension file, from a small dialog window.
#include <QApplication>

#include "assocdump/associations.h"
#include "assocdump/main_behaviour.h"
#include "assocdump/qt/design.h"
#include "assocdump/qt/main_form.h"
#include "assocdump/qt/start.h"

int main(int argc, char** argv) {
    // Without a display this ends the program with one line and exit 1.
    const auto application = assocdump::qt::StartApplication(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(assocdump::ApplicationTitle));
    QApplication::setWindowIcon(QIcon(assocdump::qt::AppIcon));
    assocdump::qt::TMainForm mainForm(&assocdump::ExportAssociations);
    mainForm.show();
    return QApplication::exec();
}
