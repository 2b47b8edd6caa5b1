// A program of a game team's kind: it includes the installed headers by their folders, links
// quillfen::boot and nothing else by name, and touches each of the library's own dependencies once.
#include <cstdio>
#include <string>

#include "boot/app_restart.h"
#include "patch/patch_runtime.h"
#include "patch/patch_set.h"
#include "platform/system/http.h"
#include "platform/system/log.h"

using namespace Quillfen::Boot;

namespace {

bool Expect(bool holds, const char* what) {
    if (!holds) std::fprintf(stderr, "consumer: %s\n", what);
    return holds;
}

}  // namespace

int main() {
    bool ok = true;
    ok &= Expect(PatchRuntime::StatusRequestBody(7, "production") ==
                     R"({"data":{"versionCode":7,"channel":"production","knownPatchId":0}})",
                 "the status request body");
    ok &=
        Expect(PatchSet::HashHex("abc") == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
               "SHA-256");
    {
        // Without a Java VM the restart is refused with a warning, as on a desktop.
        Platform::LogCapture log;
        ok &= Expect(!AppRestart::Request() && log.Entries().size() == 1, "the restart without a VM");
    }
    {
        Platform::HttpClient client;
        auto request = client.Send({.url = "gopher://localhost/"});
        request->Abort();
        ok &= Expect(request->Result() == Platform::HttpResult::ConnectionError, "an HTTP request");
    }
    if (ok) std::puts("consumer: linked and ran");
    return ok ? 0 : 1;
}
