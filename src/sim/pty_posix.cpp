#include "pty.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::~PseudoTerminal()
{
    close();
    releasePath();
}

bool PseudoTerminal::open(QString *error)
{
    close();
    releasePath();
    const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        if (m >= 0)
            ::close(m);
        return false;
    }
    char name[128];
    if (::ptsname_r(m, name, sizeof name) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(m);
        return false;
    }
    // Holding the port side open ourselves keeps the master readable-quiet
    // while no program has the port open; without it poll() reports a
    // hang-up without end between two opens.
    const int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s >= 0) {
        termios t{};
        if (::tcgetattr(s, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(s, TCSANOW, &t);
        }
    }
    master_ = m;
    keepOpen_ = s;
    path_ = QString::fromLocal8Bit(name);
    return true;
}

void PseudoTerminal::close()
{
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

// The kernel hands a terminal's number to the next pair only once both its
// ends are closed; until then the closed gauge's path stays gone rather than
// coming to name another program's terminal.
void PseudoTerminal::releasePath()
{
    if (keepOpen_ >= 0)
        ::close(keepOpen_);
    keepOpen_ = -1;
}

bool PseudoTerminal::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    for (int waits = 0; done < bytes.size() && waits < 50;) {
        const qsizetype n = offer(bytes.mid(done));
        if (n < 0)
            return false;
        if (n == 0) {
            pollfd pfd{master_, POLLOUT, 0};
            ::poll(&pfd, 1, 100);
            ++waits;
        }
        done += n;
    }
    return done == bytes.size();
}

qsizetype PseudoTerminal::offer(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size() && master_ >= 0) {
        const ssize_t n = ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && errno == EAGAIN)
            break;
        else
            return -1;
    }
    return master_ >= 0 ? done : -1;
}

QByteArray PseudoTerminal::readAvailable()
{
    QByteArray out;
    char buf[4096];
    while (master_ >= 0) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0)
            out.append(buf, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return out;
}

qint32 PseudoTerminal::lineSpeed() const
{
    // Both ends share one set of line settings; ours is the side we hold open.
    termios t{};
    if (master_ < 0 || keepOpen_ < 0 || ::tcgetattr(keepOpen_, &t) != 0)
        return 0;
    switch (::cfgetospeed(&t)) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    default:
        return 0;
    }
}
