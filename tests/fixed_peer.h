// A gauge on a real pseudo-terminal that answers each command frame with
// what a function makes of its ten bytes, and keeps what it was sent.
#pragma once

#include "pty.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <functional>

class FixedPeer : public QObject {
public:
    explicit FixedPeer(const QByteArray &reply) : FixedPeer([reply](const QByteArray &) { return reply; }) {}
    explicit FixedPeer(std::function<QByteArray(const QByteArray &)> answer)
    {
        if (!pty_.open(nullptr))
            qFatal("no pseudo-terminal");
        auto *n = new QSocketNotifier(pty_.handle(), QSocketNotifier::Read, this);
        connect(n, &QSocketNotifier::activated, this, [this, answer] {
            const QByteArray in = pty_.readAvailable();
            received_ += in;
            for (qsizetype i = in.indexOf("$!"); i >= 0; i = in.indexOf("$!", i + 2))
                if (const QByteArray reply = answer(in.mid(i, 10)); !reply.isEmpty())
                    pty_.write(reply);
        });
    }
    QString port() const { return pty_.portPath(); }
    QByteArray received() { return received_ + pty_.readAvailable(); }

private:
    PseudoTerminal pty_;
    QByteArray received_;
};
