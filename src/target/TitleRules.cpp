/*
 * Keeps one table of names and title substrings, built on first use, from which both the name
 * lookup and the title test read their row.
 */
#include "TitleRules.h"

#include <QStringList>

namespace inkvane {

namespace {

struct Rule {
    QString name;
    QStringList needles; // each must occur somewhere in the title, in any order
};

const Rule &ruleOf(WindowType type)
{
    static const std::array<Rule, 4> rules{{
        {QStringLiteral("QQ"), {QStringLiteral("与"), QStringLiteral("聊天中")}},
        {QStringLiteral("QQ群"), {QStringLiteral("群")}},
        {QStringLiteral("TM"), {QStringLiteral("与"), QStringLiteral("交谈中")}},
        {QStringLiteral("RTX"), {QStringLiteral("与"), QStringLiteral("对话中")}},
    }};
    // The enum value is the row index, so the rows must stay in the order of WindowType.
    return rules[static_cast<std::size_t>(type)];
}

} // namespace

QString windowTypeName(WindowType type)
{
    return ruleOf(type).name;
}

bool titleMatches(WindowType type, const QString &title)
{
    for (const QString &needle : ruleOf(type).needles) {
        // One missing substring settles it: a title with "与" but without "聊天中" is not QQ.
        if (!title.contains(needle, Qt::CaseSensitive))
            return false;
    }
    return true;
}

} // namespace inkvane
