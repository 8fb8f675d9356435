// Why something failed, worded by one table in both languages the programs
// speak: the console Chinese, levelctl English. The libraries word their
// reasons with Reason(), in the language the program chose at its start.
#pragma once

#include <QString>
#include <QStringList>

namespace level {

enum class Language { Chinese, English };

// Once, at the start, before any thread runs; Chinese until then.
void SetReasonLanguage(Language language);
Language ReasonLanguage();

enum class Why {
    // The serial link; %1 is the port's name.
    PortMissing,
    PortHeld,
    PortHeldOrDenied,
    PortAlreadyOpen,       // this port, opened before
    ComponentAlreadyOpen,  // the component has a port open; no arguments
    PortCannotOpen,        // %2: the system's reason
    PortCannotSetUp,       // %2: the system's reason
    PortNoAccessJoinGroup, // %2: the device's owner, %3 its group, which may read and write it
    PortNoAccessAskOwner,  // %2, %3 as above; the group may not
    // The journal.
    NoDocumentsFolder,
    FolderNotMade,
    TooManyNames,
    JournalNotWritten,   // %1: why
    JournalNotWrittenTo, // %1: the file or folder, %2: why
    JournalStalled,      // %1: the lines not written
    // A saved file; %1 is one of the kinds below.
    NotARegularFile,
    KindFolder,
    KindDevice,
    KindFifo,
    KindSocket,
    KindSpecialFile,
    KeptWhole, // %1: why the new content did not go in
    Count
};

// The text of `why` in `language`, with args in place of %1, %2 ...
QString ReasonText(Why why, Language language, const QStringList &args = {});
// The same in ReasonLanguage().
QString Reason(Why why, const QStringList &args = {});

} // namespace level
