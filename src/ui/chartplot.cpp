#include "chartplot.h"

#include <cstdlib>

ChartPlot::ChartPlot(QWidget *parent) : QCustomPlot(parent)
{
    setSelectionRectMode(QCP::srmNone);
    connect(selectionRect(), &QCPSelectionRect::accepted, this, &ChartPlot::rectangleDone);
}

bool PartialLayer::redrawBuffer()
{
    const QSharedPointer<QCPAbstractPaintBuffer> buffer = mPaintBuffer.toStrongRef();
    if (!buffer || mode() != lmBuffered)
        return false;
    buffer->clear(Qt::transparent);
    drawToPaintBuffer();
    buffer->setInvalidated(false);
    return true;
}

PartialLayer *ChartPlot::addPartialLayer(const QString &name, QCPLayer *below)
{
    // As addLayer does, with a layer of this kind.
    auto *added = new PartialLayer(this, name);
    mLayers.insert(below->index() + 1, added);
    updateLayerIndices();
    added->setMode(QCPLayer::lmBuffered);
    setupPaintBuffers();
    return added;
}

void ChartPlot::replotLayerArea(PartialLayer *layer, const QRect &area)
{
    if (mReplotQueued)
        return; // the whole plot is drawn anew in a moment anyway
    // Buffers to be set up anew (after a resize, say) need the whole replot.
    if (hasInvalidatedPaintBuffers() || !layer->redrawBuffer()) {
        replot(rpQueuedReplot);
        return;
    }
    update(area);
}

void ChartPlot::setZoomAllowed(bool allowed)
{
    zoomAllowed_ = allowed;
    // Custom: the rectangle is ours to interpret (zoom or undo).
    setSelectionRectMode(allowed ? QCP::srmCustom : QCP::srmNone);
}

void ChartPlot::mousePressEvent(QMouseEvent *event)
{
    pressPos_ = event->pos();
    if (event->button() == Qt::RightButton) {
        // QCustomPlot's own drag is tied to the left button, and its
        // rectangle would take the right one too: panning is handled here.
        panning_ = true;
        panLastX_ = xAxis->pixelToCoord(event->position().x());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    QCustomPlot::mousePressEvent(event);
}

void ChartPlot::mouseMoveEvent(QMouseEvent *event)
{
    if (panning_) {
        const double x = xAxis->pixelToCoord(event->position().x());
        xAxis->moveRange(panLastX_ - x);
        panLastX_ = xAxis->pixelToCoord(event->position().x());
        replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    QCustomPlot::mouseMoveEvent(event);
}

void ChartPlot::mouseReleaseEvent(QMouseEvent *event)
{
    if (panning_ && event->button() == Qt::RightButton) {
        panning_ = false;
        return;
    }
    QCustomPlot::mouseReleaseEvent(event);
}

void ChartPlot::rectangleDone(const QRect &rect, QMouseEvent *event)
{
    // Whatever the drag does, the plot is drawn anew without its rectangle.
    replot(QCustomPlot::rpQueuedReplot);
    if (!zoomAllowed_ || std::abs(event->pos().x() - pressPos_.x()) < 3)
        return;
    const bool backwards = event->pos().x() < pressPos_.x();
    if (backwards) {
        if (unzoomed_) {
            xAxis->setRange(*unzoomed_);
            unzoomed_.reset();
        }
    } else {
        if (!unzoomed_)
            unzoomed_ = xAxis->range();
        // As dragged, from the press to the release: normalised, it runs left to right.
        const QRect r = rect.normalized();
        xAxis->setRange(xAxis->pixelToCoord(r.left()), xAxis->pixelToCoord(r.right()));
    }
}

QString PatternTicker::getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision)
{
    if (!grouped)
        return QCPAxisTickerFixed::getTickLabel(tick, locale, formatChar, precision);
    // "#,##0.##": grouped thousands, at most two decimals, none if whole.
    QString s = locale.toString(tick, 'f', 2);
    const QString point = locale.decimalPoint();
    if (s.endsWith(point + QStringLiteral("00")))
        s.chop(2 + point.size());
    else if (s.endsWith(u'0') && s.contains(point))
        s.chop(1);
    return s;
}
