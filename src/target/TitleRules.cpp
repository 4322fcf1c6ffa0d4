#include "TitleRules.h"

namespace inkvane {

const std::array<TitleRule, 4> &titleRules()
{
    static const std::array<TitleRule, 4> rules{{
        {QStringLiteral("QQ"), {QStringLiteral("与"), QStringLiteral("聊天中")}},
        {QStringLiteral("QQ群"), {QStringLiteral("群")}},
        {QStringLiteral("TM"), {QStringLiteral("与"), QStringLiteral("交谈中")}},
        {QStringLiteral("RTX"), {QStringLiteral("与"), QStringLiteral("对话中")}},
    }};
    return rules;
}

bool titleSatisfies(const TitleRule &rule, const QString &title)
{
    for (const QString &needle : rule.needles) {
        if (!title.contains(needle, Qt::CaseSensitive))
            return false;
    }
    return true;
}

} // namespace inkvane
