// The level history on a time axis, as the report and 导出曲线 draw it:
// every level, its time, and a gap where the record shows a break or no
// level came for more than three periods.
#pragma once

#include <QColor>
#include <QString>
#include <QtGlobal>

#include <vector>

class QCustomPlot;

struct HistoryPoint {
    qint64 ms = 0; // of the clock that `spec` of ShowWholeHistory names
    double level = 0;
    bool afterBreak = false; // an outage, a close or a clock set back lies before it
};

// Puts the whole history on the plot: the time axis in hh:mm:ss (with the
// date when it spans days), the axes titled 时间 and 液位 %, the level axis
// 0 to 100 or wider to hold every level, the line broken before a point
// after a break or after more than three periods (the median step between
// levels) without one. The plot is left to be drawn.
void ShowWholeHistory(QCustomPlot *plot, const std::vector<HistoryPoint> &points, Qt::TimeSpec spec,
                      const QString &fontFamily);

struct HistoryCurve {
    QString name; // in the legend: the gauge's ID
    std::vector<HistoryPoint> points;
};

// Several histories on one time axis as ShowWholeHistory draws one: a curve
// each in a colour of its own (CurveColor), named in a legend above the
// plot, each with its own gaps.
void ShowHistories(QCustomPlot *plot, const std::vector<HistoryCurve> &curves, Qt::TimeSpec spec,
                   const QString &fontFamily);

// The colour of the n-th curve (from 0) where a chart draws several: twelve
// that stay apart on white, then again from the first.
QColor CurveColor(std::size_t n);
