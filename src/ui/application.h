// The application object: fonts, the application's title, Qt's
// translations and the top-level error report for anything an event
// handler lets escape.
#pragma once

#include <QApplication>
#include <QLoggingCategory>

// The console's log: reasons that its boxes do not show. Debug messages are
// off unless QT_LOGGING_RULES="level.ui.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcUi)

class LevelApplication : public QApplication {
    Q_OBJECT

public:
    LevelApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// Maps the design's font faces to installed ones with the same role.
void InstallFontSubstitutes();

// Qt's own texts in Chinese, whatever the locale. False: none installed
// (the message is in the log).
bool InstallQtTranslations();
