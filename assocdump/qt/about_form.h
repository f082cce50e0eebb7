// The About box: the author's credits and an OK button; modal.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace assocdump::qt {

class TAboutForm : public QDialog {
    Q_OBJECT

  public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QFrame* Bevel1;
    QLabel* Label1;
    QLabel* Label3;
    QLabel* Label2;
    QPushButton* BitBtn1;

  public slots:
    void BitBtn1Click();

  protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace assocdump::qt
