// Reading the Info dictionary: bounded, strict, and silent about what it could not read.
#include "info/InfoDictionary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "json/Json.h"

namespace tallykeep {

// Loads a JSON object and looks up its values by key. bundled picks the path, load reads the file
// within the size limit, fromText parses it, and this constructor keeps only an object. A file
// that cannot be opened, is too large or does not parse gives an empty dictionary.
InfoDictionary::InfoDictionary(nlohmann::json values)
{
    if (values.is_object()) {
        m_values = std::move(values);
    }
}

InfoDictionary InfoDictionary::fromText(std::string_view text)
{
    try {
        return InfoDictionary(Json::parse(text, maxFileSize));
    } catch (const JsonDecodeError&) {
        return {};
    }
}

InfoDictionary InfoDictionary::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // One byte more than allowed tells a file at the limit from a larger one.
    const QByteArray content = file.read(static_cast<qint64>(maxFileSize) + 1);
    if (content.size() > static_cast<qsizetype>(maxFileSize)) {
        return {};
    }
    return fromText(
        std::string_view(content.constData(), static_cast<std::size_t>(content.size())));
}

InfoDictionary InfoDictionary::bundled()
{
    const QDir programFolder(QCoreApplication::applicationDirPath());
    const QString beside = programFolder.filePath(QLatin1String(fileName));
    // Existence alone decides: a damaged file beside the program gives an empty dictionary and
    // does not fall back to the installed one.
    if (QFile::exists(beside)) {
        return load(beside);
    }
    return load(
        QDir::cleanPath(programFolder.filePath(QStringLiteral(TALLYKEEP_INSTALLED_INFO_PATH))));
}

// The pointer leads into this dictionary and must not outlive it.
const nlohmann::json* InfoDictionary::value(std::string_view key) const
{
    const auto found = m_values.find(key);
    return found == m_values.end() ? nullptr : &*found;
}

std::optional<std::string> InfoDictionary::text(std::string_view key) const
{
    const auto* found = value(key);
    // A value of another type counts as absent; the number 5 is not turned into "5".
    if (found == nullptr || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

} // namespace tallykeep
