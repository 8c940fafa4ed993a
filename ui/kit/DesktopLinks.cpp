// DesktopLinks: both links go through QuietOpen.
#include "kit/DesktopLinks.h"

#include <QDesktopServices>
#include <utility>

#include "common/ErrorAlert.h"
#include "common/MailShare.h"
#include "common/QuietOpen.h"

namespace tallykeep {

// An empty opener or check is replaced by the desktop's own here, so the methods below call both
// without testing them.
DesktopLinks::DesktopLinks(Opener opener, MailCheck hasMail, QObject* parent)
    : QObject(parent)
    , m_opener(opener ? std::move(opener) : Opener(&QDesktopServices::openUrl))
    , m_hasMail(hasMail ? std::move(hasMail) : MailCheck(&MailShare::hasMailProgram))
{
}

bool DesktopLinks::openSignInPage(const QUrl& page)
{
    if (open(page)) {
        // A page kept from an earlier failed attempt is dropped once a later one opens, so the old
        // link is not offered any longer.
        forgetUnopenedPage();
        return true;
    }
    m_unopenedPage = page;
    emit unopenedPageChanged();
    return true;
}

void DesktopLinks::forgetUnopenedPage()
{
    // The signal goes out only when a page was kept, so repeated calls are silent.
    if (m_unopenedPage) {
        m_unopenedPage.reset();
        emit unopenedPageChanged();
    }
}

bool DesktopLinks::sendByMail(const QString& subject, const QString& link)
{
    // The check runs first: without a mail program the opener is not called at all.
    return m_hasMail() && open(MailShare::mailURL(subject, link));
}

bool DesktopLinks::open(const QUrl& url)
{
    return openQuietly(m_opener, url);
}

void sendInvitationByMail(
    DesktopLinks* desktop, QWidget* screen, const QString& title, const QString& link)
{
    // A null desktop, no mail program and a failed opening all end in the same alert.
    if (desktop && desktop->sendByMail(title, link)) {
        return;
    }
    openErrorAlert(screen, QStringLiteral("No E-mail Program"),
        QStringLiteral("No e-mail program is set up on this computer. Copy the invitation link "
                       "instead and send it another way."));
}

} // namespace tallykeep
