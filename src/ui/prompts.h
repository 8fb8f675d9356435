// The modal boxes and the save dialog, behind one seam so that tests can
// answer them without a nested event loop.
#pragma once

#include "report.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What 导出曲线 writes: the whole history, unless the operator chose the
// chart as it stands in the window (仅当前视图).
struct ExportTarget {
    QString path;
    bool viewOnly = false;
    bool operator==(const ExportTarget &) const = default;
};

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void message(QWidget *parent, const QString &text);   // plain modal box
    virtual void failure(QWidget *parent, const QString &text);   // stop icon, application title
    virtual std::optional<QString> saveFileName(QWidget *parent); // none: cancelled
    // Where to export the history: a name ending in .csv, .png or .pdf, in
    // the folder of the last export (kept between runs). baseName: the
    // suggested name without its suffix.
    virtual std::optional<ExportTarget> exportFileName(QWidget *parent, const QString &baseName);
    // What the report says of the job (客户, 现场, 位号 ...), offered as
    // `last` has it; none: cancelled.
    virtual std::optional<ReportDetails> reportDetails(QWidget *parent, const ReportDetails &last);
    // Where to write the report: a name ending in .pdf, likewise.
    virtual std::optional<QString> reportFileName(QWidget *parent, const QString &baseName);
    // A commissioning plan to load: a CSV file.
    virtual std::optional<QString> planFileName(QWidget *parent);

    static Prompts &current();
    static void install(Prompts *prompts); // not owned; nullptr: the real boxes

private:
    QString lastSaveName_;
};

// Boxes that ticks and replies can ask for faster than a person answers
// them. One box of these is open at a time, and after it is dismissed none
// comes for QuietMs, so the operator always has time to reach the window:
// a failure meanwhile is counted (shown through the held-notice sink) and
// told in the next box of its kind. A box the operator's own action asks
// for comes at once unless another is open.
enum class BoxKind { DeviceId, Failure };

class BoxPacer {
public:
    static constexpr int QuietMs = 3000;

    // Shows the box through show(text + what was held of this kind) or
    // counts it; true: it was shown.
    static bool ask(BoxKind kind, bool byOperator, const QString &text,
                    const std::function<void(const QString &)> &show);
    // (held failures of all kinds, the last one's text); 0 when none is held.
    static void setHeldNotice(std::function<void(int, const QString &)> notice);
    static void reset(); // forget what was held and when the last box closed
};

// The top-level error report: shows an uncaught failure's own text followed
// by a full stop, and lets the event loop go on, paced as above.
void ReportFailure(const QString &message, bool byOperator = false);

// Runs a handler; a failure it does not catch goes to the report.
template <class F>
void Guarded(F &&f, bool byOperator = false)
{
    try {
        f();
    } catch (const std::exception &e) {
        ReportFailure(QString::fromUtf8(e.what()), byOperator);
    }
}
