// tallykeep-test-service: a loopback HTTPS stand-in of the outside services the app talks to,
// for tests and for trying the app by hand: the identity platform, a fake Google OAuth provider,
// the hosted snapshot interface "v1/vault" and the managed-vault interface "v2/vaults", with a
// control interface for fault injection.
// Its state lives in SQLite in the state folder, so a restart keeps it and two app processes can
// use it at once; its certificate authority is made there on first start.
//
//   tallykeep-test-service --state DIR [--port N] [--api-key KEY]
//
// Once it listens it prints one line of JSON on stdout:
//   {"port": N, "origin": "https://127.0.0.1:N", "ca": "DIR/ca.pem", "control_key": "..."}
// SIGTERM or SIGINT end it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

#include "Service.h"
#include "TestCertificates.h"

namespace {

struct Options {
    std::filesystem::path state;
    int port = 0;
    std::string apiKey = "test-api-key";
};

[[noreturn]] void usage()
{
    std::cerr << "usage: tallykeep-test-service --state DIR [--port N] [--api-key KEY]\n";
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (index + 1 >= argc) {
            usage();
        }
        const std::string value = argv[++index];
        if (argument == "--state") {
            options.state = value;
        } else if (argument == "--port") {
            options.port = std::stoi(value);
        } else if (argument == "--api-key") {
            options.apiKey = value;
        } else {
            usage();
        }
    }
    if (options.state.empty()) {
        usage();
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace testservice;
    const Options options = parse(argc, argv);

    // The signals go to one thread that ends the program; the request threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A reply written to a connection the client (or a fault) already closed must fail that
    // write, not end the service.
    std::signal(SIGPIPE, SIG_IGN);

    std::filesystem::create_directories(options.state);
    const auto files = TestCertificates::ensure(options.state);
    ServiceState state(options.state / "service.sqlite");
    Service service(state, options.apiKey);

    httplib::SSLServer server(files.certificate.c_str(), files.key.c_str());
    if (!server.is_valid()) {
        std::cerr << "tallykeep-test-service: the certificate could not be loaded\n";
        return 1;
    }
    service.tls = server.ssl_context();
    // Room for held requests beside the ones that keep flowing.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Headers and body go out as separate writes: without this each reply would wait for a
    // delayed acknowledgement.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100000);
    server.set_keep_alive_timeout(30);
    // The largest snapshot as Base64 with every "/" escaped, and room for the key envelopes of
    // a revocation; the routes bound the snapshot itself.
    server.set_payload_max_length(2 * 699052 + 256 * 1024);
    addIdentityPlatformRoutes(server, service);
    addGoogleOAuthRoutes(server, service);
    addSnapshotRoutes(server, service);
    addManagedVaultRoutes(server, service);
    addControlRoutes(server, service);

    const int port = options.port == 0
        ? server.bind_to_any_port("127.0.0.1")
        : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0) {
        std::cerr << "tallykeep-test-service: cannot listen on 127.0.0.1\n";
        return 1;
    }
    service.origin = "https://127.0.0.1:" + std::to_string(port);

    std::thread ender([&signals, &state, &service] {
        int received = 0;
        sigwait(&signals, &received);
        service.faults.releaseAll();
        state.close();
        std::_Exit(0);
    });
    ender.detach();

    std::cout << nlohmann::json {
        { "port", port }, { "origin", service.origin }, { "ca", files.authority.string() },
        { "control_key", service.controlKey }
    }.dump() << std::endl;
    server.listen_after_bind();
    return 0;
}
