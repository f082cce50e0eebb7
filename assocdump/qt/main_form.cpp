/*
 * Builds the main window and connects its controls to the toolkit-free rules in main_behaviour.
 * Typed keys pass through eventFilter before the edit box gets them, and text changes and window
 * activation both recompute whether OK is enabled. A click on OK hands the text and the selected
 * item to RunOk with a wait box, then reports any failure through errorReporter_. The file dialog
 * and the error box are replaceable functions, so tests can run without real dialogs.
 */
#include "assocdump/qt/main_form.h"

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QButtonGroup>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

#include "assocdump/qt/about_form.h"
#include "assocdump/qt/design.h"
#include "assocdump/qt/wait_form.h"

namespace assocdump::qt {

namespace {

QFrame* NewPanel(QWidget* parent, const char* name, const QRect& place) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setGeometry(place);
    return panel;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption,
                       const QRect& place) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    // With auto-default off, a button does not become the default button just by having the focus.
    button->setAutoDefault(false);
    return button;
}

// The wait box of one run: created when shown, freed right after the scan.
class QtWaitBox : public WaitBox {
  public:
    void Show() override {
        // The exporter starts on this same thread as soon as Show returns, so the form is shown
        // and drawn in one call.
        form_ = std::make_unique<TWaitForm>();
        form_->ShowAndDraw();
    }
    void Free() override { form_.reset(); }

  private:
    std::unique_ptr<TWaitForm> form_;
};

}  // namespace

// The child widgets are held as raw pointers because their Qt parents delete them. The two dialog
// functions start as the real ones and can be replaced through the setters.
TMainForm::TMainForm(Exporter exporter, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      exporter_(std::move(exporter)),
      openDialog_(&TMainForm::RunOpenDialog),
      errorReporter_(&TMainForm::ReportError) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("assocdump   "));
    setWindowIcon(QIcon(AppIcon));
    setFont(DesignFont(8));
    move(200, 108);
    setFixedSize(433, 162);

    Panel1 = NewPanel(this, "Panel1", QRect(328, 0, 105, 162));
    BitBtn3 = NewButton(Panel1, "BitBtn3", QStringLiteral("About..."), QRect(8, 8, 89, 25));
    BitBtn1 = NewButton(Panel1, "BitBtn1", QStringLiteral("OK"), QRect(8, 96, 89, 25));
    BitBtn1->setIcon(GlyphIcon(OkGlyph));
    BitBtn1->setIconSize(QSize(18, 18));
    // OK starts disabled although the edit box gets a text below: that text is set before
    // textChanged is connected, so FormActivate is what first enables the button.
    BitBtn1->setEnabled(false);
    BitBtn2 = NewButton(Panel1, "BitBtn2", QStringLiteral("Cancel"), QRect(8, 128, 89, 25));
    BitBtn2->setIcon(GlyphIcon(CancelGlyph));
    BitBtn2->setIconSize(QSize(18, 18));

    Panel2 = NewPanel(this, "Panel2", QRect(0, 0, 328, 162));
    Label1 = new QLabel(QStringLiteral("Enter file  name:"), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(16, 16);
    Label1->adjustSize();
    Edit1 = new QLineEdit(QStringLiteral("fm.ext"), Panel2);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(16, 40, 265, 21);
    Button1 = NewButton(Panel2, "Button1", QStringLiteral("..."), QRect(288, 37, 25, 25));

    RadioGroup1 = new QGroupBox(Panel2);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setGeometry(16, 72, 297, 81);
    RadioItemRewrite = new QRadioButton(QStringLiteral("Rewrite"), RadioGroup1);
    RadioItemRewrite->setObjectName(QStringLiteral("RadioGroup1Item0"));
    RadioItemRewrite->setGeometry(10, 14, 281, 30);
    RadioItemAdd = new QRadioButton(QStringLiteral("Add"), RadioGroup1);
    RadioItemAdd->setObjectName(QStringLiteral("RadioGroup1Item1"));
    RadioItemAdd->setGeometry(10, 44, 281, 30);
    radioItems_ = new QButtonGroup(this);
    // These ids are what RadioGroupItemIndex returns and what WriteModeForItem expects: 0 for
    // Rewrite, 1 for Add. Changing them changes the write mode.
    radioItems_->addButton(RadioItemRewrite, 0);
    radioItems_->addButton(RadioItemAdd, 1);
    RadioItemRewrite->setChecked(true);

    // Panel1 before Panel2: OK, Cancel, "About...", then the edit box, "...",
    // the radio group.
    setTabOrder(BitBtn1, BitBtn2);
    // Each call places its second widget right after its first, so the pairs must be made in the
    // order of the chain.
    setTabOrder(BitBtn2, BitBtn3);
    setTabOrder(BitBtn3, Edit1);
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, RadioItemRewrite);
    setTabOrder(RadioItemRewrite, RadioItemAdd);

    connect(Edit1, &QLineEdit::textChanged, this, &TMainForm::Edit1Change);
    // The filter sees a key press before the edit box handles it, which is what lets a blank be
    // dropped without ever appearing.
    Edit1->installEventFilter(this);
    connect(Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TMainForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TMainForm::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TMainForm::BitBtn3Click);
    // Cancel is the window's cancel button: Escape clicks it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Going through click makes Escape follow the same path as the mouse, ending in BitBtn2Click.
    connect(escape, &QShortcut::activated, BitBtn2, &QPushButton::click);
}

// The event still goes to QWidget afterwards, so normal activation handling is kept.
bool TMainForm::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return QWidget::event(event);
}

// Returning true consumes the key press. Only a single ASCII character is offered to
// Edit1KeyPress, which takes a char; keys with no text, such as the arrows, and longer or
// non-ASCII input go on to the edit box.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.size() == 1 && text.at(0).unicode() < 0x80 &&
            Edit1KeyPress(text.at(0).toLatin1())) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A changed character means "drop". A blank into the empty box comes back as a line feed, which
// differs, so the result is true; 'a' comes back as 'a' and gives false.
bool TMainForm::Edit1KeyPress(char key) {
    return FilterEditKey(key, Edit1->text().toStdString()) != key;
}

void TMainForm::FormActivate() { BitBtn1->setEnabled(OkEnabled(Edit1->text().toStdString())); }

void TMainForm::Edit1Change() { BitBtn1->setEnabled(OkEnabled(Edit1->text().toStdString())); }

void TMainForm::Button1Click() {
    QString fileName;
    // The text is replaced only when the dialog reports success. A new text fires textChanged, so
    // Edit1Change updates OK without a call here.
    if (openDialog_ && openDialog_(this, &fileName)) Edit1->setText(fileName);
}

// The constructor checks one button and the group is exclusive, so the id is 0 or 1 rather than
// the -1 that Qt gives when nothing is checked.
int TMainForm::RadioGroupItemIndex() const { return radioItems_->checkedId(); }

void TMainForm::BitBtn1Click() {
    QtWaitBox waitBox;
    // The name goes out in the system's local 8-bit encoding, and the failure text is decoded from
    // the same encoding below, so a file name quoted in a message is converted back the same way.
    const std::string failure =
        RunOk(exporter_, Edit1->text().toLocal8Bit().toStdString(), RadioGroupItemIndex(), waitBox);
    if (!failure.empty() && errorReporter_) {
        errorReporter_(this, QString::fromLocal8Bit(ErrorBoxText(failure).c_str()));
    }
}

// Closing the last window ends the event loop, and with it the program.
void TMainForm::BitBtn2Click() { close(); }

void TMainForm::BitBtn3Click() {
    // Created anew each time and freed when its modal run returns.
    auto aboutForm = std::make_unique<TAboutForm>(this);
    // The call blocks until the box is closed. The box is also a child of this window, but the
    // unique_ptr deletes it first, which removes it from the parent's list.
    aboutForm->exec();
}

bool TMainForm::RunOpenDialog(QWidget* owner, QString* fileName) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile also accepts a name that does not exist yet, which Rewrite mode can create.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    *fileName = dialog.selectedFiles().first();
    return true;
}

void TMainForm::ReportError(QWidget* owner, const QString& text) {
    // These platforms have no screen, so nobody could close a message box and its modal loop would
    // hang the program. The text goes to standard error as "assocdump: File not found."
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        std::fprintf(stderr, "%s: %s\n", ApplicationTitle, text.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    QMessageBox::critical(owner, QString::fromLatin1(ApplicationTitle), text);
}

}  // namespace assocdump::qt
