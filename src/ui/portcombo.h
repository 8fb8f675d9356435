// The port list. Device paths are longer than the box: the closed box shows
// a name's end, which is where /dev/ttyUSB0 and /dev/ttyUSB1 differ, the
// tooltip the whole name, and the drop-down is as wide as its longest name.
#pragma once

#include <QComboBox>

class TPortCombo : public QComboBox {
    Q_OBJECT

public:
    explicit TPortCombo(QWidget *parent = nullptr);

    // The current name as the closed box shows it.
    QString shownText() const;
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
