// The kinds of conversation window and the title rule by which each is recognised.
#pragma once

#include <QString>

#include <array>

namespace inkvane {

// The window types, in the order the window type list shows them.
enum class WindowType { QQ, QQGroup, TM, RTX };

inline constexpr std::array<WindowType, 4> allWindowTypes{WindowType::QQ, WindowType::QQGroup, WindowType::TM,
                                                          WindowType::RTX};

// The name the window type list shows for the type.
QString windowTypeName(WindowType type);

// True when the title holds every substring of the type's rule, in any order.
bool titleMatches(WindowType type, const QString &title);

} // namespace inkvane
