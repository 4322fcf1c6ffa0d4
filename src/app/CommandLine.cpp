/*
 * Handles the command line in two steps and builds the texts for it. The first step looks for a
 * help or version request anywhere in the list; the second refuses whatever remains after the
 * program name, so it needs a list from which Qt has already removed its own options. Both return
 * an exit code when the program is to end, or nothing when the start goes on.
 */
#include "CommandLine.h"

#include "platform/UserText.h"

namespace inkvane {

namespace {

bool isHelp(const QString &argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}

bool isVersion(const QString &argument)
{
    return argument == QLatin1String("--version");
}

// What differs between the platforms: the environment and where the window types file lives.
#ifdef Q_OS_WIN
constexpr char environmentLines[] = "  LOCALAPPDATA                      the folder of the window types file\n";
// Has no line break at its end because it closes the help text, while the environment lines need
// theirs so that the next entry starts on a new line.
constexpr char typesFile[] = "  %LOCALAPPDATA%\\inkvane\\window-types.conf";
#else
constexpr char environmentLines[] =
    "  DISPLAY                           the X display\n"
    "  WAYLAND_DISPLAY, SWAYSOCK         a sway session: Inkvane runs natively there\n"
    "  XDG_CURRENT_DESKTOP               GNOME (with WAYLAND_DISPLAY): natively, through Inkvane's Shell extension\n"
    "  INKVANE_DESKTOP                   x11 keeps XWayland on sway, wayland forces native\n"
    "  XDG_CONFIG_HOME, HOME             the folder of the window types file\n"
    "  LANGUAGE, LC_ALL, LC_MESSAGES, LANG  the language of the colour dialog\n"
    "  QT_LOGGING_RULES                  inkvane.x11=true traces what X refused,\n"
    "                                    inkvane.wayland=true what the compositor refused\n";
constexpr char typesFile[] = "  $XDG_CONFIG_HOME/inkvane/window-types.conf (normally ~/.config/inkvane/)";
#endif

} // namespace

QString usageText()
{
    return QStringLiteral("Usage: inkvane [--help | --version] [Qt options]\n"
                          "\n"
                          "Inkvane is a doodle pad that sends a drawing into an open messenger\n"
                          "conversation: pick the window type, click into such a window, draw,\n"
                          "and press \"发送\".\n"
                          "\n"
                          "  -h, --help   show this help and exit\n"
                          "  --version    show the version and exit\n"
                          "\n"
                          "Inkvane takes no other options of its own; Qt's (-style NAME, -platform NAME,\n"
                          "-reverse, ...) are passed to Qt.\n"
                          "\n"
                          "Environment:\n")
           + QString::fromUtf8(environmentLines)
           + QStringLiteral("  QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS, QT_FONT_DPI  Qt's scaling\n"
                            "  INKVANE_DESKTOP                   for tests: null leaves other windows alone\n"
                            "\n"
                            "Window types of your own are read once at start from\n")
           + QString::fromUtf8(typesFile);
}

QString versionLine()
{
    // The literals are joined at compile time, so INKVANE_VERSION has to be a quoted string.
    return QStringLiteral("inkvane " INKVANE_VERSION);
}

QString leftoverText(const QString &argument)
{
    // The first character alone decides: "--foo" is an unknown option, "notes.txt" an unexpected
    // argument, and a lone "-" counts as an option.
    const QString what = argument.startsWith(QLatin1Char('-')) ? QStringLiteral("unknown option")
                                                               : QStringLiteral("unexpected argument");
    // Both values are filled in by one call. With two chained calls, a "%2" typed by the user
    // would be taken for the second placeholder.
    return QStringLiteral("inkvane: %1 '%2'\nTry 'inkvane --help' for more information.").arg(what, argument);
}

// The first match wins: "--version --help" prints the version. Arguments it doesn't know are
// passed over, so "--foo --help" still shows the help. The program name is skipped, and an empty
// list simply gives no answer.
std::optional<int> answerOwnOptions(const QStringList &arguments)
{
    for (const QString &argument : arguments.mid(1)) {
        if (isHelp(argument)) {
            tellFromCommandLine(usageText(), false);
            return 0;
        }
        if (isVersion(argument)) {
            tellFromCommandLine(versionLine(), false);
            return 0;
        }
    }
    return std::nullopt;
}

// Names only the first leftover, even when there are several. The code 2 sets wrong usage apart
// from the 0 of an answered request, and a list with just the program name, or an empty one,
// passes.
std::optional<int> refuseLeftovers(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return std::nullopt;
    tellFromCommandLine(leftoverText(arguments[1]), true);
    return 2;
}

} // namespace inkvane
