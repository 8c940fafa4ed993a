// CodeListView: hands the paint event's region to the delegate for the length of the paint only;
// a delegate painting at any other time (a drag image, say) paints whole rows.
#include "codes/CodeListView.h"

#include <QPaintEvent>

#include "codes/CodeRowDelegate.h"

namespace tallykeep {

CodeListView::CodeListView(QWidget* parent)
    : QListView(parent)
{
}

void CodeListView::setRowDelegate(CodeRowDelegate* delegate)
{
    m_rowDelegate = delegate;
    setItemDelegate(delegate);
}

void CodeListView::paintEvent(QPaintEvent* event)
{
    if (m_rowDelegate) {
        m_rowDelegate->setExposed(event->region());
    }
    QListView::paintEvent(event);
    if (m_rowDelegate) {
        m_rowDelegate->setExposed(std::nullopt);
    }
}

} // namespace tallykeep
