// BoundDialog: a confirmation dialog bound to an optional field of its screen. It is presented
// while the field holds a value; its action works on the value captured when it was presented;
// closing it in any way (its action, "Cancel", Escape, the window's close button) sets the field
// back to none. Writing none closes it; writing a value presents it (again) for that value. What
// a person selects or copies of its texts (the style may make them selectable) goes out as
// written (SecretSelection): a code without the hyphens that keep it on one line, and, where the
// screen says codes are secret, with the lifetime of a copy.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "kit/SecretSelection.h"

namespace tallykeep {

class SecretPasteboard;

template <class T> class BoundDialog {
public:
    struct Content {
        QString title;
        QString message;
        QString action;
        // The action destroys something: it is shown as such, with a warning, and is not the
        // default button. Otherwise the dialog asks a question.
        bool destructive = true;
        // A code the message holds: shown monospaced, and never broken at its hyphens, so that
        // it reads as the other device shows it.
        QString code = {};
    };

    // parent: the screen, which must outlive this object. changed runs whenever the field
    // changes, so that the screen redraws.
    BoundDialog(QWidget* parent, QString objectName, std::function<Content(const T&)> content,
        std::function<void(const T&)> action, std::function<void()> changed)
        : m_parent(parent)
        , m_objectName(std::move(objectName))
        , m_content(std::move(content))
        , m_action(std::move(action))
        , m_changed(std::move(changed))
    {
    }
    ~BoundDialog()
    {
        if (m_dialog) {
            QMessageBox* dialog = m_dialog;
            m_dialog = nullptr;
            dialog->disconnect();
            dialog->deleteLater();
        }
    }
    BoundDialog(const BoundDialog&) = delete;
    BoundDialog& operator=(const BoundDialog&) = delete;

    // A message holding a code is selected and copied through the pasteboard, for the lifetime,
    // as the code is wherever the screen shows it. The pasteboard must outlive the screen.
    void setSecret(SecretPasteboard& pasteboard, std::chrono::seconds lifetime)
    {
        m_pasteboard = &pasteboard;
        m_lifetime = lifetime;
    }

    const std::optional<T>& value() const noexcept { return m_value; }
    bool isPresent() const noexcept { return m_value.has_value(); }
    QMessageBox* dialog() const { return m_dialog; }

    void set(std::optional<T> value)
    {
        close();
        if (!value) {
            return;
        }
        m_value = std::move(value);
        present(*m_value);
        m_changed();
    }

private:
    static QString informativeText(const Content& content)
    {
        if (content.code.isEmpty() || !content.message.contains(content.code)) {
            return content.message;
        }
        QString code = content.code.toHtmlEscaped();
        code.replace(QLatin1Char('-'), unbreakingHyphen);
        QString html = content.message.toHtmlEscaped();
        html.replace(content.code.toHtmlEscaped(),
            QStringLiteral("<code>") + code + QStringLiteral("</code>"));
        return QStringLiteral("<p>") + html + QStringLiteral("</p>");
    }

    void close()
    {
        if (m_dialog) {
            // Its finished() clears the field.
            m_dialog->close();
        }
    }

    void present(const T& captured)
    {
        const Content content = m_content(captured);
        auto* dialog = new QMessageBox(m_parent);
        dialog->setObjectName(m_objectName);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setIcon(content.destructive ? QMessageBox::Warning : QMessageBox::Question);
        dialog->setWindowTitle(content.title);
        dialog->setText(content.title);
        dialog->setInformativeText(informativeText(content));
        QPushButton* act = dialog->addButton(content.action,
            content.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
        act->setObjectName(m_objectName + QStringLiteral("Action"));
        dialog->setDefaultButton(dialog->addButton(QMessageBox::Cancel));
        for (QLabel* text : dialog->findChildren<QLabel*>()) {
            auto* selection = new SecretSelection(text, [](QString selected) {
                return selected.replace(unbreakingHyphen, QLatin1Char('-'));
            });
            if (m_pasteboard != nullptr && !content.code.isEmpty()) {
                selection->setSecret(*m_pasteboard, m_lifetime);
            }
        }
        QObject::connect(dialog, &QMessageBox::buttonClicked, m_parent,
            [this, act, captured](QAbstractButton* button) {
                if (button == act) {
                    m_action(captured);
                }
            });
        QObject::connect(dialog, &QDialog::finished, m_parent, [this, dialog] {
            if (m_dialog != dialog) {
                return;
            }
            m_dialog = nullptr;
            m_value.reset();
            m_changed();
        });
        m_dialog = dialog;
        dialog->open();
    }

    // What a code's hyphens are shown as.
    static constexpr QChar unbreakingHyphen { 0x2011 };

    QWidget* m_parent;
    QString m_objectName;
    std::function<Content(const T&)> m_content;
    std::function<void(const T&)> m_action;
    std::function<void()> m_changed;
    std::optional<T> m_value;
    QPointer<QMessageBox> m_dialog;
    SecretPasteboard* m_pasteboard = nullptr;
    std::chrono::seconds m_lifetime {};
};

} // namespace tallykeep
