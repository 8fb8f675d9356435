/*
 * Turns lists of timed levels into curves on a QCustomPlot. A single history takes the same path
 * as several, as a list of one unnamed curve. ShowHistories() replaces the graphs, breaks each
 * curve by that curve's own usual step, and widens the shared time and level ranges while it fills
 * in the data, so the axes get their ranges last. It takes each curve's points to come in time
 * order: the data are handed over as sorted, and the first and last points give the time range.
 */
#include "historyplot.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

// Labels a second apart at the least: a finer step repeats them.
class SecondsTicker : public QCPAxisTickerDateTime {
protected:
    double getTickStep(const QCPRange &range) override
    {
        return std::max(1.0, QCPAxisTickerDateTime::getTickStep(range));
    }
};

// The median of the rising steps between neighbours, or 0 for fewer than two, which turns the
// judging by time off. A few long pauses do not move it: steps of 1000, 1000, 1000 and 9000 ms
// give 1000, where the mean would be 3000.
qint64 TypicalPeriodMs(const std::vector<HistoryPoint> &points)
{
    std::vector<qint64> steps;
    steps.reserve(points.size());
    for (std::size_t i = 1; i < points.size(); ++i)
        if (!points[i].afterBreak && points[i].ms > points[i - 1].ms)
            steps.push_back(points[i].ms - points[i - 1].ms);
    if (steps.size() < 2)
        return 0;
    auto mid = steps.begin() + std::ptrdiff_t(steps.size() / 2);
    std::nth_element(steps.begin(), mid, steps.end());
    return *mid;
}

// gaps[0] stays false even if the first point is marked afterBreak, so ShowHistories() may read
// points[i - 1] wherever a gap is set. With a period of 1000 ms a step of 3000 is still joined and
// one of 3001 is not.
std::vector<bool> GapsBefore(const std::vector<HistoryPoint> &points)
{
    const qint64 period = TypicalPeriodMs(points);
    std::vector<bool> gaps(points.size());
    for (std::size_t i = 1; i < points.size(); ++i)
        gaps[i] = points[i].afterBreak || (period > 0 && points[i].ms - points[i - 1].ms > 3 * period);
    return gaps;
}

} // namespace

QColor CurveColor(std::size_t n)
{
    static const QColor palette[] = {{0, 0, 255},   {220, 0, 0},   {0, 140, 0},   {230, 120, 0},
                                     {140, 0, 180}, {0, 150, 160}, {120, 80, 0},  {255, 0, 160},
                                     {90, 90, 90},  {0, 90, 140},  {150, 150, 0}, {200, 60, 90}};
    return palette[n % std::size(palette)];
}

void ShowWholeHistory(QCustomPlot *plot, const std::vector<HistoryPoint> &points, Qt::TimeSpec spec,
                      const QString &fontFamily)
{
    ShowHistories(plot, {{QString(), points}}, spec, fontFamily);
}

void ShowHistories(QCustomPlot *plot, const std::vector<HistoryCurve> &curves, Qt::TimeSpec spec,
                   const QString &fontFamily)
{
    plot->clearGraphs();
    plot->setBackground(Qt::white);
    QFont ticks(fontFamily), titles(fontFamily);
    // Pixels, not points: the same size on the screen and on the page.
    ticks.setPixelSize(11);
    titles.setPixelSize(12);
    for (QCPAxis *axis : {plot->xAxis, plot->yAxis}) {
        axis->setTickLabelFont(ticks);
        axis->setLabelFont(titles);
    }
    plot->xAxis->setLabel(QStringLiteral("时间"));
    plot->yAxis->setLabel(QStringLiteral("液位 %"));
    plot->xAxis2->setVisible(false);
    plot->yAxis2->setVisible(false);

    // The legend above the plot, several IDs a row: inside it would hide curves.
    QCPLegend *legend = plot->legend;
    const bool named = curves.size() > 1;
    legend->setVisible(named);
    // Done once per plot: on a later call the legend already stands in the plot's layout, and
    // another row would push the axes down.
    if (named && legend->layout() != plot->plotLayout()) {
        legend->setFont(ticks);
        legend->setIconSize(18, 8);
        legend->setBorderPen(Qt::NoPen);
        legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
        // Ten names to a row: twelve curves take rows of ten and two.
        legend->setWrap(10);
        plot->axisRect()->insetLayout()->take(legend);
        plot->plotLayout()->insertRow(0);
        plot->plotLayout()->addElement(0, 0, legend);
        // Leaves nearly all the height to the axes.
        plot->plotLayout()->setRowStretchFactor(0, 0.001);
    }

    double low = 0, high = 100;
    // While no point has been seen, first is greater than last; `any` below tests just that.
    qint64 first = std::numeric_limits<qint64>::max(), last = std::numeric_limits<qint64>::min();
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const std::vector<HistoryPoint> &points = curves[c].points;
        QCPGraph *line = plot->addGraph(plot->xAxis, plot->yAxis);
        line->setName(curves[c].name);
        line->setPen(QPen(CurveColor(c), 1.5));
        line->setLineStyle(QCPGraph::lsLine);
        // A level alone between two gaps would draw nothing: few points get a dot each.
        if (points.size() <= 500)
            line->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 3));
        const std::vector<bool> gaps = GapsBefore(points);
        QVector<QCPGraphData> data;
        // Room for the worst case, a NaN before each point.
        data.reserve(qsizetype(points.size() * 2));
        for (std::size_t i = 0; i < points.size(); ++i) {
            // QCustomPlot's date axis counts in seconds since the epoch.
            const double key = double(points[i].ms) / 1000.0;
            if (gaps[i]) // NaN breaks the line
                data.append(QCPGraphData((double(points[i - 1].ms) / 1000.0 + key) / 2,
                                         std::numeric_limits<double>::quiet_NaN()));
            data.append(QCPGraphData(key, points[i].level));
            // An infinite level would stretch the axis without end.
            if (std::isfinite(points[i].level)) {
                low = std::min(low, points[i].level);
                high = std::max(high, points[i].level);
            }
        }
        line->data()->set(data, true);
        if (!points.empty()) {
            first = std::min(first, points.front().ms);
            last = std::max(last, points.back().ms);
        }
    }

    auto ticker = QSharedPointer<SecondsTicker>::create();
    ticker->setDateTimeSpec(spec);
    const bool any = first <= last;
    // Compares calendar dates, not the length: 23:59 to 00:01 gets the date too.
    const bool days =
        any && QDateTime::fromMSecsSinceEpoch(first, spec).date() != QDateTime::fromMSecsSinceEpoch(last, spec).date();
    ticker->setDateTimeFormat(days ? QStringLiteral("yyyy-MM-dd\nhh:mm:ss") : QStringLiteral("hh:mm:ss"));
    ticker->setTickCount(6);
    plot->xAxis->setTicker(ticker);
    if (!any) {
        // Without levels the axis shows the minute up to now.
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        plot->xAxis->setRange(now - 60, now);
    } else {
        const double from = double(first) / 1000.0, to = double(last) / 1000.0;
        // One level still gets an axis a few seconds wide around it.
        const double spare = std::max(1.0, (to - from) * 0.01);
        // A lone level at 50 s gets an axis from 49 to 51; a longer history runs exactly from its
        // first time to its last.
        plot->xAxis->setRange(from - (to > from ? 0 : spare), to + (to > from ? 0 : spare));
    }
    // Levels within 0 to 100 get an axis from -2 to 102, so a line at either end keeps clear of
    // the frame.
    const double margin = (high - low) * 0.02;
    plot->yAxis->setRange(low - margin, high + margin);
}
