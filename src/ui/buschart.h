// The levels of several gauges over time: one curve per gauge, named in the
// legend by its ID, on a time axis that follows the data.
#pragma once

#include <QHash>
#include <QWidget>

class QCPGraph;
class QCustomPlot;

class BusChart : public QWidget {
    Q_OBJECT

public:
    explicit BusChart(QWidget *parent = nullptr);

    void clear();
    // The curve is made on its first point; ms since the epoch.
    void addPoint(const QString &name, qint64 ms, double level);
    // Points of the curve older than ms go (its history keeps a day).
    void dropBefore(const QString &name, qint64 ms);
    // One repaint for what was added since the last, the time axis over all
    // points: a round of reading asks for it once.
    void redraw();

    int curveCount() const { return int(curves_.size()); }
    int pointCount(const QString &name) const;
    QCustomPlot *plot() const { return plot_; }

private:
    QCustomPlot *plot_;
    QHash<QString, QCPGraph *> curves_;
};
