// IsolatingItemDelegate: the style draws and measures a cell from its option, so the option's text
// is where the isolates go.
#include "kit/IsolatingItemDelegate.h"

#include "common/IsolatedText.h"

namespace tallykeep {

void IsolatingItemDelegate::initStyleOption(
    QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!option->text.isEmpty()) {
        option->text = isolated(option->text);
    }
}

} // namespace tallykeep
