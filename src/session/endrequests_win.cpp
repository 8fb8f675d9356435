#include "endrequests.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <windows.h>

namespace {

QPointer<EndRequests> Target;
std::atomic<bool> Asked{false};

QString CauseOf(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        return QStringLiteral("收到 Ctrl+C");
    case CTRL_BREAK_EVENT:
        return QStringLiteral("收到 Ctrl+Break");
    case CTRL_CLOSE_EVENT:
        return QStringLiteral("控制台窗口已关闭");
    case CTRL_LOGOFF_EVENT:
        return QStringLiteral("用户注销");
    default:
        return QStringLiteral("系统关机");
    }
}

// On a thread of the system's own.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (Asked.exchange(true))
        return FALSE; // the system's own handling: the end, at once
    const QString cause = CauseOf(event);
    QMetaObject::invokeMethod(
        Target.data(),
        [cause] {
            if (Target)
                emit Target->requested(cause);
        },
        Qt::QueuedConnection);
    // After these the system ends the process once this returns: the wait
    // lets the orderly end finish first (the system allows 5 s).
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(4500);
    return TRUE;
}

// A window's share of a logoff or a shutdown: after WM_ENDSESSION Windows
// may end the process at once, so the request is handled right here.
class SessionEnd : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        const auto *msg = static_cast<const MSG *>(message);
        if (type != "windows_generic_MSG" || msg->message != WM_ENDSESSION || !msg->wParam || !Target ||
            Asked.exchange(true))
            return false;
        emit Target->requested(msg->lParam & ENDSESSION_LOGOFF     ? QStringLiteral("用户注销")
                               : msg->lParam & ENDSESSION_CLOSEAPP ? QStringLiteral("系统要求关闭程序")
                                                                   : QStringLiteral("系统关机"));
        return false;
    }
};

} // namespace

void EndRequests::install()
{
    Target = this;
    static SessionEnd filter;
    QCoreApplication::instance()->installNativeEventFilter(&filter);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
