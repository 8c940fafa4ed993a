// A second process for the keyring tests: the test binary started again with TK_KEYCHAIN_CHILD
// set, doing one keychain operation through the real Secret Service and printing its outcome on
// one line before any test main runs. Also the small process runner the tests start it with.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallykeep::keychaintest {

inline constexpr const char* childVariable = "TK_KEYCHAIN_CHILD";
// Names the child's keychain service when set; testService otherwise.
inline constexpr const char* childServiceVariable = "TK_KEYCHAIN_CHILD_SERVICE";
inline constexpr const char* testService = "io.quorvane.authenticator.tests.vault";

// The operations, as the variable's value (words separated by single spaces):
//   read <account>            prints "data <hex>", "none", "invalid" or "error <status>"
//   batch-read <account>      the same inside a read batch, as opening the vaults reads
//   insert <account> <hex>    prints "inserted", "exists" or "error <status>"
//   save <account> <hex>      prints "saved" or "error <status>"
//   remove <account>          prints "removed" or "error <status>"
//   race <account> <hex>      connects, waits for end of input, then inserts and reads:
//                             prints the insert's outcome, a space, the read's outcome
//   device <account id>       connects, waits for end of input, then loads or creates the
//                             device key pair of that cloud account: prints "device <device id>"
//                             or "error <message>"

// A started process whose standard output is collected; standard input stays open until
// closeInput, so several processes can be released at the same moment.
class ChildProcess {
public:
    // Environment entries given as name and value are set; a name without value is unset.
    using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;

    ChildProcess(const std::vector<std::string>& argv,
        const std::vector<EnvironmentChange>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void closeInput();
    // Blocks until the process has written a line (or ended); the line without its end.
    std::string readLine();
    // Waits for the process to end; returns the rest of its standard output.
    std::string finish();
    int exitCode() const noexcept { return m_exitCode; }

private:
    int m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    int m_exitCode = -1;
};

// The path of the running test binary.
std::string selfPath();

} // namespace tallykeep::keychaintest
