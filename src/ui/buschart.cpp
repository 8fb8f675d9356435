/*
 * Plots levels from several sources as curves over one time axis, with fixed limits of 0 to 100
 * for the level. Points arrive under a name and go into that name's graph; the plot owns the
 * graphs, and curves_ only finds them by name. Adding or dropping points touches the data alone,
 * and redraw() then fits the time axis and asks for the repaint.
 */
#include "buschart.h"
#include "historyplot.h"

#include <qcustomplot.h>

#include <QVBoxLayout>

#include <algorithm>
#include <limits>

BusChart::BusChart(QWidget *parent) : QWidget(parent), plot_(new QCustomPlot(this))
{
    plot_->setObjectName(QStringLiteral("chtBusPlot"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
    // As the single chart: straight lines, no antialiasing, a day of points.
    plot_->setPlottingHint(QCP::phFastPolylines, true);
    plot_->setNotAntialiasedElements(QCP::aeAll);
    plot_->setBackground(Qt::white);
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("hh:mm:ss"));
    ticker->setTickCount(3);
    plot_->xAxis->setTicker(ticker);
    plot_->yAxis->setRange(0, 100);
    QFont small = font();
    small.setPixelSize(10);
    plot_->xAxis->setTickLabelFont(small);
    plot_->yAxis->setTickLabelFont(small);
    // The legend above the plot, a few IDs a row: inside it would hide curves.
    QCPLegend *legend = plot_->legend;
    legend->setVisible(true);
    legend->setFont(small);
    legend->setIconSize(14, 8);
    legend->setRowSpacing(0);
    legend->setColumnSpacing(6);
    legend->setBorderPen(Qt::NoPen);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    // Five entries to a row: a sixth curve starts the second one.
    legend->setWrap(5);
    // Taken out of the inset layout first, then given the new top row; the tiny stretch factor
    // leaves the remaining height to the curves.
    plot_->axisRect()->insetLayout()->take(legend);
    plot_->plotLayout()->insertRow(0);
    plot_->plotLayout()->addElement(0, 0, legend);
    plot_->plotLayout()->setRowStretchFactor(0, 0.001);
    legend->setMargins(QMargins(2, 2, 2, 0));
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // No vertical axis is given, so dragging and zooming cannot move the level scale.
    plot_->axisRect()->setRangeDragAxes(plot_->xAxis, nullptr);
    plot_->axisRect()->setRangeZoomAxes(plot_->xAxis, nullptr);
}

void BusChart::clear()
{
    plot_->clearGraphs();
    // clearGraphs() has deleted the graphs, so the pointers must go too.
    curves_.clear();
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void BusChart::addPoint(const QString &name, qint64 ms, double level)
{
    // Inserts a null entry for a new name, so size() already counts it below and the first curve
    // gets colour 0.
    QCPGraph *&g = curves_[name];
    if (!g) {
        g = plot_->addGraph();
        g->setName(name);
        g->setPen(QPen(CurveColor(curves_.size() - 1), 1.5));
        g->setAntialiased(false);
    }
    g->addData(double(ms) / 1000.0, level);
}

void BusChart::dropBefore(const QString &name, qint64 ms)
{
    // value() does not insert, so an unknown name stays unknown. A curve that loses all its points
    // keeps its legend entry and colour.
    if (QCPGraph *g = curves_.value(name))
        g->data()->removeBefore(double(ms) / 1000.0);
}

void BusChart::redraw()
{
    double first = std::numeric_limits<double>::max(), last = std::numeric_limits<double>::lowest();
    for (QCPGraph *g : std::as_const(curves_)) {
        if (g->data()->isEmpty())
            continue;
        first = std::min(first, g->data()->constBegin()->key);
        last = std::max(last, (g->data()->constEnd() - 1)->key);
    }
    // Without points first stays above last and the axis is left as it was. The span is at least
    // ten seconds: a lone point at 100 shows 100 to 110.
    if (first <= last)
        plot_->xAxis->setRange(first, std::max(last, first + 10.0));
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

int BusChart::pointCount(const QString &name) const
{
    const QCPGraph *g = curves_.value(name);
    return g ? g->dataCount() : 0;
}
