// Reading Info.json: what counts as a dictionary, and how values of the wrong type read.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "info/InfoDictionary.h"

namespace tallykeep {
namespace {

// Every case goes through a real file: a test writes raw bytes into a temporary folder and hands
// the path to InfoDictionary::load, so parsing and the size limit are exercised together. Refused
// content shows as an empty dictionary, not as an exception, and a key of the wrong type shows as
// no text.
class InfoDictionaryTest : public testing::Test {
protected:
    QString write(const QByteArray& content)
    {
        const QString path = m_folder.filePath(QLatin1String(InfoDictionary::fileName));
        QFile file(path);
        // Truncating lets the cases of one test reuse the same path, with no tail left from a
        // longer file. The QFile closes on return, so the content is flushed before the caller
        // loads it.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    QTemporaryDir m_folder;
};

TEST_F(InfoDictionaryTest, ReadsTheKeysOfAJsonObject)
{
    // The raw string keeps the backslashes, so the parser sees the JSON escape \/ and has to turn
    // it into a plain slash.
    const auto info = InfoDictionary::load(write(R"({
        "CFBundleIdentifier": "io.quorvane.authenticator",
        "VaultSyncEndpoint": "https:\/\/sync.example.org\/",
        "CFBundleURLTypes": [{"CFBundleURLSchemes": ["otpauth", "tallykeep"]}],
        "AppleSignInEnabled": true
    })"));

    EXPECT_EQ(info.text(InfoKey::bundleIdentifier), "io.quorvane.authenticator");
    EXPECT_EQ(info.text(InfoKey::syncEndpoint), "https://sync.example.org/");
    ASSERT_NE(info.value(InfoKey::urlTypes), nullptr);
    EXPECT_TRUE(info.value(InfoKey::urlTypes)->is_array());
    // Present but not text: a reader that wants text sees nothing.
    EXPECT_NE(info.value(InfoKey::appleSignInEnabled), nullptr);
    EXPECT_EQ(info.text(InfoKey::appleSignInEnabled), std::nullopt);
    EXPECT_EQ(info.text(InfoKey::cloudKitContainer), std::nullopt);
}

TEST_F(InfoDictionaryTest, AnythingButABoundedStrictJsonObjectHasNoKeys)
{
    const auto limit = static_cast<qsizetype>(InfoDictionary::maxFileSize);
    const QByteArray entry = R"({"VaultSyncEndpoint":"https://sync.example.org/"})";
    const std::pair<const char*, QByteArray> cases[] = {
        { "empty file", "" },
        { "array", R"(["VaultSyncEndpoint"])" },
        { "text", R"("VaultSyncEndpoint")" },
        { "trailing comma", R"({"VaultSyncEndpoint":"https://sync.example.org/",})" },
        { "comment", "// settings\n" + entry },
        { "two documents", entry + entry },
        { "one byte over the limit", entry + QByteArray(limit - entry.size() + 1, ' ') },
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(InfoDictionary::load(write(content)).isEmpty());
    }
    // Padded to exactly the limit the same entry still loads, so the case one space longer is
    // refused for its size and not for its trailing blanks.
    EXPECT_FALSE(
        InfoDictionary::load(write(entry + QByteArray(limit - entry.size(), ' '))).isEmpty());
    EXPECT_TRUE(InfoDictionary::load(m_folder.filePath(QStringLiteral("missing.json"))).isEmpty());
    EXPECT_TRUE(InfoDictionary(nlohmann::json::array()).isEmpty());
}

} // namespace
} // namespace tallykeep
