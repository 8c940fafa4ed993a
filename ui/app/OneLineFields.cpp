// OneLineFields: each way text comes into a field is taken before the field sees it, and only
// when the text holds a line break; anything else reaches the field as it came. What is pasted
// goes in through QLineEdit::insert as one step to undo, as Qt's own paste: QLineEdit starts a new
// step whenever its cursor moves or a selection is replaced, and it has no other way in.
#include "app/OneLineFields.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <utility>

#include "common/OneLineText.h"

namespace tallykeep {
namespace {

using OneLineText::hasLineBreak;
using OneLineText::oneLine;

// A field whose text the person sees and edits.
QLineEdit* shownField(QObject* watched)
{
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field == nullptr || field->isReadOnly() || field->echoMode() == QLineEdit::Password
        || field->echoMode() == QLineEdit::NoEcho) {
        return nullptr;
    }
    return field;
}

// The next edit is a step of its own to undo.
void startUndoStep(QLineEdit& field)
{
    // Replacing a selection starts one, and an empty field has nothing to join.
    if (field.hasSelectedText() || field.text().isEmpty()) {
        return;
    }
    const int cursor = field.cursorPosition();
    field.setCursorPosition(cursor > 0 ? cursor - 1 : cursor + 1);
    field.setCursorPosition(cursor);
}

// What a paste does with the text: in place of the selection, or at the cursor.
void paste(QLineEdit& field, const QString& text)
{
    const QString line = oneLine(text);
    if (line.isEmpty() && !field.hasSelectedText()) {
        return;
    }
    startUndoStep(field);
    field.insert(line);
    startUndoStep(field);
}

void pasteClipboard(QLineEdit& field)
{
    const QString text = QGuiApplication::clipboard()->text();
    if (hasLineBreak(text)) {
        paste(field, text);
    } else {
        field.paste();
    }
}

// The field's own menu, whose "Paste" pastes as the keys do.
void showMenu(QLineEdit& field, const QPoint& where)
{
    QMenu* menu = field.createStandardContextMenu();
    // Its "Paste" is the item whose trigger Qt connects to QLineEdit::paste (Qt 6.4 by name, later
    // versions by member).
    for (QAction* item : menu->actions()) {
        if (QObject::disconnect(item, SIGNAL(triggered()), &field, SLOT(paste()))
            || QObject::disconnect(item, &QAction::triggered, &field, &QLineEdit::paste)) {
            QObject::connect(
                item, &QAction::triggered, &field, [&field] { pasteClipboard(field); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(where);
}

// Ctrl+Shift+Insert pastes the desktop's selection, where there is one; the other paste keys the
// clipboard.
QClipboard::Mode pastedBoard(const QKeyEvent& key)
{
    const bool selection = key.key() == Qt::Key_Insert
        && key.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)
        && QGuiApplication::clipboard()->supportsSelection();
    return selection ? QClipboard::Selection : QClipboard::Clipboard;
}

} // namespace

OneLineFields::OneLineFields(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

bool OneLineFields::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::InputMethod
            && type != QEvent::MouseButtonRelease && type != QEvent::Drop
            && type != QEvent::ContextMenu)
        || event == m_delivering) {
        return QObject::eventFilter(watched, event);
    }
    QLineEdit* field = shownField(watched);
    if (field == nullptr) {
        return QObject::eventFilter(watched, event);
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    switch (type) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste)) {
            const QString text = clipboard->text(pastedBoard(*key));
            if (!hasLineBreak(text)) {
                return false;
            }
            paste(*field, text);
            break;
        }
        // A key's text goes in when it begins with a printable character (U+2028 is one),
        // whatever follows.
        const QString typed = key->text();
        if (!hasLineBreak(typed) || !typed.front().isPrint()) {
            return false;
        }
        QKeyEvent oneLineKey(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
            key->nativeVirtualKey(), key->nativeModifiers(), oneLine(typed), key->isAutoRepeat(),
            key->count(), key->device());
        // The field's parents see it, if at all, as the field passes it on.
        deliver(field, &oneLineKey);
        break;
    }
    case QEvent::InputMethod: {
        auto* input = static_cast<QInputMethodEvent*>(event);
        if (hasLineBreak(input->commitString())) {
            input->setCommitString(oneLine(input->commitString()), input->replacementStart(),
                input->replacementLength());
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        // A middle click pastes the desktop's selection where it pressed.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::MiddleButton || !clipboard->supportsSelection()) {
            return false;
        }
        const QString text = clipboard->text(QClipboard::Selection);
        if (!hasLineBreak(text)) {
            return false;
        }
        field->deselect();
        paste(*field, text);
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString text = drop->mimeData()->text();
        if (!hasLineBreak(text)) {
            return false;
        }
        QMimeData line;
        line.setText(oneLine(text));
        QDropEvent oneLineDrop(
            drop->position(), drop->possibleActions(), &line, drop->buttons(), drop->modifiers());
        oneLineDrop.setDropAction(drop->dropAction());
        deliver(field, &oneLineDrop);
        // The program the text came from learns what became of it.
        drop->setDropAction(oneLineDrop.dropAction());
        drop->setAccepted(oneLineDrop.isAccepted());
        return true;
    }
    default:
        if (field->contextMenuPolicy() != Qt::DefaultContextMenu) {
            return false;
        }
        showMenu(*field, static_cast<QContextMenuEvent*>(event)->globalPos());
        break;
    }
    event->accept();
    return true;
}

void OneLineFields::deliver(QLineEdit* field, QEvent* oneLine)
{
    QEvent* const outer = std::exchange(m_delivering, oneLine);
    QCoreApplication::sendEvent(field, oneLine);
    m_delivering = outer;
}

} // namespace tallykeep
