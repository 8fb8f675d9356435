#include "historychart.h"
#include "chartplot.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

HistoryChart::HistoryChart(QWidget *parent) : QWidget(parent), plot_(new ChartPlot(this))
{
    plot_->setObjectName(QStringLiteral("chtLineChartPlot"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);

    // Straight polylines without antialiasing: a day of points repaints in
    // a few milliseconds, where the antialiased line takes several times as long.
    plot_->setPlottingHint(QCP::phFastPolylines, true);
    plot_->setNotAntialiasedElements(QCP::aeAll);
    plot_->setBackground(Qt::white);
    // The white background covers the whole plot: a new point repaints its
    // strip of the plot alone, not the panels behind it.
    plot_->setAttribute(Qt::WA_OpaquePaintEvent);

    QCPAxis *axes[3] = {plot_->yAxis, plot_->yAxis2, plot_->xAxis};
    for (int i = 0; i < 3; ++i) {
        auto ticker = QSharedPointer<PatternTicker>::create();
        ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
        tickers_[i] = ticker.data();
        axes[i]->setTicker(ticker);
        axes[i]->setSubTickLength(0, 3);
    }
    tickers_[LeftAxis]->grouped = true;
    tickers_[LeftAxis]->setTickCount(11);
    tickers_[RightAxis]->setTickCount(11);
    plot_->yAxis2->setVisible(true);
    plot_->yAxis2->setTickLabels(true);
    plot_->xAxis2->setVisible(false);
    plot_->yAxis->setRange(0, 100);
    plot_->yAxis2->setRange(0, 100);
    plot_->axisRect()->setRangeZoomAxes(plot_->xAxis, nullptr);
    plot_->axisRect()->setRangeDragAxes(plot_->xAxis, nullptr);

    // The line has a buffered layer of its own, so a new point repaints the
    // line alone: axes, grid and labels stay as they were drawn.
    seriesLayer_ = plot_->addPartialLayer(QStringLiteral("series"), plot_->layer(QStringLiteral("main")));
    // Every paint composes each buffer over the whole plot: the zoom
    // rectangle's layer shares the axes' buffer rather than adding one.
    plot_->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    series_ = plot_->addGraph(plot_->xAxis, plot_->yAxis);
    series_->setLayer(seriesLayer_);
    series_->setPen(QPen(QColor(0, 0, 255), 2));
    series_->setLineStyle(QCPGraph::lsLine);
    series_->setScatterStyle(QCPScatterStyle::ssNone);
    series_->setAntialiased(false);
    plot_->legend->setVisible(false);
    connect(plot_, &QCustomPlot::beforeReplot, this, &HistoryChart::fitBottomLabels);
}

void HistoryChart::setSeriesActive(bool active)
{
    series_->setVisible(active);
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void HistoryChart::clearSeries()
{
    series_->data()->clear();
    drawnCount_ = 0;
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void HistoryChart::addPoint(double x, double y)
{
    const bool empty = series_->data()->isEmpty();
    const double previous = empty ? x : (series_->data()->constEnd() - 1)->key;
    // Far enough outside the view the painter's coordinates overflow and
    // the line flips to the other side: such a level is drawn at a distance
    // that still lies far beyond the view, on its own side.
    const QCPRange view = plot_->yAxis->range();
    const double beyond = 1000 * std::max(view.size(), 1.0);
    series_->addData(x, std::clamp(y, view.lower - beyond, view.upper + beyond));
    // A segment wholly beyond the visible range changes no pixel.
    const QCPRange shown = plot_->xAxis->range();
    if ((previous > shown.upper && x > shown.upper) || (previous < shown.lower && x < shown.lower))
        return;
    repaintSeries();
}

void HistoryChart::flushPoints()
{
    if (!seriesRepaintDue_)
        return;
    seriesRepaintDue_ = false;
    // New points change the line from the last one drawn onwards: repaint
    // that strip of the plot, full height, with the pen's width to spare.
    const QCPGraphDataContainer &points = *series_->data();
    const int first = std::clamp(drawnCount_ - 1, 0, std::max(0, points.size() - 1));
    drawnCount_ = points.size();
    if (points.isEmpty())
        return;
    double left = plot_->xAxis->coordToPixel((points.constBegin() + first)->key);
    double right = left;
    for (auto it = points.constBegin() + first; it != points.constEnd(); ++it) {
        const double px = plot_->xAxis->coordToPixel(it->key);
        left = std::min(left, px);
        right = std::max(right, px);
    }
    const int spare = int(std::ceil(series_->pen().widthF())) + 2;
    const QRect plotArea = plot_->axisRect()->rect();
    const QRect strip(QPoint(int(std::floor(left)) - spare, plotArea.top() - spare),
                      QPoint(int(std::ceil(right)) + spare, plotArea.bottom() + spare));
    plot_->replotLayerArea(seriesLayer_, strip);
}

void HistoryChart::repaintSeries()
{
    // Several points of one chunk make one paint.
    if (seriesRepaintDue_)
        return;
    seriesRepaintDue_ = true;
    QMetaObject::invokeMethod(
        this, [this] { flushPoints(); }, Qt::QueuedConnection);
}

static QCPAxis *AxisOf(QCustomPlot *p, HistoryChart::Axis a)
{
    return a == HistoryChart::LeftAxis ? p->yAxis : a == HistoryChart::RightAxis ? p->yAxis2 : p->xAxis;
}

void HistoryChart::setAxisRange(Axis axis, double min, double max)
{
    AxisOf(plot_, axis)->setRange(min, max);
    automatic_[axis] = false;
    if (axis == BottomAxis)
        plot_->forgetZoom();
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void HistoryChart::fitBottomLabels()
{
    // Labels at least 20 pixels apart: thin a fine step to fit the width.
    // Before the layout of this replot the axis rectangle still has its old
    // size; the plot's new width less the old margins is the new one.
    QCPAxis *axis = plot_->xAxis;
    const QMargins m = plot_->axisRect()->margins();
    const int width = std::max(100, plot_->viewport().width() - m.left() - m.right());
    const QCPRange r = axis->range();
    const double largest = std::max(std::abs(r.lower), std::abs(r.upper));
    const QString widest = (r.lower < 0 ? QStringLiteral("-") : QString()) +
                           plot_->locale().toString(largest, 'g', axis->numberPrecision());
    const int spacing = QFontMetrics(axis->tickLabelFont()).horizontalAdvance(widest) + 20;
    // The ticker rounds the step to a readable one, which may be a third
    // smaller than asked. Where two labels do not fit, one step spans the
    // range, so at most two labels sit at its ends.
    tickers_[BottomAxis]->setTickCount(std::max(1, width * 2 / (3 * spacing)));
}

void HistoryChart::setAxisIncrement(Axis axis, double step) { tickers_[axis]->setTickStep(step); }
double HistoryChart::axisIncrement(Axis axis) const { return tickers_[axis]->tickStep(); }

void HistoryChart::setAxisAutomatic(Axis axis, bool automatic)
{
    automatic_[axis] = automatic;
    if (automatic) {
        AxisOf(plot_, axis)->rescale();
        plot_->replot(QCustomPlot::rpQueuedReplot);
    }
}

bool HistoryChart::axisAutomatic(Axis axis) const { return automatic_[axis]; }
void HistoryChart::setAllowZoom(bool allow) { plot_->setZoomAllowed(allow); }
int HistoryChart::pointCount() const { return series_->dataCount(); }

QPair<double, double> HistoryChart::axisRange(Axis axis) const
{
    const QCPRange r = AxisOf(plot_, axis)->range();
    return {r.lower, r.upper};
}

void HistoryChart::replotNow() { plot_->replot(QCustomPlot::rpImmediateRefresh); }
