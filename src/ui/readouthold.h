// The readouts that a request empties keep what they show on the screen
// until a reply fills them again, for HoldMs at most: a reading every
// 100 ms then goes from one value straight to the next instead of blank
// for the reply's 50 ms in between, and paints each readout once a reply
// instead of twice. Their texts are emptied at once as before; only the
// paint of the blank waits. A readout that no reply refills within HoldMs
// of the request that emptied it shows blank then, however many requests
// follow.
#pragma once

#include <QList>
#include <QObject>

class QLabel;
class QTimer;

class ReadoutHold : public QObject {
    Q_OBJECT

public:
    // A reply arrives within the request's and its own bytes' time on the
    // line and the 50 ms pause that ends it: 104 ms at 4800 baud.
    static constexpr int HoldMs = 150;

    // The readouts are children of one window.
    ReadoutHold(const QList<QLabel *> &readouts, QObject *parent);

    // Right before a request empties the readouts.
    void hold();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void release(QLabel *readout);

    QList<QLabel *> readouts_, held_;
    QTimer *deadline_;
};
