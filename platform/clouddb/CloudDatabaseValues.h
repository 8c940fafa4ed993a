// CloudDatabaseValues: the conversions between the program's values and those a statement of the
// cloud database binds or returns, and the random text of the names and tokens it mints; shared by
// the connection, the record and the share requests.
#pragma once

#include <QString>
#include <QVariant>
#include <cstddef>
#include <optional>
#include <string>

class QSqlQuery;

namespace tallykeep::CloudDatabaseValues {

QString text(const std::string& value);
// A text value, or a NULL of text type for none.
QVariant optionalText(const std::optional<std::string>& value);
// The text in a column of the current row; none for NULL.
std::optional<std::string> textAt(const QSqlQuery& query, int column);
// That many random bytes in lower-case hexadecimal: names and tokens that nobody can guess.
std::string randomHex(std::size_t byteCount);

} // namespace tallykeep::CloudDatabaseValues
