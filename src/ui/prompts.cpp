/*
 * Asks the operator for file names and report details, shows messages in modal boxes, and keeps
 * repeated failures from piling up box after box. Callers reach the dialogs through
 * Prompts::current(), which install() can point at another object; a cancelled question comes back
 * as an empty optional. ReportFailure() passes through BoxPacer::ask(), which either shows the
 * text by way of current() or counts it as held and tells the notice. The pacing state is one
 * object for the whole program, used without locking, so these calls belong on the GUI thread.
 */
#include "prompts.h"
#include "savedialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <utility>

namespace {
// Not owned: an installed object must outlive its use here, until another one or null replaces it.
Prompts *Installed = nullptr;
}

Prompts &Prompts::current()
{
    // Made at first use and kept for the run, so its last save name survives while another object
    // is installed.
    static Prompts real;
    return Installed ? *Installed : real;
}

void Prompts::install(Prompts *prompts)
{
    Installed = prompts;
    BoxPacer::reset(); // new boxes: nothing held from the old ones
}

void Prompts::message(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    box.exec();
}

void Prompts::failure(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("errorBox"));
    box.exec();
}

std::optional<QString> Prompts::saveFileName(QWidget *parent)
{
    // As one dialog for the run: it offers the last chosen name again.
    std::optional<QString> name = AskLogFileName(parent, lastSaveName_);
    // Cancelling leaves the earlier name to be offered next time.
    if (name)
        lastSaveName_ = *name;
    return name;
}

QString FirstSaveFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The location may be unknown or name a folder that was never created; home is the fallback
    // for both.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

namespace {

// A save dialog for a file of one of `kinds` ("CSV 表格 (*.csv)"), opened
// in the folder kept under `key` from the last time, also in a later run.
// A name without one of the kinds' suffixes gets the chosen kind's. The
// name, and the kind chosen.
std::optional<std::pair<QString, qsizetype>> AskSaveName(QWidget *parent, const QString &title, const QString &key,
                                                         const QString &baseName, const QStringList &kinds)
{
    QStringList suffixes;
    // "CSV 表格 (*.csv)" gives "csv)" behind the "*.", then "csv" without its last character. A kind
    // must therefore hold a single pattern and end in its bracket.
    for (const QString &kind : kinds)
        suffixes << kind.section(QStringLiteral("*."), 1).chopped(1);
    QSettings settings(QSettings::UserScope, QStringLiteral("level-console"), QStringLiteral("level-console"));
    QString folder = settings.value(key).toString();
    // Nothing is kept on the first run, and a kept folder may have been deleted since.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QFileDialog dialog(parent, title, folder);
    dialog.setObjectName(QStringLiteral("dlgExport"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(kinds);
    dialog.setDefaultSuffix(suffixes[0]);
    // The dialog completes a bare name with its default suffix, so that has to follow the chosen
    // filter. An unknown filter has index -1, for which value() falls back to the first suffix.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString &filter) {
        dialog.setDefaultSuffix(suffixes.value(kinds.indexOf(filter), suffixes[0]));
    });
    dialog.selectFile(baseName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    QString name = dialog.selectedFiles().constFirst();
    // The index is returned because a suffix does not identify a kind: two export kinds share
    // "png". An unknown filter counts as the first kind.
    const qsizetype kind = std::max<qsizetype>(0, kinds.indexOf(dialog.selectedNameFilter()));
    // Under the CSV kind "run.1" becomes "run.1.csv", while "run.PNG" stays as typed if png is
    // among the kinds, even though another kind was chosen.
    if (!suffixes.contains(QFileInfo(name).suffix().toLower()))
        name += QLatin1Char('.') + suffixes[kind];
    settings.setValue(key, QFileInfo(name).absolutePath());
    return std::pair{name, kind};
}

// Both builds the kinds' names and recognises the chosen one, so the two uses cannot drift apart.
const QString ViewOnly = QStringLiteral("，仅当前视图");

} // namespace

std::optional<ExportTarget> Prompts::exportFileName(QWidget *parent, const QString &baseName)
{
    const QStringList kinds{QStringLiteral("CSV 表格 (*.csv)"), QStringLiteral("PNG 图片 (*.png)"),
                            QStringLiteral("PDF 文档 (*.pdf)"), QStringLiteral("PNG 图片%1 (*.png)").arg(ViewOnly),
                            QStringLiteral("PDF 文档%1 (*.pdf)").arg(ViewOnly)};
    const auto chosen =
        AskSaveName(parent, QStringLiteral("导出曲线"), QStringLiteral("export/folder"), baseName, kinds);
    if (!chosen)
        return std::nullopt;
    // Kinds 1 and 3 both save "png"; only the text of 3 contains ViewOnly, so the flag is true for
    // 3 and false for 1.
    return ExportTarget{chosen->first, kinds[chosen->second].contains(ViewOnly)};
}

std::optional<QString> Prompts::reportFileName(QWidget *parent, const QString &baseName)
{
    const auto chosen = AskSaveName(parent, QStringLiteral("生成报告"), QStringLiteral("report/folder"), baseName,
                                    {QStringLiteral("PDF 文档 (*.pdf)")});
    return chosen ? std::optional<QString>(chosen->first) : std::nullopt;
}

std::optional<ReportDetails> Prompts::reportDetails(QWidget *parent, const ReportDetails &last)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("dlgReportDetails"));
    dialog.setWindowTitle(QStringLiteral("生成报告"));
    auto *form = new QFormLayout(&dialog);
    form->addRow(new QLabel(QStringLiteral("写入报告的项目信息（可留空）：")));
    // The edit has no parent until addRow() hands it to the form's dialog, which then deletes it.
    // The returned pointers are good only while the dialog lives.
    auto line = [&](const char *name, const QString &label, const QString &text) {
        auto *edit = new QLineEdit(text);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMinimumWidth(260);
        form->addRow(label, edit);
        return edit;
    };
    QLineEdit *customer = line("edtCustomer", QStringLiteral("客户"), last.customer);
    QLineEdit *site = line("edtSite", QStringLiteral("现场"), last.site);
    QLineEdit *tag = line("edtTag", QStringLiteral("位号"), last.tag);
    QLineEdit *serial = line("edtSerial", QStringLiteral("仪表序列号"), last.serial);
    QLineEdit *engineer = line("edtEngineer", QStringLiteral("调试人员"), last.engineer);
    auto *note = new QPlainTextEdit(last.note);
    note->setObjectName(QStringLiteral("edtNote"));
    // Tab moves on to the buttons, as from the one-line fields, instead of being typed into the
    // note.
    note->setTabChangesFocus(true);
    note->setFixedHeight(note->fontMetrics().lineSpacing() * 4);
    form->addRow(QStringLiteral("备注"), note);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Filled by position: the order must follow ReportDetails, and the compiler would not notice
    // two texts swapped.
    return ReportDetails{customer->text(), site->text(),     tag->text(),
                         serial->text(),   engineer->text(), note->toPlainText()};
}

std::optional<QString> Prompts::planFileName(QWidget *parent)
{
    QSettings settings(QSettings::UserScope, QStringLiteral("level-console"), QStringLiteral("level-console"));
    QString folder = settings.value(QStringLiteral("plan/folder")).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString name = QFileDialog::getOpenFileName(parent, QStringLiteral("载入调试计划"), folder,
                                                      QStringLiteral("CSV 表格 (*.csv)"));
    if (name.isEmpty())
        return std::nullopt;
    // Kept under a key of its own, so loading a plan does not move the export or report folder.
    settings.setValue(QStringLiteral("plan/folder"), QFileInfo(name).absolutePath());
    return name;
}

namespace {

struct Held {
    int count = 0;
    QString last;
    quint64 order = 0; // when the last was held, in failures counted
};

// The held entries are indexed by BoxKind's value, so the array must have a place for each kind.
struct Pacing {
    bool open = false;
    QElapsedTimer sinceClosed; // invalid until a paced box has closed
    std::array<Held, 2> held;
    // Keeps rising, through reset() too, so a later failure has the higher order whichever kind it
    // is.
    quint64 counted = 0;
    std::function<void(int, const QString &)> notice;

    // Sums both kinds and passes the newest text. If one kind held failures 1 and 3 and the other
    // failure 2, the notice gets 3 and the text of failure 3. With nothing held it gets 0 and an
    // empty text.
    void tell() const
    {
        if (!notice)
            return;
        int total = 0;
        const Held *newest = nullptr;
        for (const Held &h : held) {
            total += h.count;
            if (h.count > 0 && (!newest || h.order > newest->order))
                newest = &h;
        }
        notice(total, newest ? newest->last : QString());
    }
};

Pacing &Paced()
{
    static Pacing p;
    return p;
}

} // namespace

bool BoxPacer::ask(BoxKind kind, bool byOperator, const QString &text, const std::function<void(const QString &)> &show)
{
    Pacing &p = Paced();
    Held &mine = p.held[size_t(kind)];
    const bool quiet = p.sinceClosed.isValid() && p.sinceClosed.elapsed() < QuietMs;
    // An open box holds back even the operator's own failures; the quiet time after it holds back
    // just the others. Before the first box, and after reset(), there is no quiet time.
    if (p.open || (quiet && !byOperator)) {
        ++mine.count;
        mine.last = text;
        mine.order = ++p.counted;
        p.tell();
        return false;
    }
    QString shown = text;
    if (mine.count > 0)
        shown += QStringLiteral("\n\n上次提示后又发生 %1 次，未逐一弹框。").arg(mine.count);
    // Cleared before the box opens: failures that arrive while it is open are counted afresh, for
    // the next box of this kind. Clearing afterwards would lose them.
    mine = {};
    p.tell();
    // A modal box runs an event loop inside show(), so ask() can be entered again from there; this
    // flag keeps a second box from opening on top.
    p.open = true;
    show(shown);
    p.open = false;
    // Timed from the closing, so a box left open for long is still followed by the full quiet
    // time.
    p.sinceClosed.start();
    return true;
}

void BoxPacer::setHeldNotice(std::function<void(int, const QString &)> notice)
{
    Paced().notice = std::move(notice);
    // Told at once, so a new receiver also learns of failures held before it was set.
    Paced().tell();
}

void BoxPacer::reset()
{
    // The notice stays set and hears that nothing is held. A box still open keeps its flag until
    // ask() returns from it.
    Pacing &p = Paced();
    p.sinceClosed.invalidate();
    p.held = {};
    p.tell();
}

void ReportFailure(const QString &message, bool byOperator)
{
    // The full stop is added here, so callers pass the message without one. The box belongs to the
    // window active when it is shown, or to none.
    BoxPacer::ask(BoxKind::Failure, byOperator, message + QLatin1Char('.'),
                  [](const QString &text) { Prompts::current().failure(QApplication::activeWindow(), text); });
}
