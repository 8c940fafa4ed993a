// LoopbackRedirectListener: the listener on 127.0.0.1 that receives the browser's redirect at the
// end of a Google sign-in. Any local program can connect to it, so it holds little for anyone:
// it reads at most maxRequestSize bytes of a request's head per connection and drops a connection
// that sends more, keeps at most maxConnections at once (a new one replaces the oldest, so that
// idle connections cannot keep the browser out), answers each request with a short page of our
// own and closes the connection. Only a GET of the redirect path that carries the sign-in's own
// state ends the wait; any other request is someone else's.
//
// The browser that brings the code is not answered at once: the app has not signed in yet. The
// listener stops listening, keeps that one connection open and answers it with the outcome the
// app gives (answerBrowser), so the page never claims what the app has not done. A refusal in the
// browser brings no code and is answered at once.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace tallykeep {

class LoopbackRedirectListener final : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maxRequestSize = 8 * 1024;
    static constexpr std::size_t maxConnections = 8;

    // What the waiting browser is told.
    enum class Outcome {
        signedIn,
        failed,
        // The app never said: the page claims nothing.
        unknown,
    };

    // path: the redirect's path ("/oauth2redirect"); state: what its "state" must be.
    LoopbackRedirectListener(QString path, QString state, QObject* parent = nullptr);
    ~LoopbackRedirectListener() override;

    // Listens on 127.0.0.1 on a port of the system's choosing; false when it cannot.
    bool listen();
    quint16 port() const;
    // Stops listening and drops every connection, the waiting browser's too.
    void close();
    // Answers the browser that brought the code with the outcome and closes its connection;
    // only the first call counts. Nothing happens when no browser waits (any more).
    void answerBrowser(Outcome outcome);

signals:
    // The first redirect with our state: the code it carries, empty when the user refused (that
    // browser has its page already; one with a code waits for answerBrowser). Emitted from the
    // event loop, never from a socket's signal.
    void redirected(const QString& code);

private:
    struct Client {
        QTcpSocket* socket;
        QByteArray received;
        bool answered = false;
    };

    void accept();
    void readFrom(QTcpSocket* socket);
    // The page for a request's head, and whether it was our redirect with the code it carries;
    // no page for our redirect with a code, whose browser waits.
    QByteArray answer(const QByteArray& head, std::optional<QString>& code) const;
    void reply(QTcpSocket* socket, const QByteArray& page);
    void drop(QTcpSocket* socket);

    QString m_path;
    QString m_state;
    QTcpServer* m_server;
    // In the order they came.
    std::vector<Client> m_clients;
    // The connection of the browser that brought the code, until it is answered.
    QTcpSocket* m_waiting = nullptr;
    bool m_redirected = false;
};

} // namespace tallykeep
