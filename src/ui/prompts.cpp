#include "prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>

#include <array>

namespace {
Prompts *Installed = nullptr;
}

Prompts &Prompts::current()
{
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
    // One dialog for the run: it offers the last chosen name again. No
    // default suffix, and no question when the file exists.
    static QPointer<QFileDialog> dlgSave1;
    if (!dlgSave1) {
        dlgSave1 = new QFileDialog(parent);
        dlgSave1->setObjectName(QStringLiteral("dlgSave1"));
        dlgSave1->setAcceptMode(QFileDialog::AcceptSave);
        dlgSave1->setNameFilter(QStringLiteral("txt(*.txt)"));
        dlgSave1->setOption(QFileDialog::DontConfirmOverwrite);
        dlgSave1->setFileMode(QFileDialog::AnyFile);
    }
    if (!lastSaveName_.isEmpty())
        dlgSave1->selectFile(lastSaveName_);
    if (dlgSave1->exec() != QDialog::Accepted || dlgSave1->selectedFiles().isEmpty())
        return std::nullopt;
    lastSaveName_ = dlgSave1->selectedFiles().constFirst();
    return lastSaveName_;
}

namespace {

// A save dialog for a file of one of `kinds` ("CSV 表格 (*.csv)"), opened
// in the folder kept under `key` from the last time, also in a later run.
// A name without one of the kinds' suffixes gets the chosen kind's.
std::optional<QString> AskSaveName(QWidget *parent, const QString &title, const QString &key, const QString &baseName,
                                   const QStringList &kinds)
{
    QStringList suffixes;
    for (const QString &kind : kinds)
        suffixes << kind.section(QStringLiteral("*."), 1).chopped(1);
    QSettings settings(QSettings::UserScope, QStringLiteral("level-console"), QStringLiteral("level-console"));
    QString folder = settings.value(key).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QFileDialog dialog(parent, title, folder);
    dialog.setObjectName(QStringLiteral("dlgExport"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(kinds);
    dialog.setDefaultSuffix(suffixes[0]);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString &filter) {
        dialog.setDefaultSuffix(suffixes.value(kinds.indexOf(filter), suffixes[0]));
    });
    dialog.selectFile(baseName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    QString name = dialog.selectedFiles().constFirst();
    if (!suffixes.contains(QFileInfo(name).suffix().toLower()))
        name += QLatin1Char('.') + suffixes.value(kinds.indexOf(dialog.selectedNameFilter()), suffixes[0]);
    settings.setValue(key, QFileInfo(name).absolutePath());
    return name;
}

} // namespace

std::optional<QString> Prompts::exportFileName(QWidget *parent, const QString &baseName)
{
    return AskSaveName(
        parent, QStringLiteral("导出曲线"), QStringLiteral("export/folder"), baseName,
        {QStringLiteral("CSV 表格 (*.csv)"), QStringLiteral("PNG 图片 (*.png)"), QStringLiteral("PDF 文档 (*.pdf)")});
}

std::optional<QString> Prompts::reportFileName(QWidget *parent, const QString &baseName)
{
    return AskSaveName(parent, QStringLiteral("生成报告"), QStringLiteral("report/folder"), baseName,
                       {QStringLiteral("PDF 文档 (*.pdf)")});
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
    settings.setValue(QStringLiteral("plan/folder"), QFileInfo(name).absolutePath());
    return name;
}

namespace {

struct Held {
    int count = 0;
    QString last;
    quint64 order = 0; // when the last was held, in failures counted
};

struct Pacing {
    bool open = false;
    QElapsedTimer sinceClosed; // invalid until a paced box has closed
    std::array<Held, 2> held;
    quint64 counted = 0;
    std::function<void(int, const QString &)> notice;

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
    mine = {};
    p.tell();
    p.open = true;
    show(shown);
    p.open = false;
    p.sinceClosed.start();
    return true;
}

void BoxPacer::setHeldNotice(std::function<void(int, const QString &)> notice)
{
    Paced().notice = std::move(notice);
    Paced().tell();
}

void BoxPacer::reset()
{
    Pacing &p = Paced();
    p.sinceClosed.invalidate();
    p.held = {};
    p.tell();
}

void ReportFailure(const QString &message, bool byOperator)
{
    BoxPacer::ask(BoxKind::Failure, byOperator, message + QLatin1Char('.'),
                  [](const QString &text) { Prompts::current().failure(QApplication::activeWindow(), text); });
}
