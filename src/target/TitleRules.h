// The title rules by which a conversation window of each window type is recognised.
#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace inkvane {

struct TitleRule {
    QString windowType;  // the entry of the window type list
    QStringList needles; // each must occur somewhere in the title, in any order
};

// In the order the detection tick tests them.
const std::array<TitleRule, 4> &titleRules();

bool titleSatisfies(const TitleRule &rule, const QString &title);

} // namespace inkvane
