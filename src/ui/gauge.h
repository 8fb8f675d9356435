// A vertical bar gauge: blue bar on white, its whole percentage as text.
#pragma once

#include <QWidget>

class TGauge : public QWidget {
    Q_OBJECT

public:
    explicit TGauge(QWidget *parent = nullptr);

    int Progress() const { return progress_; }
    void setProgress(int value); // held to 0..100; repaints only on change

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int progress_ = 0;
};
