// Qt's own dialog, one object for the run. Without a default suffix it
// keeps the name as typed.
#include "savedialog.h"

#include <QFileDialog>
#include <QPointer>

std::optional<QString> AskLogFileName(QWidget *parent, const QString &offered)
{
    static QPointer<QFileDialog> dlgSave1;
    if (!dlgSave1) {
        dlgSave1 = new QFileDialog(parent);
        dlgSave1->setObjectName(QStringLiteral("dlgSave1"));
        dlgSave1->setAcceptMode(QFileDialog::AcceptSave);
        dlgSave1->setNameFilter(QStringLiteral("txt(*.txt)"));
        dlgSave1->setOption(QFileDialog::DontConfirmOverwrite);
        dlgSave1->setFileMode(QFileDialog::AnyFile);
    }
    if (offered.isEmpty()) {
        dlgSave1->setDirectory(FirstSaveFolder());
        dlgSave1->selectFile(QString());
    } else {
        dlgSave1->selectFile(offered);
    }
    if (dlgSave1->exec() != QDialog::Accepted || dlgSave1->selectedFiles().isEmpty())
        return std::nullopt;
    return dlgSave1->selectedFiles().constFirst();
}
