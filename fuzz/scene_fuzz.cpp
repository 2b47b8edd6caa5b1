// A scene of the scene format built from untrusted text on the headless engine, with the boot layer's
// component types and reference kinds registered as the app registers them (the views, the intro,
// its seasonal art, the loader, sounds and materials), the way the app's content opener builds the
// boot scene: the files the scene needs are listed first, a path that is not a safe content path is
// refused before anything is read, and the build gets those files only (every picture a small PNG,
// every other file a material file).
//
// Properties: a scene builds or fails with InvalidArgumentFailure, and a failed build leaves none of
// its objects once the frame ends; every content path that reaches the content reads names a file
// inside the content folder; the build asks for no file it did not list; every object of a built
// scene is found by its id, and closing the scene removes them all.
//
// No frame runs while a built scene's objects are active: a loader in the scene would start the boot
// (status requests, downloads) at its first frame.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "boot/boot_scene_types.h"
#include "fuzz/fuzz_support.h"
#include "platform/core/failure.h"
#include "platform/engine/app_content.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene_format.h"
#include "platform/engine/texture.h"
#include "platform/system/app_folders.h"
#include "platform/system/log.h"

using namespace Quillfen::Boot;
using Fuzzing::Require;

namespace {

const std::string ContentFolder = "/data/app/content";

class Silent : public Platform::LogSink {
public:
    void Write(Platform::LogLevel, std::string_view) override {}
};

Platform::SceneTypes& BootSceneTypes() {
    static Platform::SceneTypes* types = [] {
        auto* made = new Platform::SceneTypes();
        RegisterBootSceneTypes(*made);
        return made;
    }();
    return *types;
}

Platform::Engine& TheEngine() {
    static Platform::Engine* engine = new Platform::Engine();
    return *engine;
}

const std::string& Picture() {
    static const std::string png =
        Platform::EncodePng(4, 4, std::vector<Platform::Pixel>(16, {200, 100, 50, 255}));
    return png;
}

const std::string MaterialFile =
    R"({"name": "Glow", "shader": "Additive", "keywords": ["SOFT"], "floats": {"_Power": 2}, "vectors": {"_Tint": [1, 0.5, 0.2, 1]}})";

// The files of the content, as the opener holds them, with every file the build asks for checked
// against what the scene listed.
class ListedAssets : public Platform::SceneAssetSource {
public:
    ListedAssets(Platform::Engine& engine, const std::vector<std::string>& listed)
        : files_(engine), listed_(listed.begin(), listed.end()) {
        for (const std::string& path : listed)
            files_.AddFile(path, path.ends_with(".png") ? Picture() : MaterialFile);
    }
    Platform::Handle<Platform::Texture> LoadTexture(const std::string& path) override {
        Require(listed_.contains(path), "the build asks only for pictures the scene listed");
        return files_.LoadTexture(path);
    }
    std::string ReadFile(const std::string& path) override {
        Require(listed_.contains(path), "the build asks only for files the scene listed");
        return files_.ReadFile(path);
    }

private:
    Platform::InMemorySceneAssets files_;
    std::set<std::string> listed_;
};

// "file://" locations are percent-encoded; the file a location names is its decoded path.
std::string DecodedPath(const std::string& location) {
    const std::string scheme = "file://";
    Require(location.starts_with(scheme), "a content location of a plain folder is a file location");
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string path;
    for (std::size_t i = scheme.size(); i < location.size(); ++i) {
        if (location[i] == '%' && i + 2 < location.size() && digit(location[i + 1]) >= 0 &&
            digit(location[i + 2]) >= 0) {
            path += static_cast<char>(digit(location[i + 1]) * 16 + digit(location[i + 2]));
            i += 2;
        } else {
            path += location[i];
        }
    }
    return path;
}

// The format's own words for a content path: relative, "/"-separated, no empty, "." or ".." name.
bool IsContentPath(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string name =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (name.empty() || name == "." || name == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// Closes whatever the input left: objects and the assets loaded for the scene.
void Clear(Platform::Engine& engine) {
    std::vector<Platform::Handle<Platform::SceneObject>> roots;
    for (Platform::SceneObject* root : engine.RootObjects()) roots.emplace_back(*root);
    for (auto& root : roots)
        if (Platform::SceneObject* object = root.Get()) {
            object->SetActive(false);
            engine.Destroy(*object);
        }
    engine.ChangeScene();
    engine.StepFrame(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Silent silent;
    Platform::Log::SetSink(&silent);
    Platform::AppFolders::SetContentFolder(ContentFolder);
    Platform::AppFolders::SetDataFolder("/nonexistent/quillfen-fuzz-data");
    BootSceneTypes();
    TheEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = Fuzzing::AsText(data, size);
    Platform::Engine& engine = TheEngine();
    const Platform::SceneTypes& types = BootSceneTypes();
    const std::size_t objectsBefore = engine.ObjectCount();

    std::shared_ptr<const Platform::SceneDocument> document;
    std::vector<std::string> files;
    try {
        document = Platform::SceneDocument::Parse(text);
        files = Platform::SceneFilesNeeded(*document, types);
    } catch (const Platform::InvalidArgumentFailure&) {
        Require(engine.ObjectCount() == objectsBefore, "reading a scene makes no object");
        return 0;
    }

    // The opener's check: a path that is not a safe content path is refused, and one that passes
    // names a file inside the content folder.
    for (const std::string& file : files) {
        if (!Platform::AppContent::IsSafePath(file)) {
            bool refused = false;
            try {
                Platform::AppContent::Location(file);
            } catch (const Platform::InvalidArgumentFailure&) {
                refused = true;
            }
            Require(refused, "an unsafe content path gets no location");
            return 0;
        }
        Require(IsContentPath(file), "a path the content reads take is a content path of the format");
        Require(Fuzzing::StaysInside(ContentFolder, DecodedPath(Platform::AppContent::Location(file))),
                "a content path names a file inside the content folder");
    }

    ListedAssets assets(engine, files);
    std::optional<Platform::LoadedScene> scene;
    try {
        scene = Platform::BuildScene(engine, *document, assets, types);
    } catch (const Platform::InvalidArgumentFailure&) {
        engine.StepFrame(0);
        Require(engine.ObjectCount() == objectsBefore, "a scene that fails leaves none of its objects");
        Clear(engine);
        return 0;
    }

    const nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    Require(parsed.is_object() && parsed.contains("objects") && parsed["objects"].is_array(),
            "a built scene lists its objects");
    std::size_t listed = 0;
    for (const auto& object : parsed["objects"]) {
        Require(object.is_object() && object.contains("id") && object["id"].is_string(),
                "every object has an id");
        Require(scene->Find(object["id"].get<std::string>()) != nullptr,
                "every object of a built scene is found");
        ++listed;
    }
    Require(engine.ObjectCount() >= objectsBefore + listed, "a built scene holds every object it lists");
    for (const auto& root : scene->Roots())
        Require(root.Exists() && root->Parent() == nullptr, "roots are roots");

    scene.reset();
    Clear(engine);
    Require(engine.ObjectCount() == objectsBefore, "closing a built scene leaves none of its objects");
    return 0;
}
