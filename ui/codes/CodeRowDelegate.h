// CodeRowDelegate: draws one code row: the issuer (else the account name) with the account name
// below it, and on the right the live code over the seconds left, or "Copied" on the row just
// copied. The code is computed while painting, for the moment of the list's last tick. The right
// column has one width for every row, wide enough for any code and caption, so that a tick can
// repaint that column alone (changingRect) without touching the names.
#pragma once

#include <QHash>
#include <QRegion>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <chrono>
#include <memory>
#include <optional>

#include "common/Uuid.h"

namespace tallykeep {

class CodeRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // As the row shows them: the names on one line, inside first-strong isolates.
    struct RowTexts {
        QString headline;
        // Only when the account has an issuer: the account name.
        std::optional<QString> subheadline;
        QString code;
        // "Copied", or the seconds left, such as "17s".
        QString status;
    };

    explicit CodeRowDelegate(QObject* parent = nullptr);
    ~CodeRowDelegate() override;

    // The moment the rows show, on the wall clock.
    void setNow(std::chrono::system_clock::time_point now) { m_now = now; }
    std::chrono::system_clock::time_point now() const { return m_now; }
    void setCopied(std::optional<Uuid> entry) { m_copied = entry; }
    const std::optional<Uuid>& copied() const { return m_copied; }

    // The part of the viewport being painted, while the list paints; parts of a row outside it
    // are not drawn at all. Absent: whole rows.
    void setExposed(std::optional<QRegion> region) { m_exposed = std::move(region); }

    // What changes in a row of that rectangle, in the list's font, from one second to the next:
    // its seconds line, and with the code its whole right column.
    QRect changingRect(const QRect& row, const QFont& font, bool withCode) const;

    // The index must belong to a CodeListModel.
    RowTexts texts(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Fonts;
    struct Layout;
    using TextCache = QHash<QString, QStaticText>;

    // Derived from the list's font once, not on every paint.
    Fonts& fonts(const QFont& base) const;
    Layout layout(const QRect& row, const Fonts& fonts) const;
    // In the painter's font and pen, vertically centred in the line; the cache holds texts laid
    // out in that font.
    static void drawRightAligned(
        QPainter& painter, const QRect& line, const QString& text, TextCache& cache);

    std::chrono::system_clock::time_point m_now;
    std::optional<Uuid> m_copied;
    std::optional<QRegion> m_exposed;
    mutable std::unique_ptr<Fonts> m_fonts;
};

} // namespace tallykeep
