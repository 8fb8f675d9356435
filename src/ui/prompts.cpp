#include "prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

namespace {
Prompts *Installed = nullptr;
}

Prompts &Prompts::current()
{
    static Prompts real;
    return Installed ? *Installed : real;
}

void Prompts::install(Prompts *prompts) { Installed = prompts; }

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

void ReportFailure(const QString &message)
{
    static int open = 0;
    static int more = 0;
    static QString last;
    if (open > 0) {
        ++more; // one box at a time; the ones that came meanwhile are summed up after it
        last = message;
        return;
    }
    ++open;
    more = 0;
    QString text = message + QLatin1Char('.');
    Prompts::current().failure(QApplication::activeWindow(), text);
    while (more > 0) {
        const int n = more;
        more = 0;
        Prompts::current().failure(QApplication::activeWindow(),
                                   QStringLiteral("上一个错误框打开期间又发生了 %1 个错误，最后一个：%2.").arg(n).arg(last));
    }
    --open;
}
