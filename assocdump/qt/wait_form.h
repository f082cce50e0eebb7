// The wait box: borderless, gray, "Please wait..." at 2, 2 in 10 points.
#pragma once

#include <QWidget>

namespace assocdump::qt {

class TWaitForm : public QWidget {
    Q_OBJECT

  public:
    explicit TWaitForm(QWidget* parent = nullptr);

    // Shows the box and draws its text at once, before the scan takes the
    // thread.
    void ShowAndDraw();

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace assocdump::qt
