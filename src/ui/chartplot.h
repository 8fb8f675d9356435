// QCustomPlot with the history chart's mouse gestures: a rectangle dragged
// with the left button zooms the bottom axis, one dragged back towards the
// upper left undoes the zoom, and a drag with the right button pans.
#pragma once

#include <qcustomplot.h>

// A buffered layer that can draw itself into its buffer without asking
// the plot for a repaint.
class PartialLayer : public QCPLayer {
public:
    using QCPLayer::QCPLayer;
    bool redrawBuffer();
};

class ChartPlot : public QCustomPlot {
    Q_OBJECT

public:
    explicit ChartPlot(QWidget *parent = nullptr);

    void setZoomAllowed(bool allowed);
    bool zoomAllowed() const { return zoomAllowed_; }
    void forgetZoom() { unzoomed_.reset(); } // a new range was set from outside

    // A buffered layer of its own, placed above `below`.
    PartialLayer *addPartialLayer(const QString &name, QCPLayer *below);
    // Redraws the layer and repaints only `area` of the plot, for a change
    // known to stay inside it: composing every buffer over the whole plot
    // costs more than drawing the change.
    void replotLayerArea(PartialLayer *layer, const QRect &area);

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
