// tallykeep-showcase: a developer's tool that runs the window with the program's own classes on
// the real keyring of the session it is started in (scripts/screenshots gives it a throw-away
// one). It never touches a folder that already holds vaults unless told to read them.
//
//   tallykeep-showcase seed [count]     sample vaults: Personal (count codes, 6 by default),
//                                        Work (3 codes) and Family (empty), Personal selected
//   tallykeep-showcase capture <folder>  PNGs of the window opening, the codes, the add-code
//                                        sheet and the vault picker
//   tallykeep-showcase startup           milliseconds from this process's start to the first
//                                        painted row of codes
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "account/UnconfiguredAccount.h"
#include "app/AuthenticatorApp.h"
#include "codes/CodesView.h"
#include "keychain/EmptyKeychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "otp/OTPAuthURI.h"
#include "pasteboard/QtPasteboard.h"
#include "pasteboard/SecretPasteboard.h"
#include "runtime/Clock.h"
#include "storage/DataFolderLock.h"
#include "storage/EncryptedVaultFile.h"
#include "storage/LocalKeychain.h"
#include "storage/LocalVaultStore.h"
#include "storage/VaultCatalogStore.h"
#include "vault/AuthenticatorVault.h"
#include "vault/VaultLibrary.h"
#include "window/VaultWindow.h"

using namespace tallykeep;

namespace {

// Secrets of no account anywhere: the codes only have to look real.
const char* const sampleLinks[] = {
    "otpauth://totp/Acme%20Cloud:ada@example.com?secret=JBFHX9CSUMMI2IFV&issuer=Acme%20Cloud",
    "otpauth://totp/Globex%20Mail:ada@example.com?secret=KRSXG5CTMVRXEZLU&issuer=Globex%20Mail",
    "otpauth://totp/Initech%20VPN:ada?secret=GEZDGNBVGY3TQOJQ&issuer=Initech%20VPN",
    "otpauth://totp/Hooli%20Drive:ada.lovelace?secret=MFRGGZDFMZTWQ2LK&issuer=Hooli%20Drive",
    "otpauth://totp/Umbrella%20Bank:ada-1815?secret=ONSWG4TFOQYTEMZU&issuer=Umbrella%20Bank"
    "&digits=8",
    "otpauth://totp/Stark%20Forge:ada@example.org?secret=NBOGK1UUYSFXC02G&issuer=Stark%20Forge"
    "&algorithm=SHA256",
};

const char* const workLinks[] = {
    "otpauth://totp/Wonka%20Git:ada@wonka.example?secret=OBOGE70LZ3BNDZOC&issuer=Wonka%20Git",
    "otpauth://totp/Wonka%20SSO:ada?secret=MJEUX42LUBQFW0RR&issuer=Wonka%20SSO",
    "otpauth://totp/Tyrell%20Ops:oncall?secret=GIZTINJWG44DSMBR&issuer=Tyrell%20Ops",
};

// Members are constructed in the order they are declared, and later ones read earlier ones: folder
// needs bundleIdentifier, keychain needs secretService and legacy, and store needs keychain and
// folder. Moving a line up can hand an initialiser a member that does not exist yet.
struct Wiring {
    std::string bundleIdentifier { LocalKeychain::defaultBundleIdentifier };
    std::filesystem::path folder = EncryptedVaultFile::defaultDirectory(bundleIdentifier);
    SecretServiceKeychain secretService;
    EmptyKeychain legacy;
    LocalKeychain keychain { LocalKeychain::service(bundleIdentifier), secretService, legacy };
    VaultCatalogStore store = VaultCatalogStore::standard(keychain, folder);
    UnconfiguredAccount account;

    // seed calls this directly, while capture and startup hand it to AuthenticatorApp as a
    // factory, so all three commands work on a library built in the same way.
    std::unique_ptr<VaultLibrary> makeLibrary()
    {
        return std::make_unique<VaultLibrary>(
            store, nullptr, CloudKitClients {}, nullptr, account, nullptr, Clock::system());
    }
};

// Runs a nested event loop rather than sleeping, so timers, painting and queued work of the window
// go on during the pause. It needs the QApplication that main creates first.
void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Tests the condition before each 10 ms pause, so one that already holds costs no wait. The limit
// adds up only the pauses, 1000 of them by default, and not the time the condition itself takes.
// The condition runs at least twice even on success, so it must be harmless to repeat.
template <class Condition> bool waitFor(Condition condition, int milliseconds = 10000)
{
    for (int waited = 0; waited < milliseconds && !condition(); waited += 10) {
        wait(10);
    }
    // One more test after the loop, so a change during the last pause still counts as success.
    return condition();
}

// Parses the whole list before touching the vault, so a link that makes the parser throw leaves
// the vault as it was.
void addLinks(AuthenticatorVault& vault, const std::vector<std::string>& links)
{
    std::vector<OTPAuthURI> tokens;
    for (const std::string& link : links) {
        tokens.push_back(OTPAuthURI::parse(link));
    }
    vault.add(tokens);
}

// Returns the process's exit status. A count of zero or less skips the loop below and leaves the
// first vault without codes.
int seed(int personalCodes)
{
    Wiring wiring;
    // Tested before anything else, so a refused run returns without taking the lock or building a
    // library.
    if (std::filesystem::exists(wiring.folder / VaultCatalogStore::catalogFileName)) {
        std::fprintf(
            stderr, "tallykeep-showcase: %s already holds vaults\n", wiring.folder.c_str());
        return 1;
    }
    // Declared before the library and so destroyed after it: the folder stays locked until the
    // library is gone.
    DataFolderLock lock(wiring.folder);
    const auto library = wiring.makeLibrary();
    if (library->loadError()) {
        std::fprintf(
            stderr, "tallykeep-showcase: %s\n", library->loadError()->toUtf8().constData());
        return 1;
    }
    std::vector<std::string> personal;
    for (int index = 0; index < personalCodes; ++index) {
        // The remainder only keeps the read inside the array; past its end the value goes unused.
        // With a count of 8, indexes 0 to 5 take the six samples, and 6 and 7 become "Sample 6"
        // with user6 and "Sample 7" with user7. The number keeps generated entries apart although
        // they share one secret.
        const std::string sample = sampleLinks[index % std::size(sampleLinks)];
        if (index < static_cast<int>(std::size(sampleLinks))) {
            personal.push_back(sample);
        } else {
            std::ostringstream link;
            link << "otpauth://totp/Sample%20" << index << ":user" << index
                 << "@example.com?secret=JBFHX9CSUMMI2IFV&issuer=Sample%20" << index;
            personal.push_back(link.str());
        }
    }
    // A copy, not a reference, because the list of vaults can change as vaults are created below.
    // front() relies on a new library already holding a vault.
    const VaultSummary first = library->catalog()->vaults.front();
    addLinks(*library->selected(), personal);
    // The next line adds to selected(), so this order relies on create leaving the new vault
    // selected.
    library->create("Work");
    addLinks(*library->selected(), { std::begin(workLinks), std::end(workLinks) });
    library->create("Family");
    // Moves the selection back from the vaults created above to the first one, so that it is the
    // one selected when the tool ends.
    library->select(first);
    std::printf("seeded %s\n", wiring.folder.c_str());
    return 0;
}

// What is on screen over the window, sheets included, where the platform can tell.
QImage shot(QMainWindow& window)
{
    QScreen* screen = window.screen();
    const QRect area = window.frameGeometry();
    QPixmap pixmap;
    // Window 0 stands for the whole desktop, cropped here to the window's frame. That way sheets
    // that are top-level windows of their own get into the picture too.
    if (screen && QGuiApplication::platformName() == QLatin1String("xcb")) {
        pixmap = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    }
    // Taken on other platforms and when the screen grab gave nothing. It renders only this
    // window's own widgets, so separate dialogs are absent from the picture.
    if (pixmap.isNull()) {
        pixmap = window.grab();
    }
    return pixmap.toImage();
}

// Prints the path of a written picture to stdout and a failure to stderr. The caller keeps the
// result and goes on to the next picture.
bool save(const QImage& image, const QDir& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    if (!image.save(path)) {
        std::fprintf(stderr, "tallykeep-showcase: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

int capture(const QString& folderPath)
{
    QDir folder(folderPath);
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "tallykeep-showcase: cannot create %s\n", qPrintable(folderPath));
        return 1;
    }
    // The factory below captures the wiring by reference, and the wiring must outlive the app.
    // Declaring it first ensures that, since locals are destroyed in reverse order.
    Wiring wiring;
    DataFolderLock lock(wiring.folder);
    QtPasteboard clipboard;
    SecretPasteboard pasteboard(clipboard, Clock::system());
    AuthenticatorApp app(
        InfoDictionary(), [&wiring] { return wiring.makeLibrary(); }, pasteboard, Clock::system(),
        nullptr, [](const QUrl&) { return false; });
    app.start();
    QMainWindow& window = *app.window();
    // Before the event loop runs, the library does not exist yet.
    bool saved = save(window.grab().toImage(), folder, QStringLiteral("1-opening.png"));

    VaultWindow& vaultWindow = *app.vaultWindow();
    // The library is made only once the event loop runs, which first happens inside this wait.
    // Without a codes view nothing further can be pictured, so this ends the run.
    if (!waitFor([&] { return vaultWindow.codesView() != nullptr; })) {
        std::fprintf(stderr, "tallykeep-showcase: no codes were shown\n");
        return 1;
    }
    wait(600);
    // save stands to the left of && on purpose: an earlier failure must not skip this picture, yet
    // it still has to reach the exit status. The later pictures follow the same pattern.
    saved = save(shot(window), folder, QStringLiteral("2-codes.png")) && saved;

    auto* addMenu = vaultWindow.codesView()->findChild<QMenu*>(QStringLiteral("addMenu"));
    for (QAction* action : addMenu->actions()) {
        // The action is found by its visible text, so this string has to follow the menu's label.
        if (action->text() == QLatin1String("Enter Setup Key")) {
            action->trigger();
        }
    }
    QDialog* addSheet = nullptr;
    // The result is read from addSheet, not from waitFor: it stays null when no dialog turned up
    // in time, and the block below is then skipped.
    waitFor([&] {
        addSheet = vaultWindow.codesView()->findChild<QDialog*>();
        return addSheet != nullptr && addSheet->isVisible();
    });
    if (addSheet) {
        if (auto* issuer = addSheet->findChild<QLineEdit*>(QStringLiteral("issuerField"))) {
            issuer->setText(QStringLiteral("Acme Cloud"));
        }
        wait(400);
        saved = save(shot(window), folder, QStringLiteral("3-add-sheet.png")) && saved;
        // Closes the sheet before the vault picker opens, so that the last picture does not show
        // both.
        addSheet->reject();
    }

    vaultWindow.showVaults();
    waitFor([&] { return vaultWindow.sheetView() && vaultWindow.sheetView()->isVisible(); });
    wait(400);
    saved = save(shot(window), folder, QStringLiteral("4-vault-picker.png")) && saved;
    return saved ? 0 : 1;
}

// The process's start, and now, on the boot clock, in milliseconds.
std::optional<double> millisecondsSinceStart()
{
    // Linux gives the start time as field 22 of this line, in clock ticks since boot. The command
    // in field 2 may itself contain a closing parenthesis, which is why the search below runs from
    // the end.
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // Fields after the command, which may hold spaces, start after its closing parenthesis.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long startTicks = 0;
    // The first field after the command is number 3, so counting starts there. If the text ends
    // early, startTicks stays 0 and the function returns nothing.
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 22) {
            startTicks = std::stoull(field);
        }
    }
    timespec now {};
    // The boot clock also runs while the machine is suspended, as the start ticks do. The
    // monotonic clock would give a wrong difference after a suspend.
    if (startTicks == 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return std::nullopt;
    }
    const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1.0e6;
    // With 100 ticks a second, a start at tick 12345 is 123450 ms; if now is 123.7 s, or 123700
    // ms, the result is 250 ms. One tick is then 10 ms, which limits the precision.
    return nowMs - static_cast<double>(startTicks) * 1000.0 / ticksPerSecond;
}

// Reports the first paint of the code list that has rows to draw, then quits.
class FirstCodesPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Installed on the application, the filter sees events of all its widgets; once a time is
        // stored, later paints are ignored.
        if (event->type() == QEvent::Paint && !m_measured) {
            // A list view paints on its viewport, so the watched object is the viewport and the
            // list is its parent.
            auto* list = qobject_cast<QListView*>(watched->parent());
            if (list && list->objectName() == QLatin1String("codeList") && list->model()
                && list->model()->rowCount() > 0) {
                m_measured = millisecondsSinceStart();
                m_rows = list->model()->rowCount();
                // Queued rather than called at once, so this paint is delivered before the loop
                // ends.
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        }
        // False passes the event on; true would keep the widget from painting.
        return false;
    }

    std::optional<double> m_measured;
    int m_rows = 0;
};

int startup()
{
    Wiring wiring;
    DataFolderLock lock(wiring.folder);
    QtPasteboard clipboard;
    SecretPasteboard pasteboard(clipboard, Clock::system());
    FirstCodesPaint probe;
    // Installed before the app starts, so that the first paint cannot be missed.
    qApp->installEventFilter(&probe);
    AuthenticatorApp app(
        InfoDictionary::bundled(), [&wiring] { return wiring.makeLibrary(); }, pasteboard,
        Clock::system(), nullptr, [](const QUrl&) { return false; });
    app.start();
    // Upper limit for a vault without rows or a library that never loads: the loop ends after 20
    // seconds and m_measured is still empty.
    QTimer::singleShot(20000, qApp, &QCoreApplication::quit);
    QApplication::exec();
    if (!probe.m_measured) {
        std::fprintf(stderr, "tallykeep-showcase: no codes were painted\n");
        return 1;
    }
    std::printf("first %d codes painted %.0f ms after the process started\n", probe.m_rows,
        *probe.m_measured);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Tallykeep"));
    // Read from Qt rather than argv, because Qt removes the options it handles itself, such as
    // -platform, and the command is then still at index 1.
    const QStringList arguments = QApplication::arguments();
    // value gives an empty string when no command was passed, which falls through to the usage
    // text.
    const QString command = arguments.value(1);
    try {
        if (command == QLatin1String("seed")) {
            // Text that is not a number converts to 0, which seeds Personal without codes.
            return seed(arguments.size() > 2 ? arguments.at(2).toInt() : 6);
        }
        if (command == QLatin1String("capture") && arguments.size() > 2) {
            return capture(arguments.at(2));
        }
        if (command == QLatin1String("startup")) {
            return startup();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tallykeep-showcase: %s\n", error.what());
        return 1;
    }
    // Also reached by capture without a folder. Status 2 means wrong usage, 1 a command that
    // failed.
    std::fprintf(stderr, "usage: tallykeep-showcase seed [count] | capture <folder> | startup\n");
    return 2;
}
