// The local patch service, a development tool: it stands in for the update status service and the two
// file hosts of this build's settings, so that a whole boot with an update runs on one machine with no
// outside service. It must never face a network: it listens on 127.0.0.1 only, with throwaway
// certificates.
//
// It serves a folder of published patches (one sub-folder per patch, as tools/patch_publisher.h
// writes them; folders whose names begin with "." are ignored, so a patch being published is not
// seen until it is whole). The folder is read again at every request, so a patch published while the
// service runs is offered at once.
// - The status address (QUILLFEN_STATUS_URL) answers a status request with the offer of the newest
//   published patch (the highest id) made for the request's version code and channel, or with no offer
//   ({"result":{}}). The client's known patch id is not looked at: judging an offer is the boot layer's.
// - Each download location of a published offer (on QUILLFEN_ALLOWED_HOST_1 or _2) answers with that
//   file of its patch. Anything else answers 404.
//
// Certificates: a certificate authority and a server certificate for the three host names (and
// 127.0.0.1) are made at start and live only in memory; the authority's certificate is written to
// "ca.pem" in the certificate folder, for the client's CA setting. A client reaches the service with
// the production addresses through connect-to entries (ConnectTo()).
//
// Faults, for failure stories: a fault is "TARGET=MODE", where TARGET is "status", "files" (every
// file) or the path of one patch file as its manifest lists it (which wins over "files"), and MODE is
//   error[:CODE]  answer with that HTTP status (500 when no code is given) and a short text;
//   stall         send the headers and half of the body, then nothing more
//                 until the fault is lifted (the rest follows), the client goes or the service stops;
//   truncate      announce the whole length, send half of the body and close the connection;
//   none          no fault (to lift a "files" fault for one path).
// Faults come from the settings and, while the control file exists, from it instead: one fault per
// line, blank lines and lines starting with "#" ignored. It is read again at every request (and while
// a stall holds), so faults can be switched while the service runs; write it whole and rename it into
// place. A control file that does not parse is reported and the faults in force stay.
//
// Request log: every request gives one line, "METHOD URL STATUS", followed by " fault:MODE" when a
// fault shaped the answer, e.g. "GET https://storage-a.quillfen.test/patches/3/aa/scene.bundle 200".
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quillfen::Boot::Tools {

struct Fault {
    enum class Mode { None, Error, Stall, Truncate };
    Mode mode = Mode::None;
    int status = 500;  // for Error
};

std::string_view FaultModeName(Fault::Mode mode);

// Which fault applies to which target.
class FaultTable {
public:
    // Parses faults of the form "TARGET=MODE"; none (and `error` set) when one does not parse. A later
    // fault for the same target replaces an earlier one.
    static std::optional<FaultTable> Parse(const std::vector<std::string>& faults, std::string& error);

    Fault ForStatus() const;
    Fault ForFile(const std::string& path) const;

private:
    std::map<std::string, Fault, std::less<>> faults_;
};

struct PatchServiceSettings {
    std::string publishedFolder;
    std::string certificateFolder;
    int port = 0;             // 0 lets the system pick a free port
    std::string logFile;      // request lines are appended to it when set
    std::string controlFile;  // faults are read from it while it exists, when set
    FaultTable faults;
    // Each request line, and each note (a published folder that cannot be read, a control file that does
    // not parse), as they happen, on the service's threads, one call at a time.
    std::function<void(const std::string& line)> onRequest;
    std::function<void(const std::string& note)> onNote;
};

class PatchService {
public:
    // Makes the certificates, writes "ca.pem", listens and serves on threads of its own. Raises a
    // platform failure when the folders cannot be used or the port cannot be taken.
    explicit PatchService(PatchServiceSettings settings);
    // Stops serving.
    ~PatchService();
    PatchService(const PatchService&) = delete;
    PatchService& operator=(const PatchService&) = delete;

    int Port() const;
    const std::string& CaFile() const;
    // "host:port:127.0.0.1:<Port()>" for the status host and both file hosts.
    std::vector<std::string> ConnectTo() const;

    // Stops serving: held answers are cut off. Idempotent.
    void Stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The command line of quillfen-patch-service: parses `arguments` (without the program name), starts
// the service, writes the port file (once it accepts connections), prints request lines on `out` and
// notes on `err`, and serves until SIGINT or SIGTERM. Exit codes: 0 after a signal, 1 when the
// service cannot start, 2 a bad command line.
int PatchServiceCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace Quillfen::Boot::Tools
