/*
 * Maps a row to its text in a fixed order: a text stored by setData wins, then the built-in names,
 * then the user types' names, which are cached as they are made.
 */
#include "WindowTypeList.h"

namespace inkvane {

WindowTypeList::WindowTypeList(QStringList builtIn, UserWindowTypes userTypes, QObject *parent)
    : QAbstractListModel(parent), m_builtIn(std::move(builtIn)), m_userTypes(std::move(userTypes))
{
}

int WindowTypeList::rowCount(const QModelIndex &parent) const
{
    // A valid parent is an entry, and entries of a flat list have no children.
    return parent.isValid() ? 0 : int(m_builtIn.size() + m_userTypes.size());
}

QVariant WindowTypeList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0 || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int row = index.row();
    if (const auto set = m_setTexts.constFind(row); set != m_setTexts.cend())
        return *set;
    if (row < m_builtIn.size())
        return m_builtIn[row];
    // With 5 built-in names, row 7 is user type 2.
    const qsizetype user = row - m_builtIn.size();
    if (user >= m_userTypes.size())
        return {};
    // Sized at the first request for a user type's name; null strings mark the names not made yet.
    if (m_names.isEmpty())
        m_names.resize(m_userTypes.size());
    QString &name = m_names[user];
    if (name.isNull())
        name = m_userTypes.name(user);
    return name;
}

bool WindowTypeList::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != 0 || index.row() >= rowCount()
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    // Stored apart, so the built-in and cached names stay as they were.
    m_setTexts.insert(index.row(), value.toString());
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags WindowTypeList::flags(const QModelIndex &index) const
{
    return QAbstractListModel::flags(index) | (index.isValid() ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

} // namespace inkvane
