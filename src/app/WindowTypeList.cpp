#include "WindowTypeList.h"

namespace inkvane {

WindowTypeList::WindowTypeList(QStringList builtIn, UserWindowTypes userTypes, QObject *parent)
    : QAbstractListModel(parent), m_builtIn(std::move(builtIn)), m_userTypes(std::move(userTypes))
{
}

int WindowTypeList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_builtIn.size() + m_userTypes.size());
}

QVariant WindowTypeList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0 || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const qsizetype row = index.row();
    if (row < m_builtIn.size())
        return m_builtIn[row];
    if (row - m_builtIn.size() < m_userTypes.size())
        return m_userTypes.name(row - m_builtIn.size());
    return {};
}

} // namespace inkvane
