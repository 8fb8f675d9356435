// The traffic log's save dialog, one per platform behind Prompts: the name
// comes back exactly as typed (no suffix is added, whatever the filter),
// and nothing is asked when the file exists. `offered`: the name chosen
// last, offered again; empty at the first save of a run, whose dialog opens
// in the user's documents folder.
#pragma once

#include <QString>

#include <optional>

class QWidget;

std::optional<QString> AskLogFileName(QWidget *parent, const QString &offered);

// Where the first save of a run looks: the user's documents, else home.
QString FirstSaveFolder();
