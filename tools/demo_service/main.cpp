// corvane-demo-service: a stand-in for the blog-promotion service and the
// blogs' feed servers on 127.0.0.1, so that corvane can be tried out locally.

#include "common/base/overloaded.h"
#include "tools/demo_service/blogcatalog.h"
#include "tools/demo_service/demosite.h"
#include "tools/demo_service/listener.h"
#include "tools/demo_service/refusedaccounts.h"
#include "tools/demo_service/serviceoptions.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>

#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

namespace asio = boost::asio;

namespace {

// Builds the site, starts a listener per socket and serves on this thread until SIGINT or SIGTERM.
// Exceptions during setup propagate to main.
int runService(const ServiceOptions &options)
{
    asio::io_context context(1);
    asio::ip::tcp::acceptor acceptor(
        context, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), options.port));
    // With port 0 the system chooses a free port, so the real port is read back for the origin and
    // the printed line.
    const unsigned short port = acceptor.local_endpoint().port();

    // https for one blog's feed, on a port of its own; the service script
    // and the feedback page stay plain HTTP, as the programs address them.
    std::unique_ptr<asio::ssl::context> tls;
    std::optional<asio::ip::tcp::acceptor> secureAcceptor;
    std::string secureOrigin;
    // Option parsing lets tlsBlog be nonzero only together with both file names. Without TLS,
    // secureOrigin stays empty.
    if (options.tlsBlog != 0) {
        tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        // Leaves TLS 1.2 and later as the only protocols allowed.
        tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
            | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        // Unreadable or mismatched PEM files throw here, before anything listens, which ends the
        // program with status 1.
        tls->use_certificate_chain_file(options.tlsCertificate);
        tls->use_private_key_file(options.tlsKey, asio::ssl::context::pem);
        secureAcceptor.emplace(context, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
        // The origin names localhost while the socket is bound to 127.0.0.1.
        secureOrigin = "https://localhost:" + std::to_string(secureAcceptor->local_endpoint().port());
    }

    const DemoSite site {
        BlogCatalog::load(options.dataFolder + "/blogs.xml"),
        loadRefusedAccounts(options.dataFolder + "/refused-accounts.txt"),
        UpdateCounter(options.changeEvery),
        "http://127.0.0.1:" + std::to_string(port),
        options.tlsBlog,
        secureOrigin,
    };

    // Each Listener captures this in its accept handler, so both must outlive run. tls is declared
    // before secureListener and is therefore destroyed after it.
    Listener listener(acceptor, site);
    listener.start();
    std::optional<Listener> secureListener;
    if (secureAcceptor) {
        secureListener.emplace(*secureAcceptor, site, tls.get());
        secureListener->start();
        // This line is printed before the listening line, as the usage text promises, so a script
        // waiting for "listening" already knows the https port.
        std::cout << "https on 127.0.0.1:" << secureAcceptor->local_endpoint().port() << std::endl;
    }

    asio::signal_set stopSignals(context, SIGINT, SIGTERM);
    // Stopping the context makes run return, leaving open connections unfinished.
    stopSignals.async_wait([&context](const boost::system::error_code &, int) { context.stop(); });

    std::cout << "listening on 127.0.0.1:" << port << std::endl;
    // All accepts, reads and writes run here on one thread, which matches the concurrency hint of
    // 1.
    context.run();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A client that hangs up while we write must not end the service.
    std::signal(SIGPIPE, SIG_IGN);

    // Exit status is 0 after help or a stop, 2 for a bad command line (with usage on stderr), and
    // 1 when setup throws.
    return std::visit(overloaded {
                          [](const HelpWanted &) {
                              std::cout << serviceUsage;
                              return 0;
                          },
                          [](const OptionError &error) {
                              std::cerr << "corvane-demo-service: " << error.message << "\n" << serviceUsage;
                              return 2;
                          },
                          [](const ServiceOptions &options) {
                              try {
                                  return runService(options);
                              } catch (const std::exception &error) {
                                  std::cerr << "corvane-demo-service: " << error.what() << "\n";
                                  return 1;
                              }
                          },
                      },
        parseServiceOptions(argc, argv, CORVANE_DEMO_DATA_DIR));
}
