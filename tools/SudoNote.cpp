/*
 * Chooses at most one note from facts the caller has gathered, testing for root's own files before
 * looking at the command.
 */
#include "SudoNote.h"

namespace PortsTool {

QString SudoNote(const TSudoFacts& facts)
{
    if (!facts.Root || facts.SudoUser.isEmpty() || facts.Command == TCommand::Help)
        return {};
    const QString user = QString::fromLocal8Bit(facts.SudoUser);
    // The added slash keeps a sibling out: with ConfigHome "/root/.config", "/root/.config2/a.ini"
    // does not match.
    const bool usesConfigHome =
        facts.Command == TCommand::Autostart || facts.SettingsFile.startsWith(facts.ConfigHome + QLatin1Char('/'));
    // Comes before the Set and Unset case, so --set on a file under ConfigHome gets this warning
    // instead.
    if (usesConfigHome)
        return QStringLiteral("Note: running as root through sudo, so this uses root's files in %1, not those of "
                              "%2. Run vornmeter-ports without sudo.\n")
            .arg(facts.ConfigHome, user);
    // The two-argument arg() substitutes in one pass, so a "%2" inside the path stays literal.
    if (facts.Command == TCommand::Set || facts.Command == TCommand::Unset)
        return QStringLiteral("Note: running as root through sudo. %1 keeps its owner and group (a new file goes "
                              "to the owner of its folder), so %2's vornmeter can still write it. Run "
                              "vornmeter-ports without sudo where %2 may write that folder.\n")
            .arg(facts.SettingsFile, user);
    return {};
}

} // namespace PortsTool
