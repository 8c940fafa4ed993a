// OneLineFields: a one-line field holds what it shows, in every window of the application. A
// QLineEdit keeps a line break that is pasted into it and draws it as a space (a CR LF as two,
// U+0085 as whatever the font has for it), so "Bank of⏎the North" pasted as a service showed
// whole, and was saved with the break: the row then showed "Bank of" alone, and the break went
// to the other computers with the vault. Every line break that comes into a field from the person
// (pasted by key, by the field's menu or by a middle click, dropped, committed by an input method
// or typed) comes in as one space (a CR LF too), as one step to undo, with the cursor after it. A
// field that hides what it holds (a password field: every setup key, recovery key and code field
// here) takes the text as it comes: the parsers of keys and codes read their line breaks, and a
// setup key's field takes several links, one on each line. Text a program puts in a field is its
// own.
#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

namespace tallykeep {

class OneLineFields : public QObject {
    Q_OBJECT

public:
    // Watches what comes into every field of the application while it lives.
    explicit OneLineFields(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The same event with one-line text, handed to the field in place of the original.
    void deliver(QLineEdit* field, QEvent* oneLine);

    // The event being handed over, which passes through here on its way.
    QEvent* m_delivering = nullptr;
};

} // namespace tallykeep
