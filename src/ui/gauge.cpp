#include "gauge.h"

#include <QPainter>

TGauge::TGauge(QWidget *parent) : QWidget(parent)
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(13);
    setFont(f);
    // It fills its whole rectangle: a new value repaints the gauge alone,
    // not the panels behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::setProgress(int value)
{
    value = std::clamp(value, 0, 100);
    if (value == progress_)
        return;
    progress_ = value;
    update();
}

void TGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, Qt::white);
    const int barHeight = r.height() * progress_ / 100;
    // QRect's bottom() is the last row inside, hence the + 1: at height 200 and progress 25 the
    // bar covers rows 150 to 199.
    const QRect bar(r.left(), r.bottom() - barHeight + 1, r.width(), barHeight);
    p.fillRect(bar, QColor(0, 0, 255));
    const QString text = QStringLiteral("%1%").arg(progress_);
    // Black on white, white where the bar runs behind the text.
    p.setPen(Qt::black);
    p.drawText(r, Qt::AlignCenter, text);
    p.setClipRect(bar);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text);
    p.setClipping(false);
    p.setPen(QColor(128, 128, 128));
    p.drawRect(r.adjusted(0, 0, -1, -1));
}
