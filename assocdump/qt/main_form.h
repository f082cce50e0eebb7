// The main window: the extension file's name, the write mode, and the
// buttons that run the scan, show the About box and end the program.
#pragma once

#include <functional>

#include <QString>
#include <QWidget>

#include "assocdump/main_behaviour.h"

class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace assocdump::qt {

class TMainForm : public QWidget {
    Q_OBJECT

  public:
    // Runs the open-file dialog: true and the chosen file's full name, or
    // false when the user cancels.
    using OpenDialog = std::function<bool(QWidget* owner, QString* fileName)>;
    // Shows an error box with the given text.
    using ErrorReporter = std::function<void(QWidget* owner, const QString& text)>;

    explicit TMainForm(Exporter exporter, QWidget* parent = nullptr);

    void SetOpenDialog(OpenDialog dialog) { openDialog_ = std::move(dialog); }
    void SetErrorReporter(ErrorReporter reporter) { errorReporter_ = std::move(reporter); }

    // The default open-file dialog: no filter, no title, no initial folder.
    static bool RunOpenDialog(QWidget* owner, QString* fileName);
    // The default error box: a message box, or a line on standard error
    // when the program runs without a display.
    static void ReportError(QWidget* owner, const QString& text);

    QFrame* Panel1;
    QPushButton* BitBtn3;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QFrame* Panel2;
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QGroupBox* RadioGroup1;
    QRadioButton* RadioItemRewrite;
    QRadioButton* RadioItemAdd;

  public slots:
    void FormActivate();
    void Edit1Change();
    void Button1Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Edit1KeyPress: true when the key is to be dropped.
    bool Edit1KeyPress(char key);
    int RadioGroupItemIndex() const;

    Exporter exporter_;
    OpenDialog openDialog_;
    ErrorReporter errorReporter_;
    QButtonGroup* radioItems_;
};

}  // namespace assocdump::qt
