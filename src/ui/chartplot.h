// QCustomPlot with the history chart's mouse gestures: a rectangle dragged
// with the left button zooms the bottom axis, one dragged back towards the
// upper left undoes the zoom, and a drag with the right button pans.
#pragma once

#include <qcustomplot.h>

class ChartPlot : public QCustomPlot {
    Q_OBJECT

public:
    explicit ChartPlot(QWidget *parent = nullptr);

    void setZoomAllowed(bool allowed);
    bool zoomAllowed() const { return zoomAllowed_; }
    void forgetZoom() { unzoomed_.reset(); } // a new range was set from outside

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rectangleDone(const QRect &rect, QMouseEvent *event);

    bool zoomAllowed_ = false;
    bool panning_ = false;
    QPoint pressPos_;
    double panLastX_ = 0;
    std::optional<QCPRange> unzoomed_;
};

// Fixed label step, thinned to whole multiples when labels would crowd,
// and labels in the pattern "#,##0.##" where asked.
class PatternTicker : public QCPAxisTickerFixed {
public:
    bool grouped = false;

protected:
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override;
};
