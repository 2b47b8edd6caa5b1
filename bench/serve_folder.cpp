// Serves a folder over HTTPS on 127.0.0.1 with the loopback test server, as a process of its own, so
// that a benchmark measures only the client's process.
//
//   quillfen-serve-folder <folder> <ca-file> <host>...
//
// Makes a certificate authority, writes its certificate to <ca-file> (for the clients' trust
// setting), serves every regular file below <folder> at "/" followed by its relative path, with a
// certificate for the given host names, prints "port <n>" on a line of its own once it accepts
// connections, and serves until its standard input is closed.
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "tests/support/loopback_server.h"

using Quillfen::Boot::Testing::LoopbackServer;
using Quillfen::Boot::Testing::TestAuthority;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: " << argv[0] << " <folder> <ca-file> <host>...\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    TestAuthority authority("Quillfen Bench Authority");
    authority.WriteCertificate(argv[2]);
    LoopbackServer server(authority, std::vector<std::string>(argv + 3, argv + argc));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        // Built by appending: "/" + a temporary trips a false -Wrestrict warning in g++ 12.
        std::string urlPath = "/";
        urlPath += entry.path().lexically_relative(folder).generic_string();
        server.ServeFile(urlPath, entry.path().string());
    }
    std::cout << "port " << server.Port() << std::endl;

    char ignored[256];
    while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
    server.Stop();
    return 0;
}
