// pty_lender COMn=LINK...: lends pseudo-terminals to the tests under Wine,
// where Windows has none (the sim library's pty_win.cpp asks for them).
// Each TCP connection to it on 127.0.0.1 gets a pair of its own: LINK, the
// path a COM port of Wine's prefix is mapped to, points at the port's side,
// and the gauge's side is carried over the connection both ways. The first
// line it sends is the COM name, or "-" and the reason. When the connection
// is closed the pair hangs up, LINK goes, and then the lender closes too,
// so the other end knows that the name is gone. It prints the TCP port it
// listens on.
#include "pty.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Slot {
    QString name, link;
    bool lent = false;
};

void Lend(QTcpSocket *socket, std::vector<Slot> &ports)
{
    Slot *slot = nullptr;
    for (Slot &s : ports)
        if (!s.lent && !slot)
            slot = &s;
    auto pty = std::make_shared<PseudoTerminal>();
    QString why = slot ? QString() : QStringLiteral("every COM port is lent");
    if (slot && !pty->open(&why))
        slot = nullptr;
    if (slot) {
        QFile::remove(slot->link);
        if (!QFile::link(pty->portPath(), slot->link)) {
            why = QStringLiteral("cannot make %1").arg(slot->link);
            slot = nullptr;
        }
    }
    if (!slot) {
        socket->write("-" + why.toUtf8() + "\n");
        socket->disconnectFromHost();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        return;
    }
    slot->lent = true;
    socket->write(slot->name.toLatin1() + "\n");
    auto *notifier = new QSocketNotifier(pty->handle(), QSocketNotifier::Read, socket);
    QObject::connect(notifier, &QSocketNotifier::activated, socket,
                     [socket, pty] { socket->write(pty->readAvailable()); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, pty] { pty->write(socket->readAll()); });
    // The other end has stopped writing or is gone: the pair hangs up and
    // its name goes before the connection closes.
    auto end = [socket, notifier, pty, slot] {
        if (!slot->lent)
            return;
        notifier->setEnabled(false);
        pty->close();
        QFile::remove(slot->link);
        slot->lent = false;
        socket->disconnectFromHost();
    };
    QObject::connect(socket, &QTcpSocket::readChannelFinished, socket, end);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, end);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<Slot> ports;
    for (const QString &a : app.arguments().mid(1))
        if (a.contains(QLatin1Char('=')))
            ports.push_back({a.section(QLatin1Char('='), 0, 0), a.section(QLatin1Char('='), 1)});
    QTcpServer server;
    if (ports.empty() || !server.listen(QHostAddress::LocalHost)) {
        std::fputs("usage: pty_lender COMn=LINK...\n", stderr);
        return 2;
    }
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection())
            Lend(socket, ports);
    });
    std::printf("%u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
