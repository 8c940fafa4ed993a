// TestBrowser: plays the user's browser in the Google sign-in flow against the test service:
// opens the authorization page (as a named subject, or refusing), follows its one redirect to
// the app's loopback listener, keeps the page the listener answers with, and ends. It runs on a
// thread of its own, so that the app's event loop can answer the redirect meanwhile.
#pragma once

#include <QUrl>
#include <string>
#include <thread>

namespace tallykeep {

class TestBrowser {
public:
    // caPath: the test service's CA.
    TestBrowser(std::string caPath, std::string subject = "test-user", bool deny = false);
    ~TestBrowser();
    TestBrowser(const TestBrowser&) = delete;
    TestBrowser& operator=(const TestBrowser&) = delete;

    // The opener the sign-in is given; true when the page was taken.
    bool open(const QUrl& url);
    // How many pages were opened.
    int opened() const noexcept { return m_opened; }
    struct Page {
        std::string contentType;
        std::string body;
    };
    // Waits until the browser is done, then the page the app's listener showed it last (empty
    // when it showed none). The app's event loop does not run meanwhile: call it once the
    // listener has answered.
    Page page();

private:
    std::string m_caPath;
    std::string m_subject;
    bool m_deny;
    int m_opened = 0;
    std::thread m_thread;
    // Written by the thread, read after joining it.
    Page m_page;
};

} // namespace tallykeep
