#include "application.h"
#include "endrequests.h"
#include "frmTool.h"
#include "prompts.h"
#include "version.h"

#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

void InstallFontSubstitutes()
{
#ifndef Q_OS_WIN // Windows has the design's faces; a substitute would shadow them
    // Without these Qt picks a Japanese face for Chinese text.
    const QStringList serif{QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN"),
                            QStringLiteral("WenQuanYi Micro Hei")};
    const QStringList sans{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")};
    const QStringList families = QFontDatabase::families();
    auto substitute = [&](const QString &face, const QStringList &with) {
        if (!families.contains(face, Qt::CaseInsensitive))
            QFont::insertSubstitutions(face, with);
    };
    substitute(QStringLiteral("SimSun"), serif);
    substitute(QStringLiteral("宋体"), serif);
    substitute(QStringLiteral("MS Sans Serif"), sans);
#endif
}

Q_LOGGING_CATEGORY(lcUi, "level.ui", QtInfoMsg)

bool InstallQtTranslations(const QLocale &locale)
{
    // Qt's own texts (message box buttons, the file dialog) in the user's
    // language where Qt has it, else in the Chinese of the rest of the window.
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(qApp);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), dir) &&
        !translator->load(QStringLiteral("qtbase_zh_CN"), dir)) {
        qCWarning(lcUi) << "no Qt translations in" << dir;
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

LevelApplication::LevelApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("level-console"));
    setApplicationDisplayName(QStringLiteral("level-console"));
    setApplicationVersion(QStringLiteral(LEVEL_VERSION));
    setDesktopFileName(QStringLiteral("level-console"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/level-console.svg")));
    // A signal, a logoff or a shutdown: the window's session ends in order,
    // then the program.
    connect(&EndRequests::instance(), &EndRequests::requested, this, [](const QString &cause) {
        if (Form2)
            Form2->EndSession(cause);
        quit();
    });
    InstallQtTranslations(QLocale());
    InstallFontSubstitutes();
    QFont base(QStringLiteral("MS Sans Serif"));
    base.setPixelSize(11);
    setFont(base);
}

bool LevelApplication::notify(QObject *receiver, QEvent *event)
{
    // Handlers are guarded where they are connected; this catches the rest.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ReportFailure(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportFailure(QStringLiteral("unknown failure"));
    }
    return false;
}
