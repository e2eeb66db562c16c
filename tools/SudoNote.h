#pragma once
// What vornmeter-ports tells a user who runs it as root through sudo.

#include "PortsTool.h"

#include <QByteArray>
#include <QString>

namespace PortsTool {

struct TSudoFacts {
    bool Root = false;   // the effective user is root
    QByteArray SudoUser; // $SUDO_USER: who ran sudo (empty: not through sudo)
    TCommand Command = TCommand::List;
    QString SettingsFile; // absolute
    QString ConfigHome;   // root's $XDG_CONFIG_HOME (or its default)
};

// The note for standard error, ending in a line break, or the empty text when there is nothing to
// say (not root, not through sudo, or --help):
// - for --autostart and for a settings file under root's ConfigHome: the tool works on root's
//   files, which the user's own vornmeter never reads;
// - for --set and --unset on another settings file (the one beside a portable program): the file
//   keeps its owner and group, a new one goes to the folder's owner, so the user's program can
//   still write it; sudo is not needed where the user may write that folder.
QString SudoNote(const TSudoFacts& facts);

} // namespace PortsTool
