// The child side of the keyring tests and the process runner that starts it.
#include "KeychainChild.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "HexBytes.h"
#include "TestChild.h"
#include "errors/VaultError.h"
#include "keychain/EmptyKeychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "managed/ManagedDevice.h"
#include "storage/LocalKeychain.h"

// POSIX leaves this declaration to the program; ChildProcess copies the inherited environment from
// it.
extern char** environ;

namespace tallykeep::keychaintest {

namespace {

// Keeps three results apart: an absent item is "none", an empty one is "data " with no digits, and
// a VaultError without a status is "invalid".
std::string readOutcome(LocalKeychain& keychain, const std::string& account)
{
    try {
        const auto data = keychain.read(account);
        return data ? "data " + HexBytes::toHex(*data) : "none";
    } catch (const VaultError& error) {
        return error.status() ? "error " + std::to_string(*error.status()) : "invalid";
    }
}

// Failures become text and the child still exits with 0, so the parent judges the printed line. A
// VaultError without a status prints as 0.
std::string insertOutcome(
    LocalKeychain& keychain, const std::string& hex, const std::string& account)
{
    try {
        return keychain.insert(HexBytes::fromHex(hex), account) ? "inserted" : "exists";
    } catch (const VaultError& error) {
        return "error " + std::to_string(error.status().value_or(0));
    }
}

std::string saveOutcome(LocalKeychain& keychain, const std::string& hex, const std::string& account)
{
    try {
        keychain.save(HexBytes::fromHex(hex), account);
        return "saved";
    } catch (const VaultError& error) {
        return "error " + std::to_string(error.status().value_or(0));
    }
}

std::string removeOutcome(LocalKeychain& keychain, const std::string& account)
{
    try {
        keychain.remove(account);
        return "removed";
    } catch (const VaultError& error) {
        return "error " + std::to_string(error.status().value_or(0));
    }
}

// Splits the request at white space, so "insert locked 00ff" gives the operation, the account and
// the hex key. Words left out stay empty, as the key does for "read".
int runChild(const char* request)
{
    std::istringstream words(request);
    std::string operation;
    std::string account;
    std::string hex;
    words >> operation >> account >> hex;

    const char* service = std::getenv(childServiceVariable);
    SecretServiceKeychain secretService;
    EmptyKeychain legacy;
    LocalKeychain keychain(service != nullptr ? service : testService, secretService, legacy);

    std::string outcome;
    if (operation == "read") {
        outcome = readOutcome(keychain, account);
    } else if (operation == "batch-read") {
        // Lives to the end of this branch, so the read below falls inside the batch.
        const LocalKeychain::ReadBatch batch(keychain);
        outcome = readOutcome(keychain, account);
    } else if (operation == "save") {
        outcome = saveOutcome(keychain, hex, account);
    } else if (operation == "insert") {
        outcome = insertOutcome(keychain, hex, account);
    } else if (operation == "remove") {
        outcome = removeOutcome(keychain, account);
    } else if (operation == "race") {
        // Connected and warm before the start signal, so the inserts themselves collide.
        (void)readOutcome(keychain, account + "-warm-up");
        // The parent collects this line from each child before it closes any input.
        std::cout << "ready" << std::endl;
        std::string ignored;
        // Returns once the parent closes its end of the pipe, which is the start signal.
        std::getline(std::cin, ignored);
        outcome = insertOutcome(keychain, hex, account);
        // Gives for example "exists data 00ff": a loser of the race also reports the key it now
        // reads.
        outcome += " " + readOutcome(keychain, account);
    } else if (operation == "device") {
        (void)readOutcome(keychain, account + "-warm-up");
        std::string ignored;
        // The same start signal as in "race", but no "ready" line comes before it.
        std::getline(std::cin, ignored);
        try {
            outcome = "device " + ManagedDevice::loadOrCreate(keychain, account).deviceID();
        } catch (const std::exception& error) {
            outcome = std::string("error ") + error.what();
        }
    } else {
        // Nothing is printed for an unknown operation; the exit code alone reports it.
        return 2;
    }
    std::cout << outcome << std::endl;
    return 0;
}

[[maybe_unused]] const int childExit = TestChild::runIfChild(childVariable, runChild);

} // namespace

// Starts the program with its standard input and output on pipes; standard error is inherited. The
// environment goes through a map, so a change replaces the inherited entry instead of adding a
// second one of that name.
ChildProcess::ChildProcess(
    const std::vector<std::string>& argv, const std::vector<EnvironmentChange>& environment)
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Splits at the first equals sign only: "A=b=c" is A with the value "b=c".
        const auto equals = text.find('=');
        variables[text.substr(0, equals)]
            = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) {
        if (value) {
            variables[name] = *value;
        } else {
            // Erased, as an empty value would still count as set for getenv.
            variables.erase(name);
        }
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) {
        entries.push_back(name + "=" + value);
    }
    // Holds pointers into entries, so it is filled only once entries has stopped growing; a
    // reallocation would leave them dangling.
    std::vector<char*> envp;
    for (auto& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // A copy, because posix_spawnp takes pointers to non-const characters.
    std::vector<std::string> arguments = argv;
    std::vector<char*> args;
    for (auto& argument : arguments) {
        args.push_back(argument.data());
    }
    args.push_back(nullptr);

    int input[2];
    int output[2];
    // Close-on-exec keeps these ends out of children started later. A sibling holding a copy of
    // input[1] would keep this child from seeing end of input after closeInput.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates do not inherit close-on-exec, so the child keeps just its standard
    // descriptors.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    // The parent's copies of the child's ends are closed by now; with output[1] still open here,
    // reads of m_output would never reach the end.
    m_input = input[1];
    m_output = output[0];
    if (failed != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    m_pid = pid;
}

ChildProcess::~ChildProcess()
{
    // Releases a child still waiting for its start signal, which finish() then reaps.
    closeInput();
    if (m_pid > 0) {
        (void)finish();
    }
    if (m_output >= 0) {
        ::close(m_output);
    }
}

void ChildProcess::closeInput()
{
    if (m_input >= 0) {
        ::close(m_input);
        // Makes a second call harmless; the number may by then belong to another descriptor.
        m_input = -1;
    }
}

// Reads single bytes so that nothing after the line break is consumed; finish() returns that rest.
// At the end of output it gives what came so far, so an ended process and an empty line look
// alike.
std::string ChildProcess::readLine()
{
    std::string line;
    char byte = 0;
    ssize_t count = 0;
    while ((count = ::read(m_output, &byte, 1)) != 0) {
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (byte == '\n') {
            break;
        }
        line.push_back(byte);
    }
    return line;
}

// The order matters: closing the input lets a waiting child go on, and draining the output before
// waitpid keeps a child with a full pipe from blocking forever.
std::string ChildProcess::finish()
{
    closeInput();
    std::string text;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(m_output, buffer, sizeof buffer)) != 0) {
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (errno != EINTR) {
            break;
        }
    }
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    // Tells the destructor that the process has been reaped.
    m_pid = -1;
    // Follows the shell's convention for signals: a child killed by signal 9 gives 137.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return text;
}

std::string selfPath()
{
    char buffer[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const auto length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

} // namespace tallykeep::keychaintest
