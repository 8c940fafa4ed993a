// CodeRowDelegate: draws one code row: the issuer (else the account name) with the account name
// below it, and on the right the live code over the seconds left, or "Copied" on the row just
// copied. The code is computed while painting, for the moment of the list's last tick.
#pragma once

#include <QStyledItemDelegate>
#include <chrono>
#include <optional>

#include "common/Uuid.h"

namespace tallykeep {

class CodeRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    struct RowTexts {
        QString headline;
        // Only when the account has an issuer: the account name.
        std::optional<QString> subheadline;
        QString code;
        // "Copied", or the seconds left, such as "17s".
        QString status;
    };

    explicit CodeRowDelegate(QObject* parent = nullptr);

    // The moment the rows show, on the wall clock.
    void setNow(std::chrono::system_clock::time_point now) { m_now = now; }
    std::chrono::system_clock::time_point now() const { return m_now; }
    void setCopied(std::optional<Uuid> entry) { m_copied = entry; }
    const std::optional<Uuid>& copied() const { return m_copied; }

    // The index must belong to a CodeListModel.
    RowTexts texts(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::chrono::system_clock::time_point m_now;
    std::optional<Uuid> m_copied;
};

} // namespace tallykeep
