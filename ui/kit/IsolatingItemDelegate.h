// IsolatingItemDelegate: the cells of a list or table of names typed by a user or sent by a peer
// (accounts to import, say), drawn inside first-strong isolates (IsolatedText), so that a
// bidirectional control in a name reorders nothing around it, and on one line, however many line
// breaks the name holds. The model keeps the names as they are: what the view copies on Ctrl+C
// and finds by typing is the text itself, never the marks made for showing it.
#pragma once

#include <QStyledItemDelegate>

namespace tallykeep {

class IsolatingItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // What the cell is drawn and measured with: its text isolated.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace tallykeep
