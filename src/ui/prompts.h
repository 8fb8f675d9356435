// The modal boxes and the save dialog, behind one seam so that tests can
// answer them without a nested event loop.
#pragma once

#include <QString>

#include <optional>

class QWidget;

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void message(QWidget *parent, const QString &text);  // plain modal box
    virtual void failure(QWidget *parent, const QString &text);  // stop icon, application title
    virtual std::optional<QString> saveFileName(QWidget *parent); // none: cancelled

    static Prompts &current();
    static void install(Prompts *prompts); // not owned; nullptr: the real boxes

private:
    QString lastSaveName_;
};

// The top-level error report: shows an uncaught failure's own text followed
// by a full stop, and lets the event loop go on. While one report is open,
// further failures are counted into it instead of stacking boxes.
void ReportFailure(const QString &message);

// Runs a handler; a failure it does not catch goes to the report.
template <class F>
void Guarded(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        ReportFailure(QString::fromUtf8(e.what()));
    }
}
