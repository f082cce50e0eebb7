// Starting the Qt application where its windows may have no display.
#pragma once

#include <QApplication>
#include <memory>

namespace assocdump::qt {

// Constructs the application. Where Qt cannot start a platform for the
// windows (no display named, a display that cannot be opened, a platform
// plug-in that cannot be loaded) Qt would abort the process; instead one
// line that no display is available, naming what was tried, goes to
// standard error and the program ends with exit status 1. Qt's messages of
// the start are held back until it has succeeded, then passed on as they
// came.
std::unique_ptr<QApplication> StartApplication(int& argc, char** argv);

}  // namespace assocdump::qt
