// The clipboard stand-in: secrets marked for clipboard managers, our own change count.
#include "pasteboard/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <memory>

namespace tallykeep {

QtPasteboard::QtPasteboard(Board board, QObject* parent)
    : QObject(parent)
    , m_clipboard(QGuiApplication::clipboard())
    , m_mode(board == Board::selection ? QClipboard::Selection : QClipboard::Clipboard)
{
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == m_mode && !m_changing) {
            ++m_changeCount;
        }
    });
}

bool QtPasteboard::writeText(const QString& text)
{
    const auto mode = static_cast<QClipboard::Mode>(m_mode);
    if (!m_clipboard || (mode == QClipboard::Selection && !m_clipboard->supportsSelection())) {
        return false;
    }
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    data->setData(secretHintFormat, QByteArrayLiteral("secret"));
    const QMimeData* written = data.get();
    // There is nothing to mark "this device only": X11 and Wayland clipboards never leave it.
    m_changing = true;
    ++m_changeCount;
    m_clipboard->setMimeData(data.release(), mode);
    // On X11 the clipboard hands back our own data only while we own the selection, so this
    // also tells whether the server gave it to us.
    const bool placed = m_clipboard->mimeData(mode) == written;
    if (!placed) {
        m_clipboard->clear(mode);
    }
    m_changing = false;
    return placed;
}

void QtPasteboard::clear()
{
    if (!m_clipboard) {
        return;
    }
    m_changing = true;
    ++m_changeCount;
    m_clipboard->clear(static_cast<QClipboard::Mode>(m_mode));
    m_changing = false;
}

} // namespace tallykeep
