// SecretSelection: an event filter on the label. QLabel puts what is selected in it on the
// desktop's selection by itself, on the mouse release that ends a selection, on a double click
// and on Ctrl+A; a filter sees events only before the label does, so those events are handed on
// to the label first and whatever it placed is replaced by our own copy right after, before the
// event loop could serve it to anyone. Copying and the menu are ours alone, and so is a drag: the
// label starts its own, with what it shows, when a press inside its selection moves, and a press
// inside leaves the selection as it was, where a press outside it clears it.
#include "kit/SecretSelection.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTextDocument>
#include <memory>
#include <utility>

#include "common/IsolatedText.h"
#include "pasteboard/SecretPasteboard.h"

namespace tallykeep {

SecretSelection::SecretSelection(QLabel* label, Transform transform)
    : QObject(label)
    , m_label(label)
    , m_transform(std::move(transform))
{
    label->installEventFilter(this);
    // Our own writes are reported from inside the call that makes them.
    connect(QGuiApplication::clipboard(), &QClipboard::selectionChanged, this, [this] {
        if (m_handingOn) {
            m_labelSelected = true;
        }
    });
}

void SecretSelection::setSecret(SecretPasteboard& pasteboard, std::chrono::seconds lifetime)
{
    m_pasteboard = &pasteboard;
    m_lifetime = lifetime;
}

SecretSelection* SecretSelection::install(
    QLabel* label, SecretPasteboard& pasteboard, std::chrono::seconds lifetime, Transform transform)
{
    auto* selection = new SecretSelection(label, std::move(transform));
    selection->setSecret(pasteboard, lifetime);
    return selection;
}

bool SecretSelection::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool handled = type == QEvent::KeyPress || type == QEvent::ContextMenu
        || type == QEvent::MouseButtonPress || type == QEvent::MouseMove
        || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
    // The label's own part is gone while ~QWidget still sends it events (a window hides as it
    // closes): only a whole label is asked anything.
    if (!handled || watched != m_label || qobject_cast<QLabel*>(watched) == nullptr || m_handingOn
        || !(m_label->textInteractionFlags() & Qt::TextSelectableByMouse)) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            copySelection();
        } else if (key->matches(QKeySequence::SelectAll)) {
            // Selected by key, the whole text is offered to the desktop's selection, as the
            // label itself would.
            selectAll();
            offerSelection();
        } else {
            return false;
        }
        event->accept();
        return true;
    }
    case QEvent::ContextMenu:
        showMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        event->accept();
        return true;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        m_pressedAt.reset();
        if (mouse->button() == Qt::LeftButton && m_label->hasSelectedText()) {
            m_pressedAt = mouse->position().toPoint();
            m_pressedStart = m_label->selectionStart();
            m_pressedSelection = m_label->selectedText();
        }
        return false;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pressedAt || !(mouse->buttons() & Qt::LeftButton)) {
            return false;
        }
        if (m_label->selectionStart() != m_pressedStart
            || m_label->selectedText() != m_pressedSelection) {
            // Pressed outside the selection: the move selects.
            m_pressedAt.reset();
            return false;
        }
        if ((mouse->position().toPoint() - *m_pressedAt).manhattanLength()
            > QApplication::startDragDistance()) {
            m_pressedAt.reset();
            drag();
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_pressedAt.reset();
        handOn(event);
        return true;
    case QEvent::MouseButtonDblClick:
        handOn(event);
        return true;
    default:
        return false;
    }
}

void SecretSelection::selectAll()
{
    // What the label shows: a rich text's document is shorter than its markup.
    int length = static_cast<int>(m_label->text().size());
    if (m_label->textFormat() == Qt::RichText
        || (m_label->textFormat() == Qt::AutoText && Qt::mightBeRichText(m_label->text()))) {
        QTextDocument shown;
        shown.setHtml(m_label->text());
        length = shown.characterCount() - 1;
    }
    m_label->setSelection(0, length);
}

QString SecretSelection::selectedText() const
{
    const QString selected = withoutIsolates(m_label->selectedText());
    return m_transform ? m_transform(selected) : selected;
}

void SecretSelection::copySelection()
{
    if (!m_label->hasSelectedText()) {
        return;
    }
    if (m_pasteboard != nullptr) {
        m_pasteboard->copySecret(selectedText(), m_lifetime);
    } else {
        QGuiApplication::clipboard()->setText(selectedText());
    }
}

void SecretSelection::offerSelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !m_label->hasSelectedText()) {
        return;
    }
    if (m_pasteboard == nullptr) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    } else if (!m_pasteboard->selectSecret(selectedText(), m_lifetime)
        && clipboard->ownsSelection()) {
        // Nowhere to clear it in time: the secret is kept out of the selection.
        clipboard->clear(QClipboard::Selection);
    }
}

void SecretSelection::showMenu(const QPoint& globalPosition)
{
    auto* menu = new QMenu(m_label);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(QStringLiteral("Copy"), this, [this] { copySelection(); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(m_label->hasSelectedText());
    // Selected from the menu, the text stays on screen only, as the label's own menu has it.
    menu->addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
    menu->popup(globalPosition);
}

void SecretSelection::drag()
{
    auto* data = new QMimeData;
    data->setText(selectedText());
    // Qt deletes the drag once it is over, and the label may be gone by then.
    auto* drag = new QDrag(m_label);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void SecretSelection::handOn(QEvent* event)
{
    const QPointer<SecretSelection> self(this);
    const std::unique_ptr<QEvent> copy(event->clone());
    m_handingOn = true;
    m_labelSelected = false;
    // Delivered whole, passed on to the label's parents where it ignores it.
    QCoreApplication::sendEvent(m_label, copy.get());
    if (!self) {
        return;
    }
    m_handingOn = false;
    event->accept();
    if (m_labelSelected) {
        offerSelection();
    }
}

} // namespace tallykeep
