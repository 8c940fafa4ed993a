// Test main for the app layer: the event loop that coroutines, timers and signals need.
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <openssl/crypto.h>

int main(int argc, char** argv)
{
    // OpenSSL's own clean-up at exit frees what Qt's network thread may still be freeing as the
    // process ends (a double free and leaked thread state under the sanitizers); the process
    // ends right after it anyway.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // What the tests left to the event loop (queued wake-ups, deferred deletions) runs before
    // the application object goes, so that the leak check finds only what was really lost.
    // A deletion may post further ones, so a few passes are made.
    for (int pass = 0; pass < 8; ++pass) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return result;
}
