// Requests from outside to end the program: Ctrl-C, a termination request
// or the closing of its terminal; on Windows also the closing of its
// console, a logoff or a shutdown. Each comes on the main thread as
// requested(), with its cause as the journal words it ("收到 SIGTERM",
// "系统关机"), so that the session ends in order: the journal's closing line
// written, the port closed. Once one has come, another ends the program at
// once.
#pragma once

#include <QObject>
#include <QString>

class EndRequests : public QObject {
    Q_OBJECT

public:
    // The first call installs the handlers; the application object must
    // exist, and owns it.
    static EndRequests &instance();

signals:
    // After a logoff or a shutdown Windows may end the process as soon as
    // this returns: a receiver ends the session before it returns.
    void requested(const QString &cause);

private:
    EndRequests() = default;
    void install(); // one per platform
};
