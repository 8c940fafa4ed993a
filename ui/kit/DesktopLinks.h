// DesktopLinks: the screens' way to the desktop's browser and mail program. A sign-in page the
// browser cannot take is kept for the sign-in section to show, so that it can be copied into a
// browser by hand while the sign-in waits for it; an invitation link goes to the mail program
// only when one is set up, and every screen's "Share Invitation" says so when none is
// (sendInvitationByMail). Neither link ever reaches the program's error output: what Qt's opener
// says about a link while it is handed over is dropped.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

namespace tallykeep {

class DesktopLinks : public QObject {
    Q_OBJECT

public:
    // Opens a link in the program the desktop has for it; true when it was handed over.
    using Opener = std::function<bool(const QUrl&)>;
    // Whether the desktop has a mail program.
    using MailCheck = std::function<bool()>;

    // By default the desktop's own: QDesktopServices, and MailShare's look for a mail program.
    explicit DesktopLinks(Opener opener = {}, MailCheck hasMail = {}, QObject* parent = nullptr);

    // The sign-in client's browser opener. A page the browser did not take becomes the unopened
    // page and the answer is still true: the sign-in keeps waiting for the page to be opened by
    // hand (or for its own time limit, or to be cancelled).
    bool openSignInPage(const QUrl& page);
    const std::optional<QUrl>& unopenedPage() const noexcept { return m_unopenedPage; }
    // A new sign-in starts without one.
    void forgetUnopenedPage();

    // A new e-mail with the link; false when there is no mail program or it could not be opened.
    bool sendByMail(const QString& subject, const QString& link);

signals:
    void unopenedPageChanged();

private:
    bool open(const QUrl& url);

    Opener m_opener;
    MailCheck m_hasMail;
    std::optional<QUrl> m_unopenedPage;
};

// What every screen's "Share Invitation" does with its invitation: a new e-mail whose subject is
// the title and whose body is the link; without a mail program to write it (none set up, desktop
// null, or the program could not be opened) the alert "No E-mail Program" over the screen, which
// points to copying the link instead.
void sendInvitationByMail(
    DesktopLinks* desktop, QWidget* screen, const QString& title, const QString& link);

} // namespace tallykeep
