// A runner for the runner's own tests: quillfen-boot-run with one more scene component type,
// "ScriptedBoot", which drives the status view through a short fixed boot of its own, so that the
// runner's display, taps, pictures, restart and time limit are tried on a scene the test makes, with
// no patch service and no game content.
//
// The script, from its fields: "Verificando atualização..." for one frame; `downloadFrames` frames of
// a download line ("Baixando atualização... 0,1 / 3,0 MB" and so on, 0,1 MB a frame) with the bar;
// when `retryTitle` is set, the status view's retry wait with `retryMessage`; when `restartOnce` is
// set and the data folder holds no "restarted" file yet, the file is written and the app restart is
// asked for (a refused restart shows "restart refused"); then `finalStatus` at 1.
#include <fstream>
#include <iostream>
#include <string>

#include "boot/app_restart.h"
#include "boot/boot_view.h"
#include "platform/engine/culture.h"
#include "platform/engine/engine.h"
#include "platform/engine/routine.h"
#include "platform/engine/scene_format.h"
#include "platform/system/app_folders.h"
#include "platform/system/files.h"
#include "tools/runner/boot_runner.h"

namespace {

using namespace Quillfen::Boot;

class ScriptedBoot final : public Platform::Component {
public:
    Platform::Handle<BootView> view;
    std::int32_t downloadFrames = 0;
    std::string retryTitle;
    std::string retryMessage;
    bool restartOnce = false;
    std::string finalStatus = "done";

protected:
    void OnStart() override {
        StartRoutine(Play(view, downloadFrames, retryTitle, retryMessage, restartOnce, finalStatus));
    }

private:
    static Platform::Routine Play(Platform::Handle<BootView> view, std::int32_t downloadFrames,
                                  std::string retryTitle, std::string retryMessage, bool restartOnce,
                                  std::string finalStatus) {
        view->SetStatus("Verificando atualização...", 0);
        co_await Platform::NextFrame{};
        const double total = downloadFrames * 0.1;
        for (std::int32_t frame = 1; frame <= downloadFrames; ++frame) {
            view->SetStatus(Platform::FormatComposite("Baixando atualização... {0:0.0} / ", frame * 0.1) +
                                Platform::FormatComposite("{0:0.0} MB", total),
                            static_cast<float>(frame) / static_cast<float>(downloadFrames));
            co_await Platform::NextFrame{};
        }
        if (!retryTitle.empty()) {
            Platform::Routine wait = view->WaitForRetry(retryTitle, retryMessage);
            co_await wait;
        }
        const std::string marker = Platform::PathJoin(Platform::AppFolders::DataFolder(), "restarted");
        if (restartOnce && !Platform::RealFiles().IsFile(marker)) {
            Platform::WriteFileAtomically(Platform::RealFiles(), marker, "1");
            if (!AppRestart::Request()) view->SetStatus("restart refused", 0);
            co_return;
        }
        view->SetStatus(finalStatus, 1);
    }
};

void RegisterScriptedBoot(Platform::SceneTypes& types) {
    if (types.HasComponent("ScriptedBoot")) return;
    types.RegisterComponent<ScriptedBoot>("ScriptedBoot",
                                          [](ScriptedBoot& boot, const Platform::SceneFields& fields) {
                                              fields.Read("view", boot.view);
                                              fields.Read("downloadFrames", boot.downloadFrames);
                                              fields.Read("retryTitle", boot.retryTitle);
                                              fields.Read("retryMessage", boot.retryMessage);
                                              fields.Read("restartOnce", boot.restartOnce);
                                              fields.Read("finalStatus", boot.finalStatus);
                                          });
}

}  // namespace

int main(int argc, char** argv) {
    return Tools::BootRunMain(argc, argv, std::cout, std::cerr, RegisterScriptedBoot, "ScriptedBoot");
}
