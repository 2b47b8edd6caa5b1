// The update status client: the request body, the one status request, remembering the answer and
// reading the offer out of it.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "patch/patch_runtime.h"
#include "patch/patch_store.h"
#include "platform/core/failure.h"
#include "platform/core/json.h"
#include "platform/engine/engine.h"
#include "platform/system/http.h"
#include "platform/system/log.h"

namespace Quillfen::Boot {

namespace {

constexpr std::chrono::seconds StatusTimeLimit{20};

constexpr std::string_view RequestFailed =
    "Não conseguimos consultar a atualização. Confira sua conexão e tente novamente.";
constexpr std::string_view InvalidAnswer = "A resposta de atualização é inválida.";

}  // namespace

std::string PatchRuntime::StatusRequestBody(std::int64_t versionCode, std::string_view channel) {
    const std::int32_t knownPatchId = store_ ? store_->NewestKnownPatchId() : 0;
    // The channel goes through the JSON quoting so that no channel can break the body; for every
    // channel that needs no escaping (ours among them) the bytes are the plain text in quotes.
    std::string body = "{\"data\":{\"versionCode\":";
    body += std::to_string(versionCode);
    body += ",\"channel\":";
    body += Platform::JsonQuote(channel);
    body += ",\"knownPatchId\":";
    body += std::to_string(knownPatchId);
    body += "}}";
    return body;
}

Platform::Routine PatchRuntime::FetchStatus(StatusDone done) {
    Platform::HttpRequestOptions options;
    options.method = "POST";
    options.url = std::string(BootConfig::StatusUrl);
    options.timeLimit = StatusTimeLimit;
    options.redirectLimit = 0;
    options.headers = {{"Content-Type", "application/json"}};
    options.body = StatusRequestBody(BaseVersionCode(), BootConfig::Channel);
    // The answer is decoded as text on the client's transfer thread, not in a frame.
    options.bodyIsText = true;
    options.sizeLimit = StatusSizeLimit;
    // Owned by this frame: released on every way out, also when the routine is disposed while it
    // waits (which aborts the transfer and calls nothing).
    std::unique_ptr<Platform::HttpRequest> request = Platform::Http().Send(std::move(options));
    co_await Platform::WaitUntilDone(*request);

    if (request->Result() == Platform::HttpResult::Success) {
        auto body = std::make_shared<const std::string>(request->TakeBody());
        // Remembered before anyone parses it, so an answer that proves invalid is kept too.
        RememberStatus(body);
        done(std::move(body), std::nullopt);
    } else {
        Platform::Log::Warning("[Patch] Status request failed: " + std::to_string(request->StatusCode()) +
                               " " + request->ErrorText());
        done(nullptr, std::string(RequestFailed));
    }
    request.reset();
}

void PatchRuntime::RememberStatus(StatusBody body) {
    lastStatusBody_ = std::move(body);
    lastStatusAt_ = static_cast<float>(Platform::Engine::Current().RealTimeSinceStartup());
}

std::shared_ptr<const PatchOffer> PatchRuntime::ParseOffer(std::optional<std::string_view> body,
                                                           Text& error) {
    error.reset();
    std::shared_ptr<const PatchStatusEnvelope> envelope;
    if (body && !body->empty()) {
        try {
            envelope = ReadRecord<PatchStatusEnvelope>(*body);
        } catch (const Platform::InvalidArgumentFailure&) {
            // Malformed text is no envelope; nothing else the reader raises is caught here.
        }
    }
    if (!envelope || !envelope->result) {
        error = std::string(InvalidAnswer);
        return nullptr;
    }
    const std::shared_ptr<const PatchOffer>& offer = envelope->result->patch;
    // How the service says "no update" is its own matter: no patch, a null one, or an id of 0 or less.
    if (!offer || offer->patchId <= 0) return nullptr;
    return offer;
}

}  // namespace Quillfen::Boot
