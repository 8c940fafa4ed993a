// CodeListModel: the search over the vault's codes and the rows' texts for accessibility.
#include "codes/CodeListModel.h"

#include <algorithm>

#include "common/OneLineText.h"

namespace tallykeep {
namespace {

// Compatibility decomposition without its marks, case-folded: "Ｇｉｔ", "gît" and "GIT" all
// become "git". The same folding on both sides makes containment insensitive to all three.
QString folded(const QString& text)
{
    const QList<uint> scalars = text.normalized(QString::NormalizationForm_KD).toUcs4();
    QList<uint> kept;
    kept.reserve(scalars.size());
    for (const uint scalar : scalars) {
        switch (QChar::category(static_cast<char32_t>(scalar))) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            break;
        default:
            kept.push_back(scalar);
        }
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size())
        .toCaseFolded();
}

QString qText(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

CodeListModel::CodeListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

std::vector<VerificationCode> CodeListModel::matching(
    const std::vector<VerificationCode>& codes, const QString& query)
{
    if (query.isEmpty()) {
        return codes;
    }
    // The names are searched as their rows show them, on one line, so a line break in them is
    // found by the space drawn in its place. A query that holds a break (a program set it, or a
    // field kept a pasted one, which it draws as a space) is taken the same way: compared with
    // names that hold none, its break could match nothing.
    const QString needle = folded(OneLineText::oneLine(query));
    const auto shownContains = [&needle](const std::string& name) {
        return folded(OneLineText::oneLine(qText(name))).contains(needle);
    };
    std::vector<VerificationCode> kept;
    for (const VerificationCode& code : codes) {
        const OTPAuthURI& token = code.token;
        if (shownContains(token.accountName) || (token.issuer && shownContains(*token.issuer))) {
            kept.push_back(code);
        }
    }
    return kept;
}

void CodeListModel::setCodes(std::vector<VerificationCode> codes)
{
    const bool sameEntries = std::equal(m_codes.begin(), m_codes.end(), codes.begin(), codes.end(),
        [](const VerificationCode& left, const VerificationCode& right) {
            return left.entry == right.entry;
        });
    if (sameEntries) {
        return;
    }
    beginResetModel();
    m_codes = std::move(codes);
    endResetModel();
}

int CodeListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_codes.size());
}

QVariant CodeListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const OTPAuthURI& token = code(index.row()).token;
    // The stored names for the list's type-ahead, and for screen readers on one line, as the row
    // shows them; only what the delegate draws is isolated.
    switch (role) {
    case Qt::DisplayRole:
        return qText(token.issuer ? *token.issuer : token.accountName);
    case Qt::AccessibleTextRole:
        if (token.issuer) {
            return OneLineText::oneLine(
                qText(*token.issuer) + QStringLiteral(", ") + qText(token.accountName));
        }
        return OneLineText::oneLine(qText(token.accountName));
    case Qt::AccessibleDescriptionRole:
        return QStringLiteral("Copies the verification code");
    default:
        return {};
    }
}

} // namespace tallykeep
