// CopyButton: a button that copies a text the screen shows to the clipboard for its lifetime
// (ClipboardLifetime) and then says "Copied" for a moment, as a copied code's row does. The text
// is read when the button is pressed, so it is always the one shown then; no text, no copy.
#pragma once

#include <QPushButton>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tallykeep {

class Clock;
class ClockTimer;
class SecretPasteboard;

class CopyButton : public QPushButton {
    Q_OBJECT

public:
    using Source = std::function<std::optional<QString>()>;

    // The pasteboard and the clock must outlive the button.
    CopyButton(const QString& text, const QString& objectName, SecretPasteboard& pasteboard,
        const Clock& clock, std::chrono::seconds lifetime, Source source,
        QWidget* parent = nullptr);
    ~CopyButton() override;

    // The button's own text, also while it says "Copied".
    const QString& label() const noexcept { return m_label; }

private:
    void copy();
    void endFeedback();

    QString m_label;
    SecretPasteboard& m_pasteboard;
    std::chrono::seconds m_lifetime;
    Source m_source;
    std::unique_ptr<ClockTimer> m_feedback;
};

} // namespace tallykeep
