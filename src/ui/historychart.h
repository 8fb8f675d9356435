// The level history chart: one blue line over fixed axes. The window sees
// only these few operations; QCustomPlot stays behind them.
#pragma once

#include <QWidget>

class ChartPlot;
class QCPGraph;
class PartialLayer;
class PatternTicker;

class HistoryChart : public QWidget {
    Q_OBJECT

public:
    enum Axis { LeftAxis, RightAxis, BottomAxis };

    explicit HistoryChart(QWidget *parent = nullptr);

    void setSeriesActive(bool active);
    void clearSeries();
    // Repaints (queued: one paint per event). A y far outside the vertical
    // range is drawn nearer, still far outside it.
    void addPoint(double x, double y);
    // Draws the points added so far now, so that they join the window's
    // next paint instead of making one of their own.
    void flushPoints();
    void setAxisRange(Axis axis, double min, double max);
    void setAxisIncrement(Axis axis, double step);
    double axisIncrement(Axis axis) const;
    void setAxisAutomatic(Axis axis, bool automatic);
    bool axisAutomatic(Axis axis) const;
    void setAllowZoom(bool allow);

    // For tests and benchmarks.
    int pointCount() const;
    QPair<double, double> axisRange(Axis axis) const;
    void replotNow();
    ChartPlot *plot() const { return plot_; }

private:
    void repaintSeries();
    void fitBottomLabels();

    ChartPlot *plot_;
    QCPGraph *series_;
    PartialLayer *seriesLayer_;
    int drawnCount_ = 0; // points the series layer showed at its last paint
    bool seriesRepaintDue_ = false;
    PatternTicker *tickers_[3];
    bool automatic_[3] = {false, false, false};
};
