// TestBrowser: two plain HTTP requests, the first over TLS to the service, the second to the
// loopback redirect.
#include "TestBrowser.h"

#include <httplib.h>

namespace tallykeep {

// Plays a browser on a worker thread: open builds the authorization address and starts the thread,
// which asks the service, follows one redirect by hand and stores the answer. The page field is
// shared without a lock, so the other methods join the thread before they touch it.
TestBrowser::TestBrowser(std::string caPath, std::string subject, bool deny)
    : m_caPath(std::move(caPath))
    , m_subject(std::move(subject))
    , m_deny(deny)
{
}

TestBrowser::~TestBrowser()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool TestBrowser::open(const QUrl& url)
{
    ++m_opened;
    // Assigning to a thread that is still joinable ends the program, so an earlier visit is waited
    // for first; the join also makes it safe to clear the page below.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    const std::string host = url.host().toStdString();
    const int port = url.port(443);
    // A path /auth with query a=1 becomes /auth?a=1&subject=test-user, and a refusal adds &deny=1.
    std::string page = url.path(QUrl::FullyEncoded).toStdString() + "?"
        + url.query(QUrl::FullyEncoded).toStdString() + "&subject=" + m_subject;
    if (m_deny) {
        page += "&deny=1";
    }
    m_page = {};
    m_thread = std::thread([this, caPath = m_caPath, host, port, page] {
        httplib::SSLClient service(host, port);
        service.set_ca_cert_path(caPath.c_str());
        service.enable_server_certificate_verification(true);
        const auto authorization = service.Get(page.c_str());
        // Without an answer, or with any status but 302, the visit ends here and the page stays
        // empty.
        if (!authorization || authorization->status != 302) {
            return;
        }
        const QUrl redirect(QString::fromStdString(authorization->get_header_value("Location")));
        httplib::Client app(redirect.host().toStdString(), redirect.port(80));
        // The listener answers once the app has signed in, or failed to.
        app.set_read_timeout(30, 0);
        const auto shown = app.Get((redirect.path(QUrl::FullyEncoded) + QLatin1Char('?')
            + redirect.query(QUrl::FullyEncoded))
                                       .toStdString()
                                       .c_str());
        if (shown) {
            m_page = { shown->get_header_value("Content-Type"), shown->body };
        }
    });
    return true;
}

TestBrowser::Page TestBrowser::page()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_page;
}

} // namespace tallykeep
