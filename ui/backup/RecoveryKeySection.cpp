// RecoveryKeySection: see the header.
#include "backup/RecoveryKeySection.h"

#include <QPushButton>
#include <optional>
#include <string>

#include "common/ScreenRows.h"
#include "kit/ClipboardLifetime.h"
#include "kit/CodeText.h"
#include "kit/CopyButton.h"
#include "kit/ScreenServices.h"
#include "pasteboard/SecretPasteboard.h"
#include "vault/AuthenticatorVault.h"

namespace tallykeep {

RecoveryKeySection::RecoveryKeySection(AuthenticatorVault& vault, const ScreenServices& services)
    : FormSection(QStringLiteral("Recovery key"),
        QStringLiteral("Store this key securely. It lets another device open your encrypted "
                       "backup."))
    , m_vault(vault)
{
    setObjectName(QStringLiteral("recoveryKeySection"));
    // A hosted vault's key is read and written down whole, so it wraps rather than scroll.
    m_key = new CodeText(QStringLiteral("recoveryKeyLabel"), CodeText::Overflow::wraps);
    // A key copied or selected is as secret as one copied with the button.
    m_key->setSecret(services.pasteboard, ClipboardLifetime::secret);
    addRow(m_key);
    CodeText* key = m_key;
    // The key as the row shows it.
    m_copy = new CopyButton(QStringLiteral("Copy Recovery Key"),
        QStringLiteral("copyRecoveryKeyButton"), services.pasteboard, services.clock,
        ClipboardLifetime::secret, [key]() -> std::optional<QString> { return key->text(); });
    addRow(m_copy);
    m_toggle = ScreenRows::formButton(QString(), QStringLiteral("toggleRecoveryKeyButton"));
    connect(m_toggle, &QPushButton::clicked, this, [this] { setShowingKey(!m_showingKey); });
    addRow(m_toggle);
    refresh();
}

void RecoveryKeySection::setShowingKey(bool showing)
{
    if (m_showingKey != showing) {
        m_showingKey = showing;
        refresh();
        emit showingKeyChanged();
    }
}

void RecoveryKeySection::refresh()
{
    const std::optional<std::string> key = m_vault.recoveryKey();
    setVisible(key.has_value());
    const bool shown = key && m_showingKey;
    m_key->setText(shown ? QString::fromStdString(*key) : QString());
    m_key->setVisible(shown);
    m_copy->setVisible(shown);
    m_toggle->setText(
        m_showingKey ? QStringLiteral("Hide Recovery Key") : QStringLiteral("Show Recovery Key"));
}

void RecoveryKeySection::clearShownKey()
{
    m_key->setText(QString());
}

} // namespace tallykeep
