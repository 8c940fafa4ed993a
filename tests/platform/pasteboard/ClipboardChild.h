// Another application on the same display for the clipboard tests: the test binary started again
// with TK_CLIPBOARD_CHILD set, which acts on the clipboard before any test main runs. Also the
// runner the tests start it with.
#pragma once

#include <QProcess>
#include <QString>
#include <memory>

namespace tallykeep::clipboardtest {

inline constexpr const char* childVariable = "TK_CLIPBOARD_CHILD";

// The requests, as the variable's value:
//   read          prints the clipboard's text, then " secret" when it carries the secret hint
//   copy <text>   copies the text as plain text, prints "copied" and keeps the clipboard until
//                 its standard input closes

class ClipboardChild {
public:
    explicit ClipboardChild(const QString& request);
    ~ClipboardChild();

    // Waits, running our own event loop so that we can answer the child's clipboard requests,
    // until the child printed a line; the line without its end, or empty on a timeout.
    QString readLine();
    // Closes the child's input and waits for it to end; its exit code.
    int finish();

private:
    std::unique_ptr<QProcess> m_process;
};

// What the "read" request prints, from a child that ran to its end.
QString readClipboardElsewhere();

} // namespace tallykeep::clipboardtest
