// The Linux line of the iCloud messages: iCloud unavailable (no setting) and a setting that cannot
// be read keep their text and gain one line naming the setting's file and the README; every other
// message, and the red error line of every screen, is left as it was.
#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

#include "VaultErrorMessage.h"
#include "VaultFixtures.h"
#include "clouddb/CloudDatabaseSetting.h"
#include "common/ICloudAdvice.h"
#include "common/ScreenRows.h"
#include "errors/VaultError.h"

namespace tallykeep {
namespace {

class ICloudAdviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_config.path().string()));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_savedConfig); }

    // The setting's folder is the bundle identifier's, under this configuration folder.
    bool namesTheSettingFile(const QString& line) const
    {
        const QString config = QString::fromStdString(m_config.path().string()) + QLatin1Char('/');
        return line.contains(config)
            && line.contains(QLatin1String(CloudDatabaseSetting::fileName.data(),
                static_cast<qsizetype>(CloudDatabaseSetting::fileName.size())))
            && line.contains(QStringLiteral("README"));
    }

    VaultFixtures::TemporaryFolder m_config;
    QByteArray m_savedConfig;
};

TEST_F(ICloudAdviceTest, TheICloudMessagesGainALineNamingTheSettingFile)
{
    const QString unreadable = QString::fromUtf8(CloudDatabaseSettingError().what());
    for (const QString& message : { messageOf(VaultError::Case::iCloudUnavailable), unreadable }) {
        SCOPED_TRACE(message.toStdString());
        const QString advised = ICloudAdvice::withAdvice(message);
        const QStringList lines = advised.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], message);
        EXPECT_TRUE(namesTheSettingFile(lines[1])) << lines[1].toStdString();
        EXPECT_EQ(ICloudAdvice::withAdvice(advised), advised) << "added twice";
    }
}

TEST_F(ICloudAdviceTest, OtherMessagesStayAsTheyAre)
{
    for (const QString& message : { messageOf(VaultError::Case::syncUnavailable),
             messageOf(VaultError::Case::wrongICloudAccount),
             QString::fromStdString(VaultError::message(VaultError::Case::keychain, -25308)),
             QString() }) {
        EXPECT_EQ(ICloudAdvice::withAdvice(message), message);
    }
}

TEST_F(ICloudAdviceTest, TheErrorLineOfAScreenShowsTheLinuxLine)
{
    const std::unique_ptr<QLabel> line(ScreenRows::errorLine());
    const QString message = messageOf(VaultError::Case::iCloudUnavailable);
    ScreenRows::setError(line.get(), message);
    EXPECT_FALSE(line->isHidden());
    // The line wraps the setting's long path at places of its own; the text is the advice.
    const QString shown = QString(line->text()).remove(QChar(0x200B));
    EXPECT_EQ(shown, ICloudAdvice::withAdvice(message));
    EXPECT_NE(shown, message);

    ScreenRows::setError(line.get(), std::nullopt);
    EXPECT_TRUE(line->isHidden());
    EXPECT_TRUE(line->text().isEmpty());
}

} // namespace
} // namespace tallykeep
