// Values of cloud database statements.
#include "clouddb/CloudDatabaseValues.h"

#include <QSqlQuery>

#include "common/Hex.h"
#include "crypto/VaultCipher.h"

namespace tallykeep::CloudDatabaseValues {

// Carries text between the program's strings and Qt's bound and returned values, keeping an absent
// value distinct from an empty one.
QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

QVariant optionalText(const std::optional<std::string>& value)
{
    return value ? QVariant(text(*value)) : QVariant(QMetaType(QMetaType::QString));
}

std::optional<std::string> textAt(const QSqlQuery& query, int column)
{
    const QVariant value = query.value(column);
    // Tested before converting, because a NULL would otherwise come out as an empty string.
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

std::string randomHex(std::size_t byteCount)
{
    // Each byte becomes two digits, so 16 bytes give 32 characters.
    return Hex::encode(VaultCipher::randomBytes(byteCount));
}

} // namespace tallykeep::CloudDatabaseValues
