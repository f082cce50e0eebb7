#include "assocdump/qt/start.h"

#include <QByteArray>
#include <QMessageLogContext>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace assocdump::qt {
namespace {

// A message of Qt's start, kept with copies of its context's strings.
struct HeldMessage {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};

std::mutex heldLock;
std::vector<HeldMessage> held;
// The value of a -platform option, which Qt takes before QT_QPA_PLATFORM.
std::string platformOption;

// What the windows were to be shown on: the display variables and the
// platform asked for, or that none is named.
std::string DisplaysTried() {
    std::string tried;
    auto add = [&tried](const std::string& what) { tried += (tried.empty() ? "" : ", ") + what; };
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') add(std::string(name) + "=" + value);
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platformOption.empty())
        add("-platform " + platformOption);
    else if (platform != nullptr && *platform != '\0')
        add(std::string("QT_QPA_PLATFORM=") + platform);
    return tried.empty() ? "DISPLAY and WAYLAND_DISPLAY are not set" : "none could be opened with " + tried;
}

// Qt's messages while the application is constructed. A fatal one there is
// a platform that could not be started: the program ends at once with its
// one line, where Qt would abort.
void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "assocdump: no display is available (%s); assocdump_scan needs none\n",
                     DisplaysTried().c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    std::lock_guard<std::mutex> guard(heldLock);
    held.push_back({type, context.file, context.function, context.category, context.line, text});
}

const char* OrNull(const QByteArray& text) { return text.isNull() ? nullptr : text.constData(); }

}  // namespace

std::unique_ptr<QApplication> StartApplication(int& argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        if (option == "-platform" || option == "--platform") platformOption = argv[i + 1];
    }
    const QtMessageHandler before = qInstallMessageHandler(&HoldMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(before);
    std::vector<HeldMessage> messages;
    {
        std::lock_guard<std::mutex> guard(heldLock);
        messages.swap(held);
    }
    for (const HeldMessage& m : messages)
        before(m.type, QMessageLogContext(OrNull(m.file), m.line, OrNull(m.function), OrNull(m.category)),
               m.text);
    return application;
}

}  // namespace assocdump::qt
