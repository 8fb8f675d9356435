// Windows has no pseudo-terminals. Under Wine the Linux side can lend one:
// LEVEL_PTY_LENDER names the TCP port on 127.0.0.1 of a lender
// (tests/support/pty_lender, which scripts/windows runs), which makes a
// pair, maps its port's side to a COM port of Wine's prefix and carries the
// gauge's side over the connection. Elsewhere open() says there is none.
#include "pty.h"

#include <QtGlobal>

#include <winsock2.h>

namespace {

constexpr int WaitMs = 5000;

// Sockets are handles, and handles fit in 32 bits (so 64-bit Windows
// keeps them for 32-bit programs): the header's int holds it.
SOCKET AsSocket(int handle) { return SOCKET(qintptr(handle)); }

bool Ready(SOCKET s, bool forWriting, int ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    return select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, nullptr, &wait) == 1;
}

} // namespace

PseudoTerminal::~PseudoTerminal() { close(); }

bool PseudoTerminal::open(QString *error)
{
    close();
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("LEVEL_PTY_LENDER", &ok);
    if (!ok)
        return fail(QStringLiteral("no pseudo-terminals on this platform"));
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    const SOCKET s = started ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
    sockaddr_in lender{};
    lender.sin_family = AF_INET;
    lender.sin_port = htons(u_short(port));
    lender.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET || ::connect(s, reinterpret_cast<const sockaddr *>(&lender), sizeof lender) != 0) {
        if (s != INVALID_SOCKET)
            closesocket(s);
        return fail(QStringLiteral("no lender of pseudo-terminals on port %1").arg(port));
    }
    // Its first line: the COM name of the port's side, or "-" and why not.
    QByteArray line;
    char c = 0;
    while (line.size() < 1024 && Ready(s, false, WaitMs) && recv(s, &c, 1, 0) == 1 && c != '\n')
        line += c;
    if (line.isEmpty() || line.startsWith('-')) {
        closesocket(s);
        return fail(line.isEmpty() ? QStringLiteral("the lender did not answer") : QString::fromUtf8(line.mid(1)));
    }
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    master_ = int(qintptr(s));
    path_ = QString::fromLatin1(line);
    return true;
}

void PseudoTerminal::close()
{
    if (master_ < 0)
        return;
    const SOCKET s = AsSocket(master_);
    master_ = -1;
    // The lender hangs the pair up and removes its name, then closes: once
    // it has, the port is gone.
    shutdown(s, SD_SEND);
    char drain[256];
    while (Ready(s, false, WaitMs) && recv(s, drain, sizeof drain, 0) > 0) {
    }
    closesocket(s);
}

bool PseudoTerminal::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qsizetype n = offer(bytes.mid(done));
        if (n < 0 || (n == 0 && !Ready(AsSocket(master_), true, WaitMs)))
            return false;
        done += n;
    }
    return true;
}

qsizetype PseudoTerminal::offer(const QByteArray &bytes)
{
    if (master_ < 0)
        return -1;
    const int n = send(AsSocket(master_), bytes.constData(), int(bytes.size()), 0);
    if (n >= 0)
        return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

QByteArray PseudoTerminal::readAvailable()
{
    QByteArray out;
    char buffer[4096];
    for (int n; master_ >= 0 && (n = recv(AsSocket(master_), buffer, sizeof buffer, 0)) > 0;)
        out.append(buffer, n);
    return out;
}

qint32 PseudoTerminal::lineSpeed() const { return 0; } // the lender does not say
