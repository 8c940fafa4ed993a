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
        // From the model's text: the option's has each line feed made a line separator already,
        // which would leave a CR LF as two breaks, and so two spaces.
        option->text = isolated(index.data(Qt::DisplayRole).toString());
    }
}

} // namespace tallykeep
