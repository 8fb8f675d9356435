#include "historyplot.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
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

std::vector<bool> GapsBefore(const std::vector<HistoryPoint> &points)
{
    const qint64 period = TypicalPeriodMs(points);
    std::vector<bool> gaps(points.size());
    for (std::size_t i = 1; i < points.size(); ++i)
        gaps[i] = points[i].afterBreak || (period > 0 && points[i].ms - points[i - 1].ms > 3 * period);
    return gaps;
}

} // namespace

void ShowWholeHistory(QCustomPlot *plot, const std::vector<HistoryPoint> &points, Qt::TimeSpec spec,
                      const QString &fontFamily)
{
    plot->clearGraphs();
    plot->setBackground(Qt::white);
    plot->legend->setVisible(false);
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

    QCPGraph *line = plot->addGraph(plot->xAxis, plot->yAxis);
    line->setPen(QPen(QColor(0, 0, 255), 1.5));
    line->setLineStyle(QCPGraph::lsLine);
    // A level alone between two gaps would draw nothing: few points get a dot each.
    if (points.size() <= 500)
        line->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 3));
    const std::vector<bool> gaps = GapsBefore(points);
    QVector<QCPGraphData> data;
    data.reserve(qsizetype(points.size() * 2));
    double low = 0, high = 100;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double key = double(points[i].ms) / 1000.0;
        if (gaps[i]) // NaN breaks the line
            data.append(
                QCPGraphData((double(points[i - 1].ms) / 1000.0 + key) / 2, std::numeric_limits<double>::quiet_NaN()));
        data.append(QCPGraphData(key, points[i].level));
        if (std::isfinite(points[i].level)) {
            low = std::min(low, points[i].level);
            high = std::max(high, points[i].level);
        }
    }
    line->data()->set(data, true);

    auto ticker = QSharedPointer<SecondsTicker>::create();
    ticker->setDateTimeSpec(spec);
    const bool days = !points.empty() && QDateTime::fromMSecsSinceEpoch(points.front().ms, spec).date() !=
                                             QDateTime::fromMSecsSinceEpoch(points.back().ms, spec).date();
    ticker->setDateTimeFormat(days ? QStringLiteral("yyyy-MM-dd\nhh:mm:ss") : QStringLiteral("hh:mm:ss"));
    ticker->setTickCount(6);
    plot->xAxis->setTicker(ticker);
    if (points.empty()) {
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        plot->xAxis->setRange(now - 60, now);
    } else {
        const double first = double(points.front().ms) / 1000.0, last = double(points.back().ms) / 1000.0;
        // One level still gets an axis a few seconds wide around it.
        const double spare = std::max(1.0, (last - first) * 0.01);
        plot->xAxis->setRange(first - (last > first ? 0 : spare), last + (last > first ? 0 : spare));
    }
    const double margin = (high - low) * 0.02;
    plot->yAxis->setRange(low - margin, high + margin);
}
