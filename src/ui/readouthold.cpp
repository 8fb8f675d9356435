#include "readouthold.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>

ReadoutHold::ReadoutHold(const QList<QLabel *> &readouts, QObject *parent)
    : QObject(parent), readouts_(readouts), deadline_(new QTimer(this))
{
    deadline_->setSingleShot(true);
    deadline_->setInterval(HoldMs);
    connect(deadline_, &QTimer::timeout, this, [this] {
        while (!held_.isEmpty())
            release(held_.first());
    });
    // The window's paint of the changes, to let refilled readouts join it.
    if (!readouts_.isEmpty())
        readouts_.first()->window()->installEventFilter(this);
}

void ReadoutHold::hold()
{
    // A readout that shows nothing has nothing to keep.
    for (QLabel *r : readouts_) {
        if (r->text().isEmpty() || held_.contains(r))
            continue;
        r->setUpdatesEnabled(false); // its blank is not painted
        held_ << r;
    }
    // Counted from the first request that found the readouts filled: one
    // every 100 ms without replies must not keep them for ever.
    if (!held_.isEmpty() && !deadline_->isActive())
        deadline_->start();
}

bool ReadoutHold::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::UpdateRequest && !held_.isEmpty()) {
        // Refilled since the request: painted with the rest of the window now.
        for (QLabel *r : QList<QLabel *>(held_))
            if (!r->text().isEmpty())
                release(r);
    }
    return QObject::eventFilter(watched, event);
}

void ReadoutHold::release(QLabel *readout)
{
    held_.removeOne(readout);
    readout->setUpdatesEnabled(true); // repaints it as its text now is
    if (held_.isEmpty())
        deadline_->stop();
}
