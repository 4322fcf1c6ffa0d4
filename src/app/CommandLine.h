// The command line: the program's own two options, --help and --version; every other option is Qt's.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace inkvane {

// Answers --help (or -h) and --version, the program's only options, before
// anything else starts (no display is needed): the exit status, 0, once the
// answer is given; nothing when the program is to run. The arguments are the
// whole command line, the program's name first.
std::optional<int> answerOwnOptions(const QStringList &arguments);

// What is left once Qt has taken its own options (-platform, -style, ...):
// anything there is not understood, said on stderr with a hint at --help; the
// exit status then, 2. Nothing when nothing is left.
std::optional<int> refuseLeftovers(const QStringList &arguments);

// The texts: the usage that --help shows, the version line, and the complaint about an argument.
QString usageText();
QString versionLine();
QString leftoverText(const QString &argument);

} // namespace inkvane
