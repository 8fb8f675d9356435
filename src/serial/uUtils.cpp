/*
 * Builds the sorted port list from the platform or a replacement source and shows it in a combo
 * box. The extra name and the source are shared by the whole process without a lock, so keep their
 * setters and readers on one thread.
 */
#include "uUtils.h"

#include <QCollator>
#include <QComboBox>

#include <algorithm>
#include <utility>

namespace {
QString &ExtraPortName()
{
    static QString name;
    return name;
}
PortNameSource &Source()
{
    static PortNameSource source;
    return source;
}
} // namespace

void SetExtraPortName(const QString &name) { ExtraPortName() = name; }

void SetPortNameSource(PortNameSource source) { Source() = std::move(source); }

void CollectSerialPortNames(QStringList &List)
{
    // Filled apart from List, so a source that fails halfway leaves no partial result there.
    QStringList names;
    if (!(Source() ? Source()(names) : PlatformSerialPortNames(names)))
        return;
    if (!ExtraPortName().isEmpty())
        names.append(ExtraPortName());
    SortPortNames(names);
    List = names;
}

void SortPortNames(QStringList &names)
{
    QCollator collator; // the user's locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}

void FillPortCombo(QComboBox *Combo, const QStringList &List, int Index)
{
    Combo->clear();
    Combo->addItems(List);
    // With 3 items, Index 5 becomes -1, which selects nothing.
    if (Combo->count() > 0)
        Combo->setCurrentIndex(Index < Combo->count() ? Index : -1);
}
