// CodeListModel: the codes of the vault that match the search, one row per account, in the
// vault's display order. The live code is not data of the model: the row delegate computes it
// when it paints, so a tick costs only the rows that are on screen.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <vector>

#include "vault/VaultDocument.h"

namespace tallykeep {

class CodeListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit CodeListModel(QObject* parent = nullptr);

    // Keeps an account when the query is empty (a query of one space is not), or when its
    // account name or issuer, on one line as its row shows it, contains the query ignoring case,
    // accents and width. The order of codes is kept.
    static std::vector<VerificationCode> matching(
        const std::vector<VerificationCode>& codes, const QString& query);

    // Resets the rows only when the list of entries differs, so that a redraw that brings the
    // same codes keeps the scroll position and the current row.
    void setCodes(std::vector<VerificationCode> codes);
    const VerificationCode& code(int row) const { return m_codes[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<VerificationCode> m_codes;
};

} // namespace tallykeep
