// The common save dialog of Windows itself. Qt's native dialog would add
// the filter's suffix to a name typed with another ("通信记录.rtf" became
// "通信记录.rtf.txt"), since Qt gives it the filter's suffix as the default
// extension whenever none is set; without lpstrDefExt Windows adds none.
#include "application.h"
#include "savedialog.h"

#include <QDir>
#include <QGuiApplication>
#include <QWidget>

#include <string>

#include <windows.h>

#include <commdlg.h> // after windows.h, which it needs

std::optional<QString> AskLogFileName(QWidget *parent, const QString &offered)
{
    std::wstring file(32768, L'\0'); // room for a long path
    const std::wstring last = QDir::toNativeSeparators(offered).toStdWString();
    file.replace(0, last.size(), last);
    const std::wstring folder = QDir::toNativeSeparators(FirstSaveFolder()).toStdWString();
    static const wchar_t filter[] = L"txt(*.txt)\0*.txt\0";

    OPENFILENAMEW dlgSave1{};
    dlgSave1.lStructSize = sizeof dlgSave1;
    // A window of another platform (offscreen) has no handle of Windows'.
    if (parent && QGuiApplication::platformName() == QLatin1String("windows"))
        dlgSave1.hwndOwner = reinterpret_cast<HWND>(parent->window()->winId());
    dlgSave1.lpstrFilter = filter;
    dlgSave1.lpstrFile = file.data();
    dlgSave1.nMaxFile = DWORD(file.size());
    dlgSave1.lpstrInitialDir = offered.isEmpty() ? folder.c_str() : nullptr; // else the last name's folder
    dlgSave1.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dlgSave1)) {
        if (const DWORD error = CommDlgExtendedError())
            qCWarning(lcUi) << "the save dialog failed: error" << Qt::hex << error;
        return std::nullopt; // else cancelled
    }
    return QDir::fromNativeSeparators(QString::fromWCharArray(file.c_str()));
}
