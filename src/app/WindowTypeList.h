// The window type list's entries: the built-in types' names, then the user's own types', each made when it is shown.
#pragma once

#include "target/UserWindowTypes.h"

#include <QAbstractListModel>
#include <QHash>
#include <QStringList>

namespace inkvane {

// A file may hold tens of thousands of types: the list makes no string for a
// row until the row is asked for, and keeps it from then on (the open list asks
// for each row's text several times).
class WindowTypeList final : public QAbstractListModel {
    Q_OBJECT
public:
    WindowTypeList(QStringList builtIn, UserWindowTypes userTypes, QObject *parent);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // An entry's text can be set, as in any list of strings (QComboBox::setItemText).
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QStringList m_builtIn;
    UserWindowTypes m_userTypes;
    QHash<int, QString> m_setTexts; // by row, where an entry's text was set
    mutable QStringList m_names;    // the user types' names made so far, by their index
};

} // namespace inkvane
