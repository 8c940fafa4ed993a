// CopyButton: the feedback runs on the clock's timer, so tests move time instead of waiting.
#include "kit/CopyButton.h"

#include "kit/ClipboardLifetime.h"
#include "kit/SymbolIcon.h"
#include "pasteboard/SecretPasteboard.h"
#include "runtime/Clock.h"

namespace tallykeep {

CopyButton::CopyButton(const QString& text, const QString& objectName, SecretPasteboard& pasteboard,
    const Clock& clock, std::chrono::seconds lifetime, Source source, QWidget* parent)
    : QPushButton(symbolIcon(Symbol::copy), text, parent)
    , m_label(text)
    , m_pasteboard(pasteboard)
    , m_lifetime(lifetime)
    , m_source(std::move(source))
    , m_feedback(clock.makeTimer())
{
    setObjectName(objectName);
    setAutoDefault(false);
    // The button keeps its name for a screen reader while it says "Copied".
    setAccessibleName(text);
    connect(this, &QPushButton::clicked, this, &CopyButton::copy);
    connect(m_feedback.get(), &ClockTimer::timeout, this, &CopyButton::endFeedback);
}

CopyButton::~CopyButton() = default;

void CopyButton::copy()
{
    const std::optional<QString> text = m_source ? m_source() : std::nullopt;
    if (!text || text->isEmpty()) {
        return;
    }
    m_pasteboard.copySecret(*text, m_lifetime);
    setText(QStringLiteral("Copied"));
    m_feedback->start(ClipboardLifetime::feedback);
}

void CopyButton::endFeedback()
{
    setText(m_label);
}

} // namespace tallykeep
