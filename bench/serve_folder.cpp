// Serves a folder over HTTPS on 127.0.0.1 with the loopback test server, as a process of its own, so
// that a benchmark measures only the client's process.
//
//   quillfen-serve-folder [--answer <url-path> <body-file>]... [--flood <url-path> <bytes>]...
//                         [--flood-chunked <url-path> <bytes>]... <folder> <ca-file> <host>...
//
// Makes a certificate authority, writes its certificate to <ca-file> (for the clients' trust
// setting), serves every regular file below <folder> at "/" followed by its relative path, with a
// certificate for the given host names, prints "port <n>" on a line of its own once it accepts
// connections, and serves until its standard input is closed. Each --answer makes <url-path> answer
// every request (a POST too) with the bytes of <body-file> as JSON, read once at start. Each --flood
// makes <url-path> answer with <bytes> bytes of filler, announced; each --flood-chunked the same in
// chunks without a length.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/loopback_server.h"

using Quillfen::Boot::Testing::LoopbackServer;
using Quillfen::Boot::Testing::TestAuthority;

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> answers;          // url path, body
    std::vector<std::tuple<std::string, std::uint64_t, bool>> floods;  // url path, length, chunked
    int first = 1;
    while (first + 2 < argc) {
        const std::string option = argv[first];
        if (option == "--flood" || option == "--flood-chunked") {
            floods.emplace_back(argv[first + 1], std::stoull(argv[first + 2]), option == "--flood-chunked");
        } else if (option == "--answer") {
            std::ifstream input(argv[first + 2], std::ios::binary);
            if (!input) {
                std::cerr << "cannot read " << argv[first + 2] << "\n";
                return 2;
            }
            std::ostringstream body;
            body << input.rdbuf();
            answers.emplace_back(argv[first + 1], body.str());
        } else {
            break;
        }
        first += 3;
    }
    if (argc - first < 3) {
        std::cerr << "usage: " << argv[0]
                  << " [--answer <url-path> <body-file>]... [--flood <url-path> <bytes>]... "
                     "[--flood-chunked <url-path> <bytes>]... <folder> <ca-file> <host>...\n";
        return 2;
    }
    const std::filesystem::path folder = argv[first];
    TestAuthority authority("Quillfen Bench Authority");
    authority.WriteCertificate(argv[first + 1]);
    LoopbackServer server(authority, std::vector<std::string>(argv + first + 2, argv + argc));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        // Built by appending: "/" + a temporary trips a false -Wrestrict warning in g++ 12.
        std::string urlPath = "/";
        urlPath += entry.path().lexically_relative(folder).generic_string();
        server.ServeFile(urlPath, entry.path().string());
    }
    for (auto& [path, body] : answers) server.Serve(path, std::move(body), "application/json");
    for (const auto& [path, length, chunked] : floods) {
        if (chunked)
            server.FloodChunked(path, length);
        else
            server.Flood(path, length);
    }
    std::cout << "port " << server.Port() << std::endl;

    char ignored[256];
    while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
    server.Stop();
    return 0;
}
